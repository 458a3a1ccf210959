// The message puts the place first so that an analyst sees at once which file
// and line to open, then what went wrong there.
#include "common/io_error.h"

#include <algorithm>
#include <utility>

namespace choicefit {
namespace {

// A control character in a text quoted from the input (a NUL above all, which
// ends the text for C's output functions, or a line end) is written as \xNN, so
// that the message stays whole and on one line.
std::string WithControlsEscaped(std::string message) {
  const auto control = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  };
  if (std::none_of(message.begin(), message.end(), control)) return message;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : message) {
    if (!control(c)) {
      escaped += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    escaped += "\\x";
    escaped += kHex[byte >> 4];
    escaped += kHex[byte & 0xF];
  }
  return escaped;
}

}  // namespace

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
  return WithControlsEscaped(std::move(message));
}

IoError::IoError(ErrorPlace place, std::string_view detail)
    : std::runtime_error(FormatErrorMessage(place, detail)),
      place_(std::move(place)),
      detail_(detail) {}

}  // namespace choicefit
