// The common data field (a sign, up to 15 digits and a point) is read in one pass
// and converted by one exact multiplication or division. Anything else has its
// digits gathered into "<digits>e<scale>" and handed to std::from_chars, which
// rounds exactly and does not depend on the locale.
#include "common/decimal_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace choicefit {

namespace {

// Longer texts are not numbers anyone writes; a fixed buffer keeps this free of
// allocation (it runs for every field of every observation).
constexpr std::size_t kMaxCharacters = 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common data field in one pass: leading blanks, an optional sign, up to 15
// significant digits with at most one point, trailing blanks. False for anything
// else (blanks between the digits, an exponent, ...), which the general conversion
// below then reads or refuses. Its value has the bits the general conversion gives.
// Each part is scanned by a loop of its own: fewer mispredicted branches than one
// loop that asks of every character what it is.
bool ParseSimpleField(std::string_view text, int implied_decimals, bool integer_only, double& value) {
  const char* c = text.data();
  const char* const end = c + text.size();
  if (text.size() > kMaxCharacters) return false;
  while (c < end && *c == ' ') ++c;
  if (c == end) {
    value = 0;
    return true;
  }
  bool negative = false;
  if (*c == '+' || *c == '-') negative = *c++ == '-';
  const char* const digits_start = c;
  while (c < end && *c == '0') ++c;  // leading zeros are not significant
  const char* const significant_start = c;
  unsigned long long mantissa = 0;
  while (c < end && IsDigit(*c)) mantissa = mantissa * 10 + static_cast<unsigned>(*c++ - '0');
  long significant = c - significant_start;
  long fraction_digits = -1;  // digits after the point; -1 when there is no point
  if (c < end && *c == '.') {
    if (integer_only) return false;
    const char* const fraction_start = ++c;
    if (significant == 0) {
      while (c < end && *c == '0') ++c;
    }
    const char* const fraction_significant = c;
    while (c < end && IsDigit(*c)) mantissa = mantissa * 10 + static_cast<unsigned>(*c++ - '0');
    significant += c - fraction_significant;
    fraction_digits = c - fraction_start;
  }
  if (c - digits_start == (fraction_digits >= 0 ? 1 : 0)) return false;  // no digit at all
  while (c < end && *c == ' ') ++c;
  if (c != end || significant > 15) return false;
  const long scale = -(fraction_digits >= 0 ? fraction_digits : implied_decimals);
  if (scale < -22 || scale > 22) return false;
  const double m = static_cast<double>(mantissa);
  const double magnitude = scale >= 0 ? m * kPowersOfTen[scale] : m / kPowersOfTen[-scale];
  value = negative ? -magnitude : magnitude;
  return true;
}

// Everything the one-pass reading hands on; kept out of line, so that the common
// field does not pay for its buffers.
[[gnu::noinline]] DecimalStatus ParseGeneralNumber(std::string_view text, int implied_decimals, bool integer_only,
                                                   double& value) {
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

}  // namespace

DecimalStatus ParseDecimalNumber(std::string_view text, int implied_decimals, bool integer_only,
                                 double& value) {
  if (ParseSimpleField(text, implied_decimals, integer_only, value)) return DecimalStatus::kOk;
  return ParseGeneralNumber(text, implied_decimals, integer_only, value);
}

DecimalStatus ParseDecimalInteger(std::string_view text, int& value) {
  double number = 0;
  const DecimalStatus status = ParseDecimalNumber(text, 0, true, number);
  if (status != DecimalStatus::kOk) return status;
  // Whole numbers of up to 15 digits are exact doubles, so the range test is exact.
  if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
    return DecimalStatus::kTooLarge;
  }
  value = static_cast<int>(number);
  return DecimalStatus::kOk;
}

DecimalStatus ParseDecimalInteger(std::string_view text, long long& value) {
  bool negative = false;
  bool signed_already = false;
  bool digits = false;
  unsigned long long magnitude = 0;
  // The magnitude of the most negative value is one more than the largest positive one.
  constexpr unsigned long long kLargest = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  bool too_large = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t') continue;
    if ((c == '+' || c == '-') && !signed_already && !digits) {
      negative = c == '-';
      signed_already = true;
      continue;
    }
    if (c < '0' || c > '9') return DecimalStatus::kNotANumber;
    digits = true;
    const auto digit = static_cast<unsigned long long>(c - '0');
    if (magnitude > (kLargest + 1 - digit) / 10) too_large = true;
    if (!too_large) magnitude = magnitude * 10 + digit;
  }
  if (signed_already && !digits) return DecimalStatus::kNotANumber;
  if (too_large || magnitude > kLargest + (negative ? 1 : 0)) return DecimalStatus::kTooLarge;
  value = negative ? static_cast<long long>(0ULL - magnitude) : static_cast<long long>(magnitude);
  return DecimalStatus::kOk;
}

}  // namespace choicefit
