#pragma once
// Text for the HTML page: escaping of everything that comes from the input (names
// of alternatives, variables and files) and the way numbers are shown.
#include <string>
#include <string_view>

namespace choicefit {

// &, <, >, " and ' as character references: safe in element content and in
// quoted attribute values alike.
std::string HtmlEscaped(std::string_view text);

// `significant` significant digits, fixed notation between 1e-4 and 1e7 in size,
// exponent notation outside; "n/a" for NaN, "inf" and "-inf" for the infinities.
// The page's tests read numbers back in this form.
std::string FormatFigure(double value, int significant = 5);

// `decimals` decimals in fixed notation; "n/a" for NaN.
std::string FormatFixed(double value, int decimals);

}  // namespace choicefit
