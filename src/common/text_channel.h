#pragma once
// A numbered text output channel: standard output or a file opened by name. A file
// is written to a temporary beside it and replaces it whole (StagedFile): at Close
// without a set, or, with the run's StagedFileSet, when the run completes. Records
// are written through field layouts or free form; a write failure throws IoError
// naming the channel and file.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "common/field_layout.h"
#include "common/staged_file.h"
#include "common/staged_file_set.h"

namespace choicefit {

class TextChannel {
 public:
  // A closed file channel; label such as "channel 8". With `files`, a closed file is
  // kept there to be moved into place with the run's other files.
  explicit TextChannel(std::string label, StagedFileSet* files = nullptr);
  // A channel bound to an already open stream (standard output); not closed by us.
  TextChannel(std::FILE* stream, std::string label);
  ~TextChannel();
  TextChannel(const TextChannel&) = delete;
  TextChannel& operator=(const TextChannel&) = delete;

  void OpenForWriting(const std::string& file);  // throws IoError when it cannot
  // Finishes the file and moves it into place or hands it to the set; a bound
  // stream is only flushed and stays bound. Throws IoError on failure.
  void Close();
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
  StagedFileSet* files_ = nullptr;
  std::FILE* stream_ = nullptr;
  std::string buffer_;  // reused for every record
  std::unique_ptr<char[]> stream_buffer_;  // the file's output buffer
  // The file being written; null for a bound stream. Declared after the buffer so
  // that it is closed before the buffer goes.
  std::unique_ptr<StagedFile> staged_;
  [[noreturn]] void Fail(std::string_view detail) const;
};

}  // namespace choicefit
