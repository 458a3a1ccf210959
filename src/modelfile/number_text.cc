/*
 * Prints whole numbers plainly and tries others with ever more digits until strtod returns the
 * same value.
 */
#include "modelfile/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace choicefit::modelfile {

std::string ShortestNumber(double v) {
  char text[40];
  // Whole numbers below 2^53 in full, never as 1e+02.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) {
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
  }
  // 17 digits suffice for any finite double; NaN equals nothing and falls through.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    if (std::strtod(text, nullptr) == v) return text;
  }
  return text;
}

}  // namespace choicefit::modelfile
