// Free-form list input.
#include "common/free_form_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/field_layout.h"
#include "common/io_error.h"

namespace choicefit {
namespace {

// Builds a reader over text held in memory. The order of the members is a rule: `lines` keeps
// reading from `in` and `reader` from `lines`, and members are initialised in the order they are
// declared, so each must stand after the one it uses. The name given to `lines` is the one the
// error messages begin with.
struct Input {
  explicit Input(const std::string& text) : in(text), lines(in, "standard input", "") {}
  std::istringstream in;
  LineReader lines;
  FreeFormReader reader{lines};
};

// The exponent may follow E, D or just a sign: 1.5+2 is 1.5 times ten to the second, 150. The
// comparison is exact, so each text must give the same double as the literal beside it.
TEST(FreeFormReader, RealForms) {
  Input input("0.1 .1 5. 1e-9 1.0E-9 1.0D-9 -3 +2.5 7d2 1.5+2\n");
  input.reader.BeginList("reals");
  const double expected[] = {0.1, 0.1, 5.0, 1e-9, 1e-9, 1e-9, -3.0, 2.5, 700.0, 150.0};
  for (double e : expected) {
    double v = 0;
    ASSERT_TRUE(input.reader.Read(v));
    EXPECT_EQ(v, e);
  }
}

// One text carries two lists, so the test also shows where a list stops and where the next one
// picks up.
TEST(FreeFormReader, SeparatorsLinesRepeatsCommentsAndSlash) {
  Input input(
      "1, 2 ,3\t4 ! a comment, 99\n"
      "\n"
      "   3*7, 2*-1\n"
      "8 / 9 10\n"
      "11 12\n");
  input.reader.BeginList("numbers");
  std::vector<int> got;
  int v = 0;
  // Nine reads take four values from the first line, three from 3*7 and two from 2*-1. The blank
  // line yields nothing, and neither does the 99 behind the exclamation mark.
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(input.reader.Read(v));
    got.push_back(v);
  }
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 7, 7, 7, -1, -1}));
  ASSERT_TRUE(input.reader.Read(v));
  EXPECT_EQ(v, 8);
  // The slash ends the list: the value is left as it was.
  v = 55;
  EXPECT_FALSE(input.reader.Read(v));
  // A second read still returns false: the slash holds until the next list begins, and 9 and 10
  // are not delivered.
  EXPECT_FALSE(input.reader.Read(v));
  EXPECT_EQ(v, 55);
  input.reader.EndList();
  // The next list starts on a new line; the rest of the old one is skipped.
  input.reader.BeginList("next");
  ASSERT_TRUE(input.reader.Read(v));
  EXPECT_EQ(v, 11);
}

// Names come back padded with blanks to ten characters. Inside quotes a blank, comma or slash is
// part of the name and a doubled apostrophe stands for one; 2*x gives the same name twice.
TEST(FreeFormReader, NamesQuotedAndPlain) {
  Input input("cost 'in vehicle' \"a,b/c\" 'it''s' 2*x\n");
  input.reader.BeginList("names");
  std::string name;
  const char* expected[] = {"cost      ", "in vehicle", "a,b/c     ", "it's      ", "x         ",
                            "x         "};
  for (const char* e : expected) {
    ASSERT_TRUE(input.reader.ReadName(name));
    EXPECT_EQ(name, e);
  }
}

TEST(FreeFormReader, ReadsBackEveryDoubleWrittenInFreeForm) {
  // Random bit patterns cover every exponent, subnormals included.
  std::mt19937_64 random(3);
  std::vector<double> values;
  while (values.size() < 20000) {
    const double x = std::bit_cast<double>(random());
    // Infinities and NaN are left out, since the reader refuses NaN as a number. The fixed seed
    // gives the same values on every run.
    if (std::isfinite(x)) values.push_back(x);
  }
  values.push_back(-0.0);
  values.push_back(std::numeric_limits<double>::denorm_min());
  values.push_back(std::numeric_limits<double>::max());
  std::string text;
  FormatFreeForm(Values(values), text);
  Input input(text);
  input.reader.BeginList("values");
  for (double expected : values) {
    double v = 0;
    ASSERT_TRUE(input.reader.Read(v));
    // Bits are compared because -0.0 == 0.0 holds, so a lost minus sign would pass an ordinary
    // comparison.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(expected)) << expected;
  }
}

TEST(FreeFormReader, LinesAndText) {
  Input input("caption\n  data.txt   \n");
  input.reader.SkipLine("the caption");
  EXPECT_EQ(input.reader.ReadTextLine("the data file name"), "  data.txt");
  EXPECT_EQ(input.lines.line_number(), 2);
}

// Reads up to four values of one kind and returns the message of the first IoError. What the reads
// return is ignored, as only the error matters here.
std::string Error(const std::string& text, int kind) {
  Input input(text);
  try {
    input.reader.BeginList("alternative 2 columns");
    // Four reads reach the fault in each case of the table below; the latest comes at the third
    // value.
    for (int i = 0; i < 4; ++i) {
      int n = 0;
      double x = 0;
      std::string s;
      if (kind == 0) input.reader.Read(n);
      if (kind == 1) input.reader.Read(x);
      if (kind == 2) input.reader.ReadName(s);
    }
  } catch (const IoError& e) {
    return e.what();
  }
  // Reached when nothing was thrown; this text matches no expected message, so such a case fails
  // visibly.
  return "(no error)";
}

TEST(FreeFormReader, ErrorsNameTheLineAndValue) {
  struct Case {
    const char* text;
    int kind;  // 0 integer, 1 real, 2 name
    const char* message;
  };
  const Case cases[] = {
      {"1 2 x3 4\n", 0,
       "standard input, line 1, field 3: expected an integer in alternative 2 columns, found 'x3'"},
      {"1 2 3.5 4\n", 0,
       "standard input, line 1, field 3: expected an integer in alternative 2 columns, found '3.5'"},
      {"1\n2 abc\n", 1,
       "standard input, line 2, field 3: expected a number in alternative 2 columns, found 'abc'"},
      {"1 NaN\n", 1,
       "standard input, line 1, field 2: expected a number in alternative 2 columns, found 'NaN'"},
      {"1 1e999\n", 1,
       "standard input, line 1, field 2: the number '1e999' is too large for double precision in "
       "alternative 2 columns"},
      {"1 99999999999\n", 0,
       "standard input, line 1, field 2: the integer '99999999999' is out of range in "
       "alternative 2 columns"},
      {"1 2\n", 0, "standard input: input ended while reading alternative 2 columns (after line 1)"},
      {"", 0, "standard input: input ended while reading alternative 2 columns (the input is empty)"},
      {"0*5\n", 0, "standard input, line 1, field 1: a repeat count must be between 1 and 1000000, found '0*'"},
      {"-3*5\n", 0, "standard input, line 1, field 1: a repeat count must be between 1 and 1000000, found '-3'"},
      {"3* 5\n", 0, "standard input, line 1, field 1: a repeat count needs a value after '*', as in 3*0"},
      {"1,,2\n", 0,
       "standard input, line 1, field 2: expected an integer in alternative 2 columns, found an "
       "empty value before ','"},
      {"'abc\n", 2, "standard input, line 1, field 1: a quoted text is not closed: ''abc'"},
      {"'ab'c\n", 2,
       "standard input, line 1, field 1: expected a blank, comma or slash after the quoted text "
       "''ab'c'"},
      {"abcdefghijk\n", 2,
       "standard input, line 1, field 1: a name has at most 10 characters, found 'abcdefghijk' in "
       "alternative 2 columns"},
  };
  for (const Case& c : cases) EXPECT_EQ(Error(c.text, c.kind), c.message) << c.text;
}

}  // namespace
}  // namespace choicefit
