#pragma once
// The one error type for input and output failures. It carries where the failure
// happened (channel, file, line, field) and what was expected; main prints
// what() on standard error and exits non-zero.
#include <stdexcept>
#include <string>
#include <string_view>

namespace choicefit {

struct ErrorPlace {
  std::string channel;  // "standard input", "standard output", "channel 7", ...
  std::string file;     // file name, empty when none (standard streams)
  long line = 0;        // 1-based line number, 0 when unknown
  int field = 0;        // 1-based field or value number within the record, 0 when unknown
};

class IoError : public std::runtime_error {
 public:
  IoError(ErrorPlace place, std::string_view detail);
  const ErrorPlace& place() const { return place_; }
  const std::string& detail() const { return detail_; }

 private:
  ErrorPlace place_;
  std::string detail_;
};

// Message form: "<channel> (file '<file>'), line <n>, field <m>: <detail>"; the
// parts that are unknown are left out. Control characters (a NUL, a line end)
// are written as \xNN.
std::string FormatErrorMessage(const ErrorPlace& place, std::string_view detail);

}  // namespace choicefit
