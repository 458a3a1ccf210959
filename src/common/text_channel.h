#pragma once
// A numbered text output channel: standard output or a file opened by name
// (created, or overwritten from the start). Records are written through field
// layouts or free form; a write failure throws IoError naming the channel and file.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "common/field_layout.h"

namespace choicefit {

class TextChannel {
 public:
  // A closed file channel; label such as "channel 8".
  explicit TextChannel(std::string label);
  // A channel bound to an already open stream (standard output); not closed by us.
  TextChannel(std::FILE* stream, std::string label);
  ~TextChannel();
  TextChannel(const TextChannel&) = delete;
  TextChannel& operator=(const TextChannel&) = delete;

  void OpenForWriting(const std::string& file);  // throws IoError when it cannot
  void Close();  // flushes (a bound stream stays bound); throws IoError on failure
  bool is_open() const;
  const std::string& file() const { return file_; }
  const std::string& label() const { return label_; }

  void Write(const FieldLayout& layout, const FieldValues& values);
  template <class... A>
  void Put(const FieldLayout& layout, const A&... a) {
    Write(layout, Values(a...));
  }
  void WriteFreeForm(const FieldValues& values);
  void WriteRaw(std::string_view text);
  void Flush();

 private:
  std::string label_;
  std::string file_;
  std::FILE* stream_ = nullptr;
  bool owned_ = false;
  std::string buffer_;  // reused for every record
  std::unique_ptr<char[]> stream_buffer_;  // the file's output buffer
  [[noreturn]] void Fail(std::string_view detail) const;
};

}  // namespace choicefit
