// Reading numeric fields with a data layout.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/field_layout.h"
#include "common/io_error.h"
#include "common/line_reader.h"

namespace choicefit {
namespace {

// Runs numeric layouts over in-memory text and checks the values stored, the lines consumed and
// the error messages. Text passes through a LineReader into FieldLayout::Read, and the size of the
// vector decides how many values are asked for. The channel and file labels given to the reader
// come back in the expected input errors. ReadError wraps this helper and turns either kind of
// exception into a string.
std::vector<double> ReadAll(std::string_view layout, const std::string& text, std::size_t count) {
  std::istringstream in(text);
  LineReader lines(in, "channel 7", "data.txt");
  // The filler differs from 0, which is what a blank field yields, so a slot that was never
  // written stands out.
  std::vector<double> values(count, -999);
  FieldLayout(layout).Read(lines, values);
  return values;
}

TEST(FieldLayoutRead, NumericFieldForms) {
  struct Case {
    const char* layout;
    const char* line;
    double expected;
  };
  // Without a point in the field, the layout's decimals set one: 12345 under f8.2 is 123.45. An
  // exponent is applied after that, so 15-1 becomes 0.15 and then 0.015. A written point overrides
  // the layout's decimals.
  const Case cases[] = {
      {"(f8.2)", "   12345", 123.45},   // implied decimal point
      {"(f8.2)", "  123.45", 123.45},
      {"(f8.2)", "        ", 0.0},      // all blank
      {"(f8.2)", "", 0.0},              // short line padded with blanks
      {"(f8.2)", " 1 2 3 4", 12.34},    // blanks ignored
      {"(f8.2)", "-1.5    ", -1.5},
      {"(f8.2)", "+7      ", 0.07},
      {"(f8.0)", "     .25", 0.25},
      {"(f8.2)", "  1.5e2 ", 150.0},
      {"(f8.2)", "  1.5D-2", 0.015},
      {"(f8.2)", "  1.5+03", 1500.0},   // sign right after the digits
      {"(f8.2)", "  15-1  ", 0.015},    // implied point applies before the exponent
      {"(e10.3)", " 0.125E+2", 12.5},
      {"(d15.7)", "  0.1250000D+02", 12.5},
      {"(g10.2)", "      1234", 12.34},
      {"(i5)", "  -42", -42.0},
      {"(f8.2)", "1e-400", 0.0},       // below the smallest double
      {"(f40.0)", "0.1000000000000000055511151231257827", 0.1},
  };
  for (const Case& c : cases) {
    // The newline makes even the empty case a real, blank line; an empty stream would be end of
    // input, which is an error rather than 0.
    const std::vector<double> v = ReadAll(c.layout, std::string(c.line) + "\n", 1);
    // Exact equality is intended: the conversion must give the same double as the literal.
    EXPECT_EQ(v[0], c.expected) << c.layout << " '" << c.line << "'";
  }
}

// In the first case t5 reads columns 5-6, 2x skips yy, and the next field takes columns 9-10. In
// the seven-value case the first line uses the whole layout, while later lines use just (2f2.0),
// giving two values each.
TEST(FieldLayoutRead, PositionsGroupsSlashesAndReversion) {
  // Tn and nX move within the line; / goes to the next line.
  EXPECT_EQ(ReadAll("(t5,f2.0,2x,f2.0)", "xxxx12yy34\n", 2), (std::vector<double>{12, 34}));
  EXPECT_EQ(ReadAll("(f2.0,/,f2.0)", "11\n22\n", 2), (std::vector<double>{11, 22}));
  EXPECT_EQ(ReadAll("(2(f2.0,1x))", "11 22\n", 2), (std::vector<double>{11, 22}));
  // Layout used up with values left: next line, from the last outer group.
  EXPECT_EQ(ReadAll("(f2.0,(2f2.0))", "112233\n4455\n6677\n", 7),
            (std::vector<double>{11, 22, 33, 44, 55, 66, 77}));
  EXPECT_EQ(ReadAll("(3f2.0)", "112233\n44\n", 4), (std::vector<double>{11, 22, 33, 44}));
}

TEST(FieldLayoutRead, EachReadStartsOnANewLineAndSkipsTheRest) {
  std::istringstream in("1 2 3\n4 5 6\n");
  LineReader lines(in, "channel 7", "data.txt");
  // One layout object serves both reads, so no reading position may carry over inside it from one
  // call to the next.
  static const FieldLayout kLayout("(2f2.0)");
  std::vector<double> v(2);
  kLayout.Read(lines, v);
  EXPECT_EQ(v, (std::vector<double>{1, 2}));
  kLayout.Read(lines, v);
  EXPECT_EQ(v, (std::vector<double>{4, 5}));
  // Two reads took two lines, so nothing was fetched ahead.
  EXPECT_EQ(lines.line_number(), 2);
}

// The prefix separates a layout unfit for reading from bad input, which the message text alone
// would not show.
std::string ReadError(std::string_view layout, const std::string& text, std::size_t count) {
  try {
    ReadAll(layout, text, count);
  } catch (const IoError& e) {
    return e.what();
  } catch (const LayoutError& e) {
    return std::string("LayoutError: ") + e.what();
  }
  return "(no error)";
}

// The columns quoted are those of the full field, but the text found stops where the line does:
// columns 5-8 hold just 'abc'. Leading blanks are kept.
TEST(FieldLayoutRead, ErrorsNameTheLineFieldAndDescriptor) {
  EXPECT_EQ(ReadError("(2f4.1)", "1.0 abc\n", 2),
            "channel 7 (file 'data.txt'), line 1, field 2: expected a number in columns 5-8 "
            "(f4.1), found 'abc'");
  EXPECT_EQ(ReadError("(f4.1)", "1..2\n", 1),
            "channel 7 (file 'data.txt'), line 1, field 1: expected a number in columns 1-4 "
            "(f4.1), found '1..2'");
  EXPECT_EQ(ReadError("(i4)", " 1.5\n", 1),
            "channel 7 (file 'data.txt'), line 1, field 1: expected a number in columns 1-4 "
            "(i4), found ' 1.5'");
  // Overflow is an error, whereas a number too small for a double, such as 1e-400, quietly reads
  // as 0.
  EXPECT_EQ(ReadError("(f8.2)", "1e999\n", 1),
            "channel 7 (file 'data.txt'), line 1, field 1: the number is too large for double "
            "precision in columns 1-8 (f8.2), found '1e999'");
  EXPECT_EQ(ReadError("(f4.1)", "NaN\n", 1),
            "channel 7 (file 'data.txt'), line 1, field 1: expected a number in columns 1-4 "
            "(f4.1), found 'NaN'");
  EXPECT_EQ(ReadError("(f4.1)", "1e\n", 1),
            "channel 7 (file 'data.txt'), line 1, field 1: expected a number in columns 1-4 "
            "(f4.1), found '1e'");
  // A sign, a point or an exponent without digits is not a number (not a zero).
  EXPECT_EQ(ReadError("(f4.1)", "e5\n", 1),
            "channel 7 (file 'data.txt'), line 1, field 1: expected a number in columns 1-4 "
            "(f4.1), found 'e5'");
  EXPECT_EQ(ReadError("(f4.1)", " .\n", 1),
            "channel 7 (file 'data.txt'), line 1, field 1: expected a number in columns 1-4 "
            "(f4.1), found ' .'");
  EXPECT_EQ(ReadError("(f4.1)", "-\n", 1),
            "channel 7 (file 'data.txt'), line 1, field 1: expected a number in columns 1-4 "
            "(f4.1), found '-'");
  EXPECT_EQ(ReadError("(2f4.1)", "1.0\n", 3),
            "channel 7 (file 'data.txt'): input ended while reading value 3 of 3 with the layout "
            "(2f4.1) (after line 1)");
  EXPECT_EQ(ReadError("(f4.1)", "", 1),
            "channel 7 (file 'data.txt'): input ended while reading value 1 of 1 with the layout "
            "(f4.1) (the input is empty)");
  // The single value asked for would be satisfied by f4.1, yet a5 still makes the layout unusable
  // for reading.
  EXPECT_EQ(ReadError("(f4.1,a5)", "1.0\n", 1),
            "LayoutError: field layout '(f4.1,a5)' cannot be used to read numbers: a5 is not a "
            "numeric field, x, t or /");
  EXPECT_EQ(ReadError("('x',f4.1)", "1.0\n", 1),
            "LayoutError: field layout '('x',f4.1)' cannot be used to read numbers: a quoted text "
            "is not a numeric field, x, t or /");
}

}  // namespace
}  // namespace choicefit
