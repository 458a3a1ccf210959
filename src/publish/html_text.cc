/*
 * Turns names and numbers into text that can be placed in the page. Each function depends on its
 * arguments alone and returns a new string. Both number formatters deal with NaN and the
 * infinities first, then print into a fixed buffer and drop the minus sign of a result that shows
 * as zero.
 */
#include "publish/html_text.h"

#include <cmath>
#include <cstdio>

namespace choicefit {

// Goes through the text once, so inserted references are not escaped again. Text escaped
// beforehand would be: &lt; becomes &amp;lt;.
std::string HtmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string FormatFigure(double value, int significant) {
  if (std::isnan(value)) return "n/a";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[64];
  const double size = std::fabs(value);
  if (value == 0) {
    std::snprintf(text, sizeof text, "0");
  } else if (size >= 1e-4 && size < 1e7) {
    // Decimals for the significant digits, counted from the leading one as printed
    // (rounding may carry it up a place, e.g. 9.99996 to 10.000).
    const int exponent = static_cast<int>(std::floor(std::log10(size)));
    // For 1234.5678 with 5 digits the exponent is 3, which leaves 1 decimal and prints 1234.6.
    int decimals = significant - 1 - exponent;
    // Digits before the point are never dropped: 1234567 prints whole even when 5 are asked for.
    if (decimals < 0) decimals = 0;
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
  } else {
    std::snprintf(text, sizeof text, "%.*e", significant - 1, value);
  }
  std::string out = text;
  if (out == "-0" || out.find_first_not_of("-0.") == std::string::npos) out.erase(0, out[0] == '-' ? 1 : 0);
  return out;
}

std::string FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return "n/a";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string out = text;
  // A value that rounds to zero shows no sign.
  if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

}  // namespace choicefit
