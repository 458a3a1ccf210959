// Data files whose layout line is * or (*): observations read free form, values
// separated by blanks or commas, each observation from a new line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/io_error.h"
#include "model/data_file_reader.h"
#include "model_test_support.h"

namespace choicefit {
namespace {

using testing::ExpectIoError;
using testing::JoinLines;
using testing::TempDirectory;

// Three variables and two choice fields; variable 4 is an associated dummy, so the
// choice values stand behind its slot.
ModelStructure FreeFormStructure() {
  ModelStructure s;
  s.nvax = 3;
  s.nalt = 2;
  s.nad = 1;
  s.nvar = 4;
  s.associated_dummies.push_back({"C>0       ", 4, 3});
  return s;
}

std::vector<std::string> Head(const std::string& layout) { return {layout, "A         B         C", "X         Y"}; }

std::vector<std::vector<double>> ReadAll(const std::string& file, int count) {
  ModelStructure s = FreeFormStructure();
  DataFileReader reader(file);
  reader.ReadHead(s);
  std::vector<std::vector<double>> records;
  for (int t = 1; t <= count; ++t) {
    std::vector<double> record(6, 99.0);
    reader.ReadObservation(s, record, "estimation", t);
    records.push_back(record);
  }
  return records;
}

// The same three observations under every spelling of the layout line, against the
// fixed layout: blanks and commas mixed, an observation continued over three lines,
// exponents in E and D form, a repeat count, a trailing comma, a comment, and the
// rest of the file after the last observation left unread.
TEST(FreeFormData, ReadsTheSameValuesAsTheFixedLayout) {
  TempDirectory dir;
  const std::vector<std::string> fixed_rows = {"  1.0 12.5-0.25  1  0", "  1.0  0.0150.0  0  1",
                                               "  1.0  0.0  0.0 -1  1"};
  std::vector<std::string> fixed = Head("(3f5.1,2f3.0)");
  fixed.insert(fixed.end(), fixed_rows.begin(), fixed_rows.end());
  const auto expected = ReadAll(dir.Write("fixed.dat", JoinLines(fixed)), 3);
  ASSERT_EQ(expected[0], (std::vector<double>{1.0, 12.5, -0.25, 0.0, 1.0, 0.0}));

  const std::vector<std::string> free_rows = {"1, 12.5, -2.5E-1, 1, 0,", "1", "0.0   1.5D+2",
                                              "0,1  ! continued over three lines", "1,2*0,", "-1 , 1",
                                              "not an observation"};
  for (const std::string layout : {"*", "(*)", "  ( * )  "}) {
    std::vector<std::string> lines = Head(layout);
    lines.insert(lines.end(), free_rows.begin(), free_rows.end());
    EXPECT_EQ(ReadAll(dir.Write("free.dat", JoinLines(lines)), 3), expected) << "layout line '" << layout << "'";
  }
}

// Every error names channel 7, the file, the line and the value number within the
// observation, and says which observation it is.
TEST(FreeFormData, ErrorsNameTheLineAndTheValueNumber) {
  TempDirectory dir;
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    long line;  // 0: the input ended
    int value;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"letter", {"1 2 3 1 0", "1,2", "x,1,0"}, 6, 3, "estimation observation 2: expected a number"},
      {"empty value", {"1,2,,3,1,0"}, 4, 3, "empty value before ','"},
      {"slash", {"1 2 3 /"}, 4, 4, "a slash ends the observation after 3 of its NVAX + NALT = 5 values"},
      {"value left over", {"1 2 3 1 0 7"}, 4, 6, "more values than the observation's NVAX + NALT = 5"},
      {"repeat left over", {"1 2 3 1 2*0"}, 4, 6, "more values than the observation's NVAX + NALT = 5"},
      {"infinite", {"1 2 1D999 1 0"}, 4, 3, "too large for double precision"},
      {"ends", {"1 2 3 1 0", "1 2 3"}, 0, 0, "estimation observation 2: input ended while reading"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = Head("*");
    lines.insert(lines.end(), c.rows.begin(), c.rows.end());
    const std::string file = dir.Write("bad.dat", JoinLines(lines));
    const IoError error = ExpectIoError([&] { ReadAll(file, 2); });
    EXPECT_EQ(error.place().channel, "channel 7") << c.name;
    EXPECT_EQ(error.place().file, file) << c.name;
    EXPECT_EQ(error.place().line, c.line) << c.name << ": " << error.what();
    EXPECT_EQ(error.place().field, c.value) << c.name << ": " << error.what();
    EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << c.name << ": " << error.what();
  }
}

// A star inside a real layout is not the free-form mark: the layout is refused.
TEST(FreeFormData, OnlyALoneStarMarksFreeForm) {
  TempDirectory dir;
  const std::string file = dir.Write("star.dat", JoinLines(Head("(*,f5.1)")));
  ModelStructure s = FreeFormStructure();
  DataFileReader reader(file);
  const IoError error = ExpectIoError([&] { reader.ReadHead(s); });
  EXPECT_EQ(error.place().line, 1);
  EXPECT_NE(std::string(error.what()).find("data layout (*,f5.1) cannot be used"), std::string::npos) << error.what();
}

}  // namespace
}  // namespace choicefit
