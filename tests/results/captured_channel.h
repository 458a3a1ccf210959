#pragma once
// Test helpers shared by the test binaries: a TextChannel writing into a temporary
// file whose text and lines can be read back, and a builder of expected lines that places texts at 1-based columns.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text_channel.h"

namespace choicefit::testing {

class CapturedChannel {
 public:
  explicit CapturedChannel(std::string label = "standard output")
      : file_(std::tmpfile(), &std::fclose), channel_(file_.get(), std::move(label)) {}

  TextChannel& channel() { return channel_; }

  // Everything written so far.
  std::string Text() {
    channel_.Flush();
    std::fflush(file_.get());
    std::string text;
    std::rewind(file_.get());
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_.get())) > 0) text.append(buffer, got);
    std::fseek(file_.get(), 0, SEEK_END);
    return text;
  }

  // Everything written so far, split at the line breaks (the last break ends the
  // last line; no empty line is added for it).
  std::vector<std::string> Lines() {
    const std::string text = Text();
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      if (end == std::string::npos) {
        lines.push_back(text.substr(start));
        break;
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  // The lines with trailing blanks removed and empty lines left out: what the
  // fields put in each column, independent of how many empty records a run of
  // slashes produces.
  std::vector<std::string> ContentLines() {
    std::vector<std::string> lines;
    for (std::string& line : Lines()) {
      line.erase(line.find_last_not_of(' ') + 1);
      if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
  }

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  TextChannel channel_;
};

// Expected record built column by column: Line().At(2, "alternative").At(14, " 1").
class Line {
 public:
  Line& At(int column, std::string_view text) {
    const std::size_t at = static_cast<std::size_t>(column - 1);
    if (text_.size() < at + text.size()) text_.resize(at + text.size(), ' ');
    text_.replace(at, text.size(), text);
    return *this;
  }
  // Appends after the current end.
  Line& Then(std::string_view text) {
    text_.append(text);
    return *this;
  }
  operator std::string() const { return text_; }  // NOLINT: used in expected-line lists

 private:
  std::string text_;
};

}  // namespace choicefit::testing
