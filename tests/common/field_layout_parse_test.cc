// Malformed layouts and the limits that keep any layout bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/field_layout.h"

namespace choicefit {
namespace {

// Builds layouts from strings and checks which ones construction accepts, which it rejects and
// with what message. The helper turns a LayoutError into its text, with a fixed marker when
// nothing is thrown, so tests can compare plain strings. Two tests go on to call Format, because a
// legal layout with huge repeat counts must still finish, and blanks or capitals in a layout must
// not change the output.
std::string ParseError(std::string_view layout) {
  try {
    FieldLayout parsed(layout);
  } catch (const LayoutError& e) {
    return e.what();
  }
  return "(no error)";
}

// Positions count characters of the layout from 1. A layout that stops too soon is reported one
// past its end, so the three characters of (i5 give position 4. A bad width points at its number,
// position 3 in (i0), while a bad column or count points at the start of its item, position 2 in
// (t0) and (0x).
TEST(FieldLayoutParse, MalformedLayoutsNameTheProblemAndPosition) {
  struct Case {
    const char* layout;
    const char* message;
  };
  // Range rows sit just outside the limits, such as 0 and 1001 for a width or 10001 for a column.
  // In (i5.6) the upper bound is the field's own width, 5.
  const Case cases[] = {
      {"", "field layout '': the layout is empty; expected '(' to open it (position 1)"},
      {"i5", "field layout 'i5': expected '(' to open the layout (position 1)"},
      {"(i5", "field layout '(i5': the layout ends before its closing parenthesis (position 4)"},
      {"(i5))", "field layout '(i5))': unexpected text after the closing parenthesis (position 5)"},
      {"(2(i5)", "field layout '(2(i5)': the layout ends before its closing parenthesis (position 7)"},
      {"(i5,,f8.2)", "field layout '(i5,,f8.2)': an item is missing before ',' (position 5)"},
      {"(,i5)", "field layout '(,i5)': an item is missing before ',' (position 2)"},
      {"(i5,)", "field layout '(i5,)': an item is missing before ')' (position 5)"},
      {"(i5 f8.2)", "field layout '(i5 f8.2)': a comma is missing before this item (position 5)"},
      {"(i0)", "field layout '(i0)': a width must be between 1 and 1000, found 0 (position 3)"},
      {"(f0.2)", "field layout '(f0.2)': a width must be between 1 and 1000, found 0 (position 3)"},
      {"(f1001.2)",
       "field layout '(f1001.2)': a width must be between 1 and 1000, found 1001 (position 3)"},
      {"(t0)", "field layout '(t0)': the column of t must be between 1 and 10000, found 0 (position 2)"},
      {"(t10001)",
       "field layout '(t10001)': the column of t must be between 1 and 10000, found 10001 "
       "(position 2)"},
      {"(0x)", "field layout '(0x)': the count of x must be between 1 and 10000, found 0 (position 2)"},
      {"(0(i5))",
       "field layout '(0(i5))': a repeat count must be between 1 and 10000, found 0 (position 2)"},
      {"(10001i5)",
       "field layout '(10001i5)': a repeat count must be between 1 and 10000, found 10001 "
       "(position 2)"},
      {"(f8)", "field layout '(f8)': f needs a number of decimals, as in f8.2 (position 4)"},
      {"(f8.)", "field layout '(f8.)': expected a number of decimals after the point (position 5)"},
      {"(i)", "field layout '(i)': i needs a width, as in i8 (position 3)"},
      {"(t)", "field layout '(t)': t needs a column number, as in t25 (position 3)"},
      {"(3t5)", "field layout '(3t5)': a count cannot stand before t (position 2)"},
      {"(tl5)", "field layout '(tl5)': the descriptor tl is not supported (position 2)"},
      {"(3'ab')",
       "field layout '(3'ab')': a repeat count before a quoted text needs parentheses, as in "
       "3('-') (position 2)"},
      {"('ab)", "field layout '('ab)': a quoted text is not closed (position 2)"},
      {"(a5.2)", "field layout '(a5.2)': a cannot have a number of decimals (position 4)"},
      {"(i5.6)",
       "field layout '(i5.6)': the least number of digits must be between 0 and 5, found 6 "
       "(position 5)"},
      {"(e12.4e3)",
       "field layout '(e12.4e3)': exponent widths (as in e12.4e3) are not supported (position 7)"},
      {"(1p,d15.7)", "field layout '(1p,d15.7)': 'p' is not a field layout descriptor (position 3)"},
      {"(5habcde)", "field layout '(5habcde)': 'h' is not a field layout descriptor (position 3)"},
      {"(l2)", "field layout '(l2)': 'l' is not a field layout descriptor (position 2)"},
      {"(i5:i5)", "field layout '(i5:i5)': ':' is not a field layout descriptor (position 4)"},
      {"(3)", "field layout '(3)': a count must be followed by a descriptor or a group (position 3)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.layout), c.message) << c.layout;
}

TEST(FieldLayoutParse, NestingAndExpansionLimits) {
  std::string deep;
  // The outermost parentheses count as a level, so this string uses up the whole allowance and one
  // more pair must fail.
  for (int i = 0; i < FieldLayout::kMaxNesting; ++i) deep += '(';
  deep += "i5";
  for (int i = 0; i < FieldLayout::kMaxNesting; ++i) deep += ')';
  // Braces are needed: FieldLayout(deep) as a statement would declare a new variable called deep
  // instead of parsing the string.
  EXPECT_NO_THROW(FieldLayout{deep});
  EXPECT_NE(ParseError("(" + deep + ")").find("groups are nested more than 16 deep"),
            std::string::npos);
  // Texts, blanks and slashes without a field in between are bounded...
  EXPECT_NE(ParseError("(9999(9999('-')))").find("expand to more than 1000000 characters"),
            std::string::npos);
  // Both counts are legal by themselves; it is their product, 100 million blanks, that breaks the
  // limit.
  EXPECT_NE(ParseError("(10000(10000x))").find("expand to more than"), std::string::npos);
  // The slashes alone make exactly 1000000, which is not more than the limit, so this error
  // requires the group passes to count as well.
  EXPECT_NE(ParseError("(100(100(100(/))))").find("expand to more than"), std::string::npos);
  // Empty groups produce no text, yet their 9999 * 9999 passes must still be charged.
  EXPECT_NE(ParseError("(9999(9999()))").find("expand to more than"), std::string::npos);
  // Moving to column 10000 has to be charged as padding: the 'x' and the slash alone would add
  // only about 20000 over all passes.
  EXPECT_NE(ParseError("(9999(t10000,'x',/))").find("expand to more than"), std::string::npos);
  EXPECT_NO_THROW(FieldLayout("(/,1x,133('-'))"));
  // ...while groups of fields may repeat freely: they stop when values run out.
  EXPECT_NO_THROW(FieldLayout("(9999(9999(9999(i5))))"));
  // Items are written out one by one because the limit is on items as written, not on repeats. The
  // loop reaches the limit and the last i1 exceeds it.
  std::string items = "(";
  for (int i = 0; i < FieldLayout::kMaxItems; ++i) items += "i1,";
  items += "i1)";
  EXPECT_NE(ParseError(items).find("more than 4096 items"), std::string::npos);
}

TEST(FieldLayoutParse, HugeRepeatsWithFewValuesFinishAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  std::string out;
  // The fourth pass finds no value and ends the output, and its 1x leaves no blank after the last
  // bar.
  FieldLayout("(9999(9999(9999(1x,i5,'|'))))").Format(Values(1, 2, 3), out);
  EXPECT_EQ(out, "     1|     2|     3|\n");
  out.clear();
  // With no values at all, the text before the first i5 is still written, but only once: the outer
  // repeats must not bring it back.
  FieldLayout("(9999(9999('ab',9999(i5))))").Format(Values(), out);
  EXPECT_EQ(out, "ab\n");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(1));
}

TEST(FieldLayoutParse, CaseAndBlanksDoNotMatter) {
  std::string lower;
  std::string upper;
  FieldLayout("(1x,i3,f6.2,d12.4,a4)").Format(Values(5, 1.25, 3.0, "ab"), lower);
  FieldLayout("( 1X , I3 , F6 . 2 , D 12.4 , A4 )").Format(Values(5, 1.25, 3.0, "ab"), upper);
  EXPECT_EQ(lower, upper);
  // Comparing the two results is not enough, since both could be wrong alike. The widths add up as
  // 1+3, 6, 12 and 4 columns.
  EXPECT_EQ(lower, "   5  1.25  0.3000D+01  ab\n");
}

}  // namespace
}  // namespace choicefit
