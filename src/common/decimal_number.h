#pragma once
// Conversion of one decimal number written by hand (a data field, a free-form
// value) to a double, exactly rounded.
//
// Accepted: blanks anywhere (ignored; all blank reads as 0), an optional sign,
// digits with an optional decimal point, and an optional exponent: a letter E or
// D followed by a signed integer, or a sign directly after the digits (1.5+3).
// Without a point, the last `implied_decimals` digits are the fraction (12345
// with 2 reads as 123.45). With `integer_only` only a sign and digits are taken.
// Magnitudes below the smallest double read as 0; NaN and infinity are not numbers.
//
// Values written by hand in free-form lists and in the MODEL group are read by
// these two functions, so every value of the control input has one grammar: a
// real is ParseDecimalNumber(text, 0, false, value), an integer
// ParseDecimalInteger.
#include <string_view>

namespace choicefit {

enum class DecimalStatus { kOk, kNotANumber, kTooLarge };

DecimalStatus ParseDecimalNumber(std::string_view text, int implied_decimals, bool integer_only,
                                 double& value);

// An optional sign and digits (a blank or empty text reads as 0, as a field does);
// kTooLarge outside the range of int.
DecimalStatus ParseDecimalInteger(std::string_view text, int& value);
// The same grammar read exactly into 64 bits (a double holds only 53); kTooLarge
// outside the range of long long.
DecimalStatus ParseDecimalInteger(std::string_view text, long long& value);

}  // namespace choicefit
