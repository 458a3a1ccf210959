#pragma once
// Test helpers of the analysis reports: a TextChannel writing into a temporary file
// whose lines can be read back exactly, and a builder of expected lines that puts
// texts at 1-based columns.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_channel.h"

namespace choicefit::analysis_test {

class CapturedReport {
 public:
  explicit CapturedReport(std::string label = "standard output")
      : file_(std::tmpfile(), &std::fclose), channel_(file_.get(), std::move(label)) {}

  TextChannel& channel() { return channel_; }

  // Every record written so far, without its line break.
  std::vector<std::string> Lines() {
    channel_.Flush();
    std::fflush(file_.get());
    std::string text;
    std::rewind(file_.get());
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_.get())) > 0) text.append(buffer, got);
    std::fseek(file_.get(), 0, SEEK_END);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  TextChannel channel_;
};

// Expected record built column by column: Columns().At(2, "alternative").At(14, " 1").
class Columns {
 public:
  Columns& At(int column, std::string_view text) {
    const std::size_t at = static_cast<std::size_t>(column - 1);
    if (text_.size() < at + text.size()) text_.resize(at + text.size(), ' ');
    text_.replace(at, text.size(), text);
    return *this;
  }
  operator std::string() const { return text_; }  // NOLINT: used in expected-line lists

 private:
  std::string text_;
};

}  // namespace choicefit::analysis_test
