// Writing with field layouts: tables of {layout, values, exact text}.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/field_layout.h"

namespace choicefit {
namespace {

std::string Write(std::string_view layout, const FieldValues& values) {
  std::string out;
  FieldLayout(layout).Format(values, out);
  return out;
}

struct OneValueCase {
  const char* layout;
  double value;
  const char* expected;  // the record without its line break
};

TEST(FieldLayoutWrite, RealFields) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const OneValueCase cases[] = {
      // Dw.d: 0.ddd with an exponent letter, two exponent digits.
      {"(d15.7)", 12.5, "  0.1250000D+02"},
      {"(d13.5)", -0.001, " -0.10000D-02"},
      {"(d15.7)", 0.0, "  0.0000000D+00"},
      {"(d15.7)", 1.0, "  0.1000000D+01"},
      {"(d15.7)", 0.99999999, "  0.1000000D+01"},  // rounding carries into the exponent
      {"(d15.7)", 1e99, "  0.1000000+100"},       // three digits replace the letter
      {"(d15.7)", 1e-100, "  0.1000000D-99"},
      {"(d15.7)", 1e-101, "  0.1000000-100"},
      {"(d15.7)", 1e-310, "  0.1000000-309"},
      {"(d15.7)", 1.7976931348623157e308, "  0.1797693+309"},
      {"(d14.7)", 12.5, " 0.1250000D+02"},
      {"(d13.7)", 12.5, "0.1250000D+02"},
      {"(d12.7)", 12.5, ".1250000D+02"},  // no room: the leading zero goes
      {"(d11.7)", 12.5, "***********"},
      {"(d13.7)", -12.5, "-.1250000D+02"},
      {"(d10.1)", 1.0, "   0.1D+01"},
      {"(d10.1)", 0.05, "   0.5D-01"},
      {"(e12.4)", 12.5, "  0.1250E+02"},
      // Fw.d: a zero before the point when there is room.
      {"(f8.2)", 3.14159, "    3.14"},
      {"(f5.2)", 0.5, " 0.50"},
      {"(f4.2)", 0.5, "0.50"},
      {"(f3.2)", 0.5, ".50"},
      {"(f4.2)", -0.5, "-.50"},
      {"(f5.2)", -0.5, "-0.50"},
      {"(f5.0)", 3.7, "   4."},
      {"(f5.0)", 0.3, "   0."},
      {"(f8.2)", 123456.0, "********"},
      {"(f8.2)", 99999.99, "99999.99"},
      {"(f8.2)", 99999.999, "********"},  // rounds to 100000.00: nine columns
      {"(f8.2)", -9999.99, "-9999.99"},
      {"(f8.2)", -99999.99, "********"},
      {"(f10.5)", 1e-7, "   0.00000"},
      {"(f12.4)", 1e300, "************"},
      // A negative value keeps its minus sign when it rounds to zero, and so
      // does negative zero: the sign always follows the value.
      {"(f5.2)", -0.001, "-0.00"},
      {"(f5.2)", -0.0, "-0.00"},
      {"(d13.5)", -0.0, " -0.00000D+00"},
      // Non-finite values.
      {"(f9.2)", nan, "      NaN"},
      {"(f9.2)", inf, " Infinity"},
      {"(f9.2)", -inf, "-Infinity"},
      {"(f8.2)", -inf, "    -Inf"},
      {"(f3.2)", inf, "Inf"},
      {"(f3.2)", -inf, "***"},
      {"(f2.1)", nan, "**"},
      {"(d15.7)", nan, "            NaN"},
      // Gw.d: fixed form with four trailing blanks inside its range.
      {"(g12.4)", 12.5, "   12.50    "},
      {"(g12.4)", 1e7, "  0.1000E+08"},
      {"(g12.4)", 0.0, "   0.000    "},
  };
  for (const OneValueCase& c : cases) {
    EXPECT_EQ(Write(c.layout, Values(c.value)), std::string(c.expected) + "\n")
        << c.layout << " with " << c.value;
  }
}

TEST(FieldLayoutWrite, IntegerAndTextFields) {
  EXPECT_EQ(Write("(i5)", Values(42)), "   42\n");
  EXPECT_EQ(Write("(i5)", Values(-42)), "  -42\n");
  EXPECT_EQ(Write("(i2)", Values(-42)), "**\n");
  EXPECT_EQ(Write("(i5.3)", Values(7)), "  007\n");
  EXPECT_EQ(Write("(i5.0)", Values(0)), "     \n");
  // The least number of digits may be as large as the widest field.
  EXPECT_EQ(Write("(i40.35)", Values(-42)), "    -" + std::string(33, '0') + "42\n");
  EXPECT_EQ(Write("(i1000.1000)", Values(7)), std::string(999, '0') + "7\n");
  EXPECT_EQ(Write("(i1000.1000)", Values(-7)), std::string(1000, '*') + "\n");
  EXPECT_EQ(Write("(i20)", Values(std::numeric_limits<long long>::min())),
            "-9223372036854775808\n");
  // (10i5) of a six-digit integer: five asterisks for that value.
  const std::vector<int> ints = {1, 123456, 3};
  EXPECT_EQ(Write("(10i5)", Values(std::span<const int>(ints))), "    1*****    3\n");
  // Aw: right-aligned when shorter, cut when longer.
  EXPECT_EQ(Write("(a10)", Values("lambda")), "    lambda\n");
  EXPECT_EQ(Write("(a8,4x,a8,3f15.7)", Values("Box-Cox Transformations")), "Box-Cox \n");
  EXPECT_EQ(Write("(a)", Values("as long as it is")), "as long as it is\n");
  EXPECT_EQ(Write("(2a3)", Values("ab", "abcd")), " ababc\n");
}

TEST(FieldLayoutWrite, RecordsValuesRunningOutAndReversion) {
  struct Case {
    const char* layout;
    std::vector<double> values;
    const char* expected;
  };
  const Case cases[] = {
      // k slashes with nothing after them write k + 1 records.
      {"(/,/,/,/)", {}, "\n\n\n\n\n"},
      {"(/)", {}, "\n\n"},
      {"()", {}, "\n"},
      {"(2(/))", {}, "\n\n\n"},
      {"(3/)", {}, "\n\n\n\n"},
      // Values run out: texts, positions and slashes up to the next field are
      // still processed; blanks that positioning alone would leave are dropped.
      {"(f4.1,'x',f4.1,'y')", {1}, " 1.0x\n"},
      {"(f4.1,/,5x)", {1}, " 1.0\n\n"},
      {"(f4.1,5x)", {1}, " 1.0\n"},
      {"(f4.1,t20)", {1}, " 1.0\n"},
      {"(f4.1,5x,'|')", {1}, " 1.0     |\n"},
      {"(3(f4.1,'x'))", {1}, " 1.0x\n"},
      // Reversion to the last group at the outermost level, with its count.
      {"(f4.1,2f4.1,/,(2x,2f4.1))",
       {1, 2, 3, 4, 5, 6, 7, 8},
       " 1.0 2.0 3.0\n   4.0 5.0\n   6.0 7.0\n   8.0\n"},
      {"(f4.1,2(1x,f3.1))", {1, 2, 3, 4, 5}, " 1.0 2.0 3.0\n 4.0 5.0\n"},
      {"('a',f4.1)", {1, 2}, "a 1.0\na 2.0\n"},
      // Tabs move back and forward; later fields overwrite.
      {"('abcdef',t3,'XY')", {}, "abXYef\n"},
      {"('a',t1,'b')", {}, "b\n"},
      {"(t5,'x',t2,'y')", {}, " y  x\n"},
      // Omitted commas next to quoted text and around slashes.
      {"(1x'a'/'b'f4.1)", {2}, " a\nb 2.0\n"},
      {"(12x,2(2x,\"(\"f6.3\")\"))", {1.5, -2.25}, "              ( 1.500)  (-2.250)\n"},
      {"('it''s',\"a \"\"q\"\"\")", {}, "it'sa \"q\"\n"},
      // Blanks inside a layout are ignored.
      {"( 12x , 3 ( 2x , f6.3 ) )", {1}, "               1.000\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write(c.layout, Values(std::span<const double>(c.values))), c.expected)
        << c.layout;
  }
}

TEST(FieldLayoutWrite, WorkedExamples) {
  // (10d13.5) with 23 values: records of 10, 10 and 3 values.
  std::vector<double> v(23, 1.0);
  const std::string out = Write("(10d13.5)", Values(std::span<const double>(v)));
  const std::string one = "  0.10000D+01";
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += one;
  EXPECT_EQ(out, ten + "\n" + ten + "\n" + one + one + one + "\n");

  // The last record of the summary block: '=' in column 25, 7 in column 30.
  static const char* kBlock =
      "(/,1x,'per cent right',t25,'=',f8.2,/,/,1x,'number of observations',t25,'=',i5,/,/,"
      "1x,'number of alternatives',t25,'=',i5,/,/,1x,'number of parameters',t25,'=',i5)";
  const std::string block = Write(kBlock, Values(12345678.0, 210, 4, 7));
  EXPECT_EQ(block,
            "\n per cent right         =********\n\n"
            " number of observations =  210\n\n"
            " number of alternatives =    4\n\n"
            " number of parameters   =    7\n");

  // The start-of-search layout: first value and 8 more, then 8 per record.
  std::vector<double> x(12);
  for (int i = 0; i < 12; ++i) x[static_cast<std::size_t>(i)] = i + 1;
  const std::string search =
      Write("(d19.10,8d13.5,/,(19x,8d13.5))", Values(-1.5, std::span<const double>(x)));
  const std::string expected_first = "  -0.1500000000D+01  0.10000D+01  0.20000D+01  0.30000D+01"
                                     "  0.40000D+01  0.50000D+01  0.60000D+01  0.70000D+01"
                                     "  0.80000D+01\n";
  EXPECT_EQ(search, expected_first +
                        "                     0.90000D+01  0.10000D+02  0.11000D+02  0.12000D+02\n");
}

TEST(FieldLayoutWrite, SpansAndScalarsAreTakenInOrder) {
  const std::vector<std::string> names = {"alpha", "beta"};
  const std::vector<int> codes = {1, 2};
  const std::vector<double> empty;
  EXPECT_EQ(Write("(2a6,2i3,f6.2)", Values(std::span<const std::string>(names),
                                           std::span<const double>(empty),
                                           std::span<const int>(codes), 0.5)),
            " alpha  beta  1  2  0.50\n");
  // Containers convert to spans.
  const std::vector<double> reals = {1.5, 2.5};
  const std::array<int, 2> pair = {3, 4};
  EXPECT_EQ(Write("(2f4.1,2i2,2a6)", Values(reals, pair, names)), " 1.5 2.5 3 4 alpha  beta\n");
  // An integer under a real field is written as that real.
  EXPECT_EQ(Write("(f6.2)", Values(3)), "  3.00\n");
}

TEST(FieldLayoutWrite, ValueOfTheWrongKindIsAnError) {
  EXPECT_THROW(Write("(i5)", Values(1.5)), LayoutError);
  EXPECT_THROW(Write("(f5.1)", Values("x")), LayoutError);
  EXPECT_THROW(Write("(a5)", Values(3)), LayoutError);
  EXPECT_THROW(Write("('no fields')", Values(3)), LayoutError);
  // Values remain, but the part the layout reverts to has no field.
  EXPECT_THROW(Write("(i3,('x'))", Values(1, 2)), LayoutError);
  EXPECT_THROW(Write("(d10.0)", Values(1.0)), LayoutError);
}

TEST(FieldLayoutWrite, FormatToText) {
  static const FieldLayout kName("(a9,i1,'.tab')");
  EXPECT_EQ(kName.FormatToText(Values("P2Variant", 3), 14), "P2Variant3.tab");
  EXPECT_EQ(kName.FormatToText(Values("P2Variant", 3), 16), "P2Variant3.tab  ");
  EXPECT_EQ(kName.FormatToText(Values("P2Variant", 3), 5), "P2Var");
  static const FieldLayout kUtility("('UtilityIndex',i1,'.txt')");
  EXPECT_EQ(kUtility.FormatToText(Values(4), 17), "UtilityIndex4.txt");
  // Only the first record counts.
  EXPECT_EQ(FieldLayout("('a',/,'b')").FormatToText(Values(), 3), "a  ");
}

TEST(FieldLayoutWrite, FreeForm) {
  std::string out;
  const std::vector<double> betas = {0.1, -2.5, 1e-300, 123456789.125};
  FormatFreeForm(Values(-123.456, 7, "name", std::span<const double>(betas)), out);
  EXPECT_EQ(out,
            " -123.456 7 name 0.10000000000000001 -2.5 1e-300 123456789.125\n");
}

}  // namespace
}  // namespace choicefit
