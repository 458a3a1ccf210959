// Digits are gathered into "<digits>e<scale>" and handed to std::from_chars,
// which rounds exactly and does not depend on the locale.
#include "common/decimal_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace choicefit {

namespace {

// Longer texts are not numbers anyone writes; a fixed buffer keeps this free of
// allocation (it runs for every field of every observation).
constexpr std::size_t kMaxCharacters = 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common data field in one pass: blanks, an optional leading sign, up to 15
// significant digits with at most one point, no exponent. False for anything else,
// which the general conversion below then reads (or refuses). Its value has the
// bits the general conversion gives.
bool ParseSimpleField(std::string_view text, int implied_decimals, bool integer_only, double& value) {
  if (text.size() > kMaxCharacters) return false;
  bool negative = false;
  bool started = false;  // a non-blank character was seen
  bool any_digit = false;
  int significant = 0;
  long long mantissa = 0;
  long fraction_digits = -1;  // digits after the point; -1 when there is no point
  for (const char c : text) {
    if (c == ' ') continue;
    if (IsDigit(c)) {
      any_digit = true;
      if (significant > 0 || c != '0') {
        if (++significant > 15) return false;
        mantissa = mantissa * 10 + (c - '0');
      }
      if (fraction_digits >= 0) ++fraction_digits;
    } else if (c == '.') {
      if (fraction_digits >= 0 || integer_only) return false;
      fraction_digits = 0;
    } else if ((c == '+' || c == '-') && !started) {
      negative = c == '-';
    } else {
      return false;
    }
    started = true;
  }
  if (!started) {
    value = 0;
    return true;
  }
  if (!any_digit) return false;
  const long scale = -(fraction_digits >= 0 ? fraction_digits : implied_decimals);
  if (scale < -22 || scale > 22) return false;
  const double m = static_cast<double>(mantissa);
  const double magnitude = scale >= 0 ? m * kPowersOfTen[scale] : m / kPowersOfTen[-scale];
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

DecimalStatus ParseDecimalNumber(std::string_view text, int implied_decimals, bool integer_only,
                                 double& value) {
  if (ParseSimpleField(text, implied_decimals, integer_only, value)) return DecimalStatus::kOk;
  char packed[kMaxCharacters];
  std::size_t n = 0;
  for (char c : text) {
    if (c == ' ') continue;
    if (n == kMaxCharacters) return DecimalStatus::kNotANumber;
    packed[n++] = c;
  }
  if (n == 0) {
    value = 0;
    return DecimalStatus::kOk;
  }
  std::size_t p = 0;
  bool negative = false;
  if (packed[p] == '+' || packed[p] == '-') negative = packed[p++] == '-';

  char number[kMaxCharacters + 32];
  std::size_t digits = 0;
  long fraction_digits = -1;  // digits after the point; -1 when there is no point
  std::size_t leading_zeros = 0;
  bool nonzero_seen = false;
  while (p < n && (IsDigit(packed[p]) || packed[p] == '.')) {
    if (packed[p] == '.') {
      if (fraction_digits >= 0 || integer_only) return DecimalStatus::kNotANumber;
      fraction_digits = 0;
    } else {
      if (packed[p] != '0') nonzero_seen = true;
      if (!nonzero_seen) ++leading_zeros;
      number[digits++] = packed[p];
      if (fraction_digits >= 0) ++fraction_digits;
    }
    ++p;
  }
  if (digits == 0) return DecimalStatus::kNotANumber;

  long exponent = 0;
  if (p < n) {
    if (integer_only) return DecimalStatus::kNotANumber;
    const char c = packed[p];
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D') {
      ++p;
    } else if (c != '+' && c != '-') {
      return DecimalStatus::kNotANumber;
    }
    bool exponent_negative = false;
    if (p < n && (packed[p] == '+' || packed[p] == '-')) exponent_negative = packed[p++] == '-';
    if (p >= n) return DecimalStatus::kNotANumber;
    for (; p < n; ++p) {
      if (!IsDigit(packed[p])) return DecimalStatus::kNotANumber;
      // Saturates far beyond any double's exponent.
      exponent = std::min(1000000L, exponent * 10 + (packed[p] - '0'));
    }
    if (exponent_negative) exponent = -exponent;
  }

  const long scale = exponent - (fraction_digits >= 0 ? fraction_digits : implied_decimals);
  // Up to 15 significant digits and a power of ten up to 1e22 are both exact
  // doubles, so one multiplication or division rounds exactly: the common data
  // field needs no general conversion.
  if (digits - leading_zeros <= 15 && scale >= -22 && scale <= 22) {
    long long mantissa = 0;
    for (std::size_t i = leading_zeros; i < digits; ++i) mantissa = mantissa * 10 + (number[i] - '0');
    const double m = static_cast<double>(mantissa);
    const double magnitude = scale >= 0 ? m * kPowersOfTen[scale] : m / kPowersOfTen[-scale];
    value = negative ? -magnitude : magnitude;
    return DecimalStatus::kOk;
  }
  number[digits] = 'e';
  const auto written = std::to_chars(number + digits + 1, number + sizeof number, scale);
  double magnitude = 0;
  const auto result = std::from_chars(number, written.ptr, magnitude);
  if (result.ec == std::errc::result_out_of_range) {
    // Decimal order of magnitude of the value: above zero it overflowed, else
    // it is smaller than the smallest double and reads as zero.
    const long order = static_cast<long>(digits - leading_zeros) + scale;
    if (nonzero_seen && order > 0) return DecimalStatus::kTooLarge;
    magnitude = 0;
  } else if (result.ec != std::errc() || result.ptr != written.ptr) {
    return DecimalStatus::kNotANumber;
  }
  if (std::isinf(magnitude)) return DecimalStatus::kTooLarge;
  value = negative ? -magnitude : magnitude;
  return DecimalStatus::kOk;
}

}  // namespace choicefit
