// Data fields against an independent reading: the blanks removed, the text checked
// against the grammar of a field by hand, and the digits converted by from_chars
// (exactly rounded). Random fields of the characters a data file holds, with and
// without implied decimals, cover the one-pass reading of the common field and its
// hand-over to the general conversion (exponents, long digit strings, bad texts).
#include "common/decimal_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace choicefit {
namespace {

// The value of a field without an exponent, or nothing when it is not a number.
std::optional<double> Reference(const std::string& field, int implied_decimals, bool integer_only) {
  std::string text;
  for (char c : field) {
    if (c != ' ') text += c;
  }
  if (text.empty()) return 0.0;
  std::size_t p = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    p = 1;
  }
  std::string digits;
  int points = 0;
  long fraction = 0;
  for (; p < text.size(); ++p) {
    if (text[p] == '.') {
      ++points;
    } else if (text[p] >= '0' && text[p] <= '9') {
      digits += text[p];
      if (points == 1) ++fraction;
    } else {
      return std::nullopt;
    }
  }
  if (digits.empty() || points > 1 || (integer_only && points > 0)) return std::nullopt;
  const long scale = points == 1 ? -fraction : -implied_decimals;
  const std::string number = digits + "e" + std::to_string(scale);
  double value = 0;
  std::from_chars(number.data(), number.data() + number.size(), value);
  return negative ? -value : value;
}

TEST(DecimalNumber, RandomFieldsReadAsAnIndependentConversionReadsThem) {
  std::mt19937 random(20261215);
  const std::string alphabet = "0123456789012345678901234567890123456789 ..+-";
  int numbers = 0;
  for (int trial = 0; trial < 200000; ++trial) {
    const int length = 1 + static_cast<int>(random() % 22);
    std::string field;
    for (int i = 0; i < length; ++i) field += alphabet[random() % alphabet.size()];
    const int implied = static_cast<int>(random() % 5);
    const bool integer_only = random() % 8 == 0;
    double value = 12345;
    const DecimalStatus status = ParseDecimalNumber(field, implied, integer_only, value);
    const std::optional<double> expected = Reference(field, implied, integer_only);
    if (!expected) {
      // A sign after the digits starts an exponent: the general reading decides.
      if (status == DecimalStatus::kOk) {
        const std::size_t sign = field.find_first_of("+-", field.find_first_of("0123456789."));
        EXPECT_NE(sign, std::string::npos) << "'" << field << "' read as " << value;
      }
      continue;
    }
    ++numbers;
    ASSERT_EQ(status, DecimalStatus::kOk) << "'" << field << "'";
    ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(*expected))
        << "'" << field << "' implied " << implied << ": " << value << " against " << *expected;
  }
  EXPECT_GT(numbers, 20000);  // the draw makes plenty of valid fields
}

TEST(DecimalNumber, FieldsTheOnePassReadingHandsOn) {
  struct Case {
    const char* field;
    int implied;
    DecimalStatus status;
    double value;
  };
  const Case cases[] = {
      {"  1.5e2 ", 0, DecimalStatus::kOk, 150},
      {"1.5+2", 0, DecimalStatus::kOk, 150},
      {"-2.5D-1", 0, DecimalStatus::kOk, -0.25},
      {"1234567890.123456789", 0, DecimalStatus::kOk, 1234567890.123456789},
      {"0.00000000000000000000000015", 0, DecimalStatus::kOk, 1.5e-25},
      {"12345", 30, DecimalStatus::kOk, 12345e-30},
      {"   -  ", 0, DecimalStatus::kNotANumber, 0},
      {" . ", 0, DecimalStatus::kNotANumber, 0},
      {"1.2.3", 0, DecimalStatus::kNotANumber, 0},
      {"1x", 0, DecimalStatus::kNotANumber, 0},
      {"      ", 3, DecimalStatus::kOk, 0},
      {" -0.0", 0, DecimalStatus::kOk, -0.0},
  };
  for (const Case& c : cases) {
    double value = 7;
    EXPECT_EQ(ParseDecimalNumber(c.field, c.implied, false, value), c.status) << "'" << c.field << "'";
    if (c.status == DecimalStatus::kOk) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(c.value)) << "'" << c.field << "'";
    }
  }
}

// The 64-bit integers (the seed of the draws) are read exactly, beyond the 53 bits
// of a double, in the grammar of the 32-bit ones, which they agree with.
TEST(DecimalNumber, SixtyFourBitIntegersAreExact) {
  struct Case {
    const char* text;
    DecimalStatus status;
    long long value;
  };
  const Case cases[] = {
      {"9223372036854775807", DecimalStatus::kOk, 9223372036854775807LL},
      {"-9223372036854775808", DecimalStatus::kOk, -9223372036854775807LL - 1},
      {"9007199254740993", DecimalStatus::kOk, 9007199254740993LL},  // 2^53 + 1, no double
      {" +42 ", DecimalStatus::kOk, 42},
      {"1 2", DecimalStatus::kOk, 12},
      {"   ", DecimalStatus::kOk, 0},
      {"9223372036854775808", DecimalStatus::kTooLarge, 0},
      {"-9223372036854775809", DecimalStatus::kTooLarge, 0},
      {"99999999999999999999999", DecimalStatus::kTooLarge, 0},
      {"+-5", DecimalStatus::kNotANumber, 0},
      {"-", DecimalStatus::kNotANumber, 0},
      {"3.0", DecimalStatus::kNotANumber, 0},
      {"1e3", DecimalStatus::kNotANumber, 0},
  };
  for (const Case& c : cases) {
    long long value = 7;
    EXPECT_EQ(ParseDecimalInteger(c.text, value), c.status) << "'" << c.text << "'";
    if (c.status == DecimalStatus::kOk) {
      EXPECT_EQ(value, c.value) << "'" << c.text << "'";
    }
    int narrow = 0;
    const DecimalStatus narrow_status = ParseDecimalInteger(c.text, narrow);
    if (narrow_status == DecimalStatus::kOk) {
      EXPECT_EQ(c.status, DecimalStatus::kOk) << "'" << c.text << "'";
      EXPECT_EQ(value, narrow) << "'" << c.text << "'";
    } else if (narrow_status == DecimalStatus::kNotANumber) {
      EXPECT_EQ(c.status, DecimalStatus::kNotANumber) << "'" << c.text << "'";
    }
  }
}

}  // namespace
}  // namespace choicefit
