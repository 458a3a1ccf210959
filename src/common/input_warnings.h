#pragma once
// Input that is read and then has no effect, where a stored control input may rely
// on its being accepted (a note after a list's last value, a key repeated with the
// same value, a fixed lambda group that no column uses): the run goes on, and each
// case is said at once on one line of standard error,
//   choicefit: warning: <place as in an error message>: <what has no effect>
// Cases that would change what the run means are errors, not warnings.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.h"

namespace choicefit {

class InputWarnings {
 public:
  // `stream` null keeps the warnings without writing them (the processes of a
  // shared run other than the one that writes the files; unit tests).
  explicit InputWarnings(std::FILE* stream) : stream_(stream) {}

  void Warn(const ErrorPlace& place, std::string_view detail);

  // Every warning so far, each as written after "choicefit: warning: ".
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  std::FILE* stream_;
  std::vector<std::string> messages_;
};

}  // namespace choicefit
