/*
 * Cuts an input in two at a marker line, and ends the process with a message when a check fails.
 */
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>

namespace choicefit::fuzz {

SplitText SplitAtMarkerLine(std::string_view text, std::string_view marker) {
  std::size_t line_start = 0;
  // The bound includes text.size() so that an empty last line is compared too: an empty marker
  // matches after the break in "a\n".
  while (line_start <= text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    if (text.substr(line_start, line_end - line_start) == marker) {
      SplitText split;
      // For "ab\nM\ncd" and marker "M", line_start is 3, so before is "ab" and after is "cd".
      split.before = text.substr(0, line_start == 0 ? 0 : line_start - 1);
      split.after = line_end < text.size() ? text.substr(line_end + 1) : std::string_view();
      split.found = true;
      return split;
    }
    if (line_end == text.size()) break;
    line_start = line_end + 1;
  }
  return SplitText{text, {}, false};
}

void Finding(const std::string& what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace choicefit::fuzz
