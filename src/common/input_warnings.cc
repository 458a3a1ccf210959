/*
 * Stores each formatted warning and, when a stream is given, prints and flushes it at once.
 */
#include "common/input_warnings.h"

namespace choicefit {

void InputWarnings::Warn(const ErrorPlace& place, std::string_view detail) {
  messages_.push_back(FormatErrorMessage(place, detail));
  if (stream_ != nullptr) {
    std::fprintf(stream_, "choicefit: warning: %s\n", messages_.back().c_str());
    std::fflush(stream_);
  }
}

}  // namespace choicefit
