#pragma once
// Sequential text input with line numbers, for standard input and the data file.
#include <istream>
#include <string>
#include <string_view>

#include "common/io_error.h"

namespace choicefit {

class LineReader {
 public:
  // channel: "standard input", "channel 7", ...; file: empty for standard streams.
  LineReader(std::istream& in, std::string channel, std::string file);

  // Next line without its line break (a trailing '\r' is removed too).
  // Returns false at the end of the input.
  bool ReadLine(std::string& line);
  // As ReadLine, but the end of input is an error: "input ended while reading <what>".
  void RequireLine(std::string& line, std::string_view what);

  // The same two, leaving the line in the reader's own buffer (line()), which is
  // reused from line to line: no allocation per line once it has grown.
  bool ReadLine();
  void RequireLine(std::string_view what);
  const std::string& line() const { return line_; }  // the last line read
  // Throws the IoError for input that ends before `what` is complete.
  [[noreturn]] void EndedWhileReading(std::string_view what) const;
  // Hands the last line read out once more: the next ReadLine returns it again,
  // under the same line number. For a reader that looks one line ahead.
  void UnreadLine();

  long line_number() const { return line_number_; }  // of the last line read
  // For a reader whose stream has been moved to the start of line `line_number` + 1:
  // the next line read is numbered so, and no line is held to be read again.
  void Restart(long line_number) {
    line_number_ = line_number;
    unread_ = false;
  }
  bool holds_unread_line() const { return unread_; }
  ErrorPlace Place(int field = 0) const;
  [[noreturn]] void Fail(std::string_view detail, int field = 0) const;

 private:
  std::istream& in_;
  std::string channel_;
  std::string file_;
  long line_number_ = 0;
  std::string line_;
  bool unread_ = false;  // line_ is to be read again
};

}  // namespace choicefit
