// The message puts the place first so that an analyst sees at once which file
// and line to open, then what went wrong there.
#include "common/io_error.h"

#include <utility>

namespace choicefit {

std::string FormatErrorMessage(const ErrorPlace& place, std::string_view detail) {
  std::string message = place.channel;
  if (!place.file.empty()) {
    if (!message.empty()) message += ' ';
    message += "(file '";
    message += place.file;
    message += "')";
  }
  if (place.line > 0) {
    if (!message.empty()) message += ", ";
    message += "line ";
    message += std::to_string(place.line);
  }
  if (place.field > 0) {
    if (!message.empty()) message += ", ";
    message += "field ";
    message += std::to_string(place.field);
  }
  if (!message.empty()) message += ": ";
  message += detail;
  return message;
}

IoError::IoError(ErrorPlace place, std::string_view detail)
    : std::runtime_error(FormatErrorMessage(place, detail)),
      place_(std::move(place)),
      detail_(detail) {}

}  // namespace choicefit
