#pragma once
// Names are held blank-padded to their field width; the files that show them as
// text (results, probabilities, the page) show them without the padding.
#include <string>
#include <string_view>

namespace choicefit {

inline std::string WithoutTrailingBlanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

}  // namespace choicefit
