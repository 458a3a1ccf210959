// The data file head and observations, the data pass with its statistics, and the
// prepared records, on small hand-worked files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/scratch_file.h"
#include "model/box_cox_transform.h"
#include "model/column_statistics_accumulator.h"
#include "model/data_file_reader.h"
#include "model/data_pass.h"
#include "model/model_definition_reader.h"
#include "model/prepared_records.h"
#include "model/scale_factors.h"
#include "model/scratch_records.h"
#include "model_test_support.h"

namespace choicefit {
namespace {

using testing::CapturedReport;
using testing::ExpectIoError;
using testing::JoinLines;
using testing::TempDirectory;

// Writes small data files to a temporary folder, reads them through the same classes a run uses
// and compares the results with values worked out by hand. The early tests set up a structure with
// this helper, which makes NVAR equal to NVAX, so a test with associated dummies must raise NVAR
// itself. The later tests share a fixture whose pass turns the file into statistics and raw
// records on channel 1. Scale factors are then computed from those statistics, and prepared
// records from both, so the three calls must keep that order.
ModelStructure HeadStructure(int nvax, int nalt) {
  ModelStructure s;
  s.nvax = nvax;
  s.nalt = nalt;
  s.nvar = nvax;
  return s;
}

TEST(DataFileReader, HeadNamesStandInColumnsOfTenEightToALine) {
  TempDirectory dir;
  // Nine variable names need two lines at eight to a line, so NINE stands alone on the second and
  // the alternative names follow on the next. The eighth name runs past its ten columns and is cut
  // to EIGHT_IS_L.
  const std::string file = dir.Write(
      "head.dat", JoinLines({"(9f5.1,3f2.0)",
                             "V1        VAR TWO   THREE     4         5         6         7         EIGHT_IS_LONG",
                             "NINE",
                             "AIR       TRAIN     CAR"}));
  ModelStructure s = HeadStructure(9, 3);
  s.nad = 1;
  s.nvar = 10;
  // The entry holds a name, the slot the dummy fills and the variable it is derived from, both
  // counted from 1. The file names only the nine variables it holds, so the tenth name must come
  // from here.
  s.associated_dummies.push_back({"DUMMY     ", 10, 2});
  DataFileReader reader(file);
  reader.ReadHead(s);
  ASSERT_EQ(s.variable_names.size(), 10u);
  EXPECT_EQ(s.variable_names[1], "VAR TWO   ");
  EXPECT_EQ(s.variable_names[7], "EIGHT_IS_L");
  EXPECT_EQ(s.variable_names[8], "NINE      ");
  EXPECT_EQ(s.variable_names[9], "DUMMY     ");
  ASSERT_EQ(s.alternative_names.size(), 3u);
  EXPECT_EQ(s.alternative_names[2], "CAR       ");
}

// Implied decimals, explicit points, blank fields, short lines and the restart of
// the layout on a new line; associated dummies' slots between variables and choices.
TEST(DataFileReader, ObservationsWithImpliedDecimalsAndReversion) {
  TempDirectory dir;
  // Seven values are needed and the layout gives three to a line, so the observation takes three
  // lines and the last of the file stays unread. With two implied decimals 12345 reads as 123.45
  // and the lone 1 as 0.01, while 123.45 keeps its own point. The missing third field of the
  // second line reads as zero.
  const std::string file = dir.Write("obs.dat", JoinLines({"(3f8.2)", "A         B         C         D",
                                                           "X         Y         Z", "   12345  123.45        ",
                                                           "   -2.50  1.5E+2", "       1", "not read"}));
  ModelStructure s = HeadStructure(4, 3);
  s.nad = 1;
  s.nvar = 5;
  s.associated_dummies.push_back({"B>0       ", 5, 4});
  DataFileReader reader(file);
  reader.ReadHead(s);
  // The start value 99 occurs nowhere in the expected record, so a slot that the read leaves
  // untouched shows up, the dummy's fifth slot included.
  std::vector<double> record(8, 99.0);
  reader.ReadObservation(s, record, "estimation", 1);
  const std::vector<double> expected = {123.45, 123.45, 0.0, -2.5, 0.0, 150.0, 0.0, 0.01};
  EXPECT_EQ(record, expected);
}

TEST(DataPass, AssociatedDummyIsOneWhereItsSourceIsPositive) {
  ModelStructure s = HeadStructure(2, 1);
  s.nvar = 3;
  s.associated_dummies.push_back({"D         ", 3, 2});
  for (const auto& [source, dummy] : {std::pair{-2.0, 0.0}, std::pair{0.0, 0.0}, std::pair{3.0, 1.0}}) {
    // The dummy's slot starts at 7, which is neither possible result, so the test fails if a 0 is
    // left unwritten as well as if a 1 is.
    std::vector<double> record = {1.0, source, 7.0, 1.0};
    BuildAssociatedDummies(s, record);
    EXPECT_EQ(record[2], dummy) << source;
  }
}

// The associated dummies stand after variable NVAX and before the choice values, in
// the listing header and rows alike.
TEST(DataPass, ListingIncludesTheAssociatedDummies) {
  TempDirectory dir;
  const std::string file =
      dir.Write("dummy.dat", JoinLines({"(2f5.1,2f3.0)", "A         B", "X         Y", "  1.0 -2.0  1  0",
                                        "  1.0  3.0  0  1"}));
  RunSettings settings;
  settings.nread = 2;
  settings.nprint = 5;
  ModelStructure s = HeadStructure(2, 2);
  s.ndv = 2;
  s.niv = 1;
  s.alternative_code = {1, 2};
  s.variable[0][0] = 2;
  // The second alternative takes its only column from variable 3, the dummy, so the column
  // statistics checked at the end are those of a derived value and not of one read from the file.
  s.variable[1][0] = 3;
  s.nad = 1;
  s.nvar = 3;
  s.associated_dummies.push_back({"B>0       ", 3, 2});
  // Values are derived from the counts and tables set above, so this call comes after the last of
  // them and before the pass.
  DeriveStructureValues(s);
  DataFileReader data(file);
  data.ReadHead(s);
  CapturedReport report(dir);
  ColumnStatistics st;
  ScratchFile raw(1);
  RunDataPass(settings, s, data, raw, report.channel, st);
  const std::vector<std::string> lines = testing::SplitLines(report.Text());
  // Four blank lines, the title, a blank line and the names make seven. Each of the two
  // observations then adds a blank line and a line of values, which gives eleven. NPRINT = 5 is
  // more than the file holds and adds nothing.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[6], "          A              B              B>0            X              Y        ");
  EXPECT_EQ(lines[8], "     1  0.1000000D+01 -0.2000000D+01  0.0000000D+00  0.1000000D+01  0.0000000D+00");
  EXPECT_EQ(lines[10], "     2  0.1000000D+01  0.3000000D+01  0.1000000D+01  0.0000000D+00  0.1000000D+01");
  EXPECT_EQ(st.maximum[1][0], 1.0);  // the dummy's column
  EXPECT_EQ(st.minimum[1][0], 0.0);
}

TEST(DataFileReader, ErrorsNameChannelFileLineAndObservation) {
  TempDirectory dir;
  const std::vector<std::string> head = {"(2f5.1,2f3.0)", "A         B", "X         Y"};
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    long line;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"letter", {"  1.0  2.0  1  0", "  1.0  x.0  1  0"}, 5, "estimation observation 2"},
      {"overflow", {"  1.01D400  1  0"}, 4, "estimation observation 1"},
      {"nan-choice", {"  1.0  2.0nan  0"}, 4, "estimation observation 1"},
      {"ends", {"  1.0  2.0  1  0"}, 0, "estimation observation 2"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = head;
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    const std::string file = dir.Write(std::string(c.name) + ".dat", JoinLines(lines));
    ModelStructure s = HeadStructure(2, 2);
    DataFileReader reader(file);
    reader.ReadHead(s);
    std::vector<double> record(4);
    const IoError error = ExpectIoError([&] {
      // Two reads serve all the cases: the overflow and nan cases stop at the first, the other two
      // must get through it and stop at the second.
      for (int t = 1; t <= 2; ++t) reader.ReadObservation(s, record, "estimation", t);
    });
    EXPECT_EQ(error.place().channel, "channel 7") << c.name;
    EXPECT_EQ(error.place().file, file) << c.name;
    EXPECT_EQ(error.place().line, c.line) << c.name << ": " << error.what();
    EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
  }
}

TEST(DataFileReader, UnusableHeadsAreInputErrors) {
  TempDirectory dir;
  struct Case {
    std::vector<std::string> lines;
    long line;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {{"(2f5.1,2f3.0", "A", "X"}, 1, "data layout (2f5.1,2f3.0 cannot be used"},
      {{"(2f5.1,2f3.0)", "A         B"}, 0, "alternative names"},
      {{}, 0, "the data layout line"},
  };
  for (const Case& c : cases) {
    const std::string file = dir.Write("bad.dat", JoinLines(c.lines));
    ModelStructure s = HeadStructure(2, 2);
    DataFileReader reader(file);
    const IoError error = ExpectIoError([&] { reader.ReadHead(s); });
    EXPECT_EQ(error.place().line, c.line) << error.what();
    EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
  }
  // A layout that parses but cannot read numbers fails at the first observation, naming line 1.
  const std::string file = dir.Write("text.dat", JoinLines({"(a10,3f5.1)", "A         B", "X         Y", "x"}));
  ModelStructure s = HeadStructure(2, 2);
  DataFileReader reader(file);
  // This call stands outside the error check because it must succeed: a text field is valid in a
  // layout, and only reading a number through it fails.
  reader.ReadHead(s);
  std::vector<double> record(4);
  const IoError error = ExpectIoError([&] { reader.ReadObservation(s, record, "estimation", 1); });
  EXPECT_EQ(error.place().line, 1);
  EXPECT_NE(std::string(error.what()).find("cannot be used to read the observations"), std::string::npos)
      << error.what();

  // A file that cannot be opened is refused by the constructor, before any head is read.
  const IoError missing = ExpectIoError([&] { DataFileReader absent(dir.PathOf("absent.dat")); });
  EXPECT_EQ(missing.place().channel, "channel 7");
  EXPECT_NE(std::string(missing.what()).find("absent.dat"), std::string::npos);
}

// Two model alternatives (choice fields 3 and 1; field 2 belongs to no model
// alternative): a constant, a generic network column (cost) and a soc.eco. column
// (income) in the second alternative; the second alternative is unavailable in
// observations 3 and 5. Two more observations form the prediction sample.
class SmallSample : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.nvax = 3;
    settings_.nalt = 3;
    settings_.ndv = 2;
    settings_.nread = 7;
    settings_.npred = 2;
    s_ = HeadStructure(3, 3);
    s_.ndv = 2;
    s_.niv = 3;
    s_.ngv = 1;
    s_.nsv = {1, 1};
    // The first model alternative reads choice field 3 and the second field 1. In the variable
    // tables below, an entry is the variable number behind a column, and 0 means that the column
    // does not enter the alternative.
    s_.alternative_code = {3, 1};
    s_.variable[0] = {1, 2, 0};
    s_.variable[1] = {0, 2, 3};
    s_.socio_economic_variables = {3};
    s_.nlam = 1;
    // Only the second column, the cost, belongs to a lambda group, and its lambda is held at 0.5.
    // The prepared values of the cost are therefore transformed, while the constant and the income
    // are not.
    s_.lambda_group = {0, 1, 0};
    s_.lambda_type[0] = 0;
    s_.lambda_value[0] = 0.5;
    DeriveStructureValues(s_);
    LinkAssociatedDummies(s_);
    // In a choice field 1 marks the chosen alternative, 0 one that was available and -1 one that
    // was not. Observation 5 chooses field 2, which no model alternative reads, so the two sample
    // shares of 2/5 do not add up to one.
    file_ = dir_.Write("small.dat", JoinLines({"(3f6.1,3f3.0)", "CONST     COST      INCOME", "FIRST     SECOND    THIRD",
                                               "   1.0  40.0  10.0  0  0  1",  //
                                               "   1.0   0.0   0.0  1 -1  0",  //
                                               "   1.0  60.0  20.0 -1  0  1",  //
                                               "   1.0  20.0   0.0  1  0  0",  //
                                               "   1.0   0.0  30.0 -1  1  0",  //
                                               "   1.0 500.0   5.0  0  1  0",  //
                                               "   1.0 700.0   7.0  1  0  0"}));
  }

  // Each call opens the file afresh, so a test may change the file, the settings or the structure
  // first. The statistics and channel 1 are the fixture's own and are what the later steps read.
  void RunPass(int nprint, CapturedReport& report) {
    settings_.nprint = nprint;
    DataFileReader data(file_);
    data.ReadHead(s_);
    RunDataPass(settings_, s_, data, raw_, report.channel, st_);
  }

  TempDirectory dir_;
  std::string file_;
  RunSettings settings_;
  ModelStructure s_;
  ColumnStatistics st_;
  ScratchFile raw_{1};
  ScratchFile prepared_{2};
};

TEST_F(SmallSample, CountsSharesAndColumnStatistics) {
  CapturedReport report(dir_);
  RunPass(0, report);
  EXPECT_EQ(report.Text(), "");
  EXPECT_EQ(st_.nobs, 5);
  // Observations 1, 2 and 4 have both model alternatives available. The -1 in field 2 of
  // observation 2 does not count against it.
  EXPECT_EQ(st_.full_choice_set_count, 3);
  // The excess is the number of available alternatives summed over the sample, 5 + 3, less one for
  // each of the 5 observations.
  EXPECT_EQ(st_.choice_set_excess, 5 + 3 - 5);
  EXPECT_EQ(st_.availability_count[0], 5);
  EXPECT_EQ(st_.availability_count[1], 3);
  // Shares are indexed by choice field and not by model alternative, so index 2 is field 3. The
  // available share divides by the observations where the field is available, the sample share by
  // all five: field 1 is chosen twice, giving 2/3 and 2/5.
  EXPECT_DOUBLE_EQ(st_.available_share[2], 2.0 / 5);
  EXPECT_DOUBLE_EQ(st_.sample_share[2], 2.0 / 5);
  EXPECT_DOUBLE_EQ(st_.available_share[0], 2.0 / 3);
  EXPECT_DOUBLE_EQ(st_.sample_share[0], 2.0 / 5);
  EXPECT_EQ(st_.choice_field_sum[1], 0.0);  // no model alternative reads field 2

  // The constant: no spread.
  EXPECT_EQ(st_.minimum[0][0], 1.0);
  EXPECT_EQ(st_.maximum[0][0], 1.0);
  EXPECT_EQ(st_.std_error[0][0], 0.0);
  // Cost in the first alternative, available everywhere: 40, 0, 60, 20, 0.
  EXPECT_EQ(st_.minimum[0][1], 0.0);
  EXPECT_EQ(st_.maximum[0][1], 60.0);
  EXPECT_DOUBLE_EQ(st_.column_mean[0][1], 24.0);
  // The squares of 40, 0, 60, 20 and 0 sum to 5600. Taking off 5 times the squared mean leaves
  // 2720, and dividing by n - 1 = 4 gives 680, whose root is about 26.08.
  EXPECT_DOUBLE_EQ(st_.std_error[0][1], std::sqrt((5600.0 - 5 * 24.0 * 24.0) / 4));
  EXPECT_EQ(st_.null_count[0][1], 2);
  EXPECT_DOUBLE_EQ(st_.elasticity_mean[0][1], 24.0);
  EXPECT_DOUBLE_EQ(st_.nonzero_mean[0][1], 40.0);
  // Cost in the second alternative (network): only where it is available: 40, 0, 20.
  EXPECT_EQ(st_.maximum[1][1], 40.0);
  EXPECT_DOUBLE_EQ(st_.column_mean[1][1], 20.0);
  EXPECT_DOUBLE_EQ(st_.std_error[1][1], 20.0);
  EXPECT_EQ(st_.null_count[1][1], 1);
  EXPECT_DOUBLE_EQ(st_.elasticity_mean[1][1], 20.0);
  EXPECT_DOUBLE_EQ(st_.nonzero_mean[1][1], 30.0);
  // Income (soc.eco.): extremes, mean and std-error where available (10, 0, 0); column
  // sum and null count over all five estimation observations (10, 0, 20, 0, 30).
  EXPECT_EQ(st_.minimum[1][2], 0.0);
  EXPECT_EQ(st_.maximum[1][2], 10.0);
  EXPECT_DOUBLE_EQ(st_.column_mean[1][2], 10.0 / 3);
  EXPECT_DOUBLE_EQ(st_.std_error[1][2], std::sqrt((100.0 - 100.0 / 3) / 2));
  EXPECT_EQ(st_.null_count[1][2], 2);
  // The divisor here is all five observations and the sum is 60, so the result is 12 and differs
  // from the column mean of 10/3 above. Leaving out the two zeros gives 60/3 = 20 on the next
  // line.
  EXPECT_DOUBLE_EQ(st_.elasticity_mean[1][2], 60.0 / 5);
  EXPECT_DOUBLE_EQ(st_.nonzero_mean[1][2], 60.0 / 3);
  // Columns that do not enter an alternative keep their start values.
  EXPECT_EQ(st_.minimum[0][2], 1e300);
  EXPECT_EQ(st_.maximum[1][0], -1e300);

  // Channel 1: the five estimation records, then the two prediction records.
  raw_.Rewind();
  std::vector<double> record(6);
  int count = 0;
  double last_cost = 0;
  while (raw_.Read(record)) {
    ++count;
    last_cost = record[1];
  }
  EXPECT_EQ(count, 7);
  EXPECT_EQ(last_cost, 700.0);
}

// NREAD = -1 reads the same seven observations in each form of the file: the same
// listing, statistics and channel 1 records as NREAD = 7, trailing blank lines aside.
TEST_F(SmallSample, NreadMinusOneReadsEveryObservationInEveryForm) {
  CapturedReport given(dir_);
  RunPass(7, given);
  const std::string expected_listing = given.Text();
  ASSERT_NE(expected_listing.find("0.5000000D+03"), std::string::npos);  // the prediction sample is listed
  // A copy is needed because the loop below clears the fixture's statistics before each form is
  // read.
  const ColumnStatistics expected = st_;
  std::vector<std::vector<double>> expected_records;
  raw_.Rewind();
  for (std::vector<double> record(6); raw_.Read(record);) expected_records.push_back(record);
  ASSERT_EQ(expected_records.size(), 7u);

  const std::vector<std::string> rows = {"1,40,10,0,0,1", "1,0,0,1,-1,0",  "1,60,20,-1,0,1", "1,20,0,1,0,0",
                                         "1,0,30,-1,1,0", "1,500,5,0,1,0", "1,700,7,1,0,0"};
  std::vector<std::string> table = {"CONST,COST,INCOME,FIRST,SECOND,THIRD"};
  std::vector<std::string> free_form = {"*", "CONST     COST      INCOME", "FIRST     SECOND    THIRD"};
  for (const std::string& row : rows) {
    table.push_back(row);
    free_form.push_back(row);
  }
  // The text is taken now, while the path still points to the fixed-layout file; the loop gives
  // the path a new file each time.
  std::stringstream fixed_text;
  fixed_text << std::ifstream(file_).rdbuf();
  const std::string fixed = fixed_text.str();
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"fixed.dat", fixed + "\n  \n"}, {"free.dat", JoinLines(free_form) + "\n"},
           {"table.csv", JoinLines(table) + "\n\n"}}) {
    SCOPED_TRACE(name);
    file_ = dir_.Write(name, text);
    settings_.nread = -1;
    st_ = ColumnStatistics{};
    CapturedReport report(dir_);
    DataFileReader data(file_);
    data.ReadHead(s_);
    settings_.nprint = 7;
    // With NREAD = -1 the pass returns the number of observations it found, the two of the
    // prediction sample included. Channel 1 still holds the records of the pass before, and the
    // comparison below shows that they are replaced and not added to.
    EXPECT_EQ(RunDataPass(settings_, s_, data, raw_, report.channel, st_), 7);
    EXPECT_EQ(report.Text(), expected_listing);
    EXPECT_EQ(st_.nobs, expected.nobs);
    EXPECT_EQ(st_.full_choice_set_count, expected.full_choice_set_count);
    EXPECT_EQ(st_.column_mean, expected.column_mean);
    EXPECT_EQ(st_.std_error, expected.std_error);
    EXPECT_EQ(st_.null_count, expected.null_count);
    raw_.Rewind();
    std::vector<std::vector<double>> records;
    for (std::vector<double> record(6); raw_.Read(record);) records.push_back(record);
    EXPECT_EQ(records, expected_records);
  }
}

// With NREAD = -1 the file decides the count: NPRED beyond it, a file without
// observations and a blank line inside the data are errors naming the file.
TEST_F(SmallSample, NreadMinusOneRefusesTooFewObservationsAndInnerBlankLines) {
  struct Case {
    const char* name;
    std::string text;
    int npred;
    long line;
    std::string expected;
  };
  const std::string head = "CONST,COST,INCOME,FIRST,SECOND,THIRD\n";
  const std::vector<Case> cases = {
      {"NPRED beyond the file", head + "1,40,10,0,0,1\n1,0,0,1,-1,0\n", 3, 0,
       "NPRED = 3 exceeds the 2 observations of the data file"},
      {"header only", head + "\n", 0, 3, "the file ends here, with no observation after its head"},
      {"blank line inside a table", head + "1,40,10,0,0,1\n\n1,0,0,1,-1,0\n", 0, 3,
       "the line is blank, but observations follow from line 4"},
      {"blank line inside a fixed layout",
       "(3f6.1,3f3.0)\nCONST     COST      INCOME\nFIRST     SECOND    THIRD\n   1.0  40.0  10.0  0  0  1\n  \n"
       "   1.0  40.0  10.0  0  0  1\n",
       0, 5, "the line is blank, but observations follow from line 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_ = dir_.Write("bad.csv", c.text);
    settings_.nread = -1;
    settings_.npred = c.npred;
    CapturedReport report(dir_);
    const IoError error = ExpectIoError([&] { RunPass(0, report); });
    EXPECT_EQ(error.place().channel, "channel 7");
    EXPECT_EQ(error.place().file, file_);
    EXPECT_EQ(error.place().line, c.line) << error.what();
    EXPECT_NE(error.detail().find(c.expected), std::string::npos) << error.what();
  }
}

TEST_F(SmallSample, FewerObservationsThanNreadIsAnInputError) {
  // Eight observations less three predictions leave the same five for estimation. The file holds
  // seven, so the missing one is the third prediction, and the message counts within that sample
  // and not from the start of the file.
  settings_.nread = 8;
  settings_.npred = 3;
  CapturedReport report(dir_);
  const IoError error = ExpectIoError([&] { RunPass(0, report); });
  EXPECT_EQ(error.place().channel, "channel 7");
  EXPECT_NE(std::string(error.what()).find("prediction observation 3"), std::string::npos) << error.what();
}

TEST_F(SmallSample, PreparedRecordsCarryScaledAndFixedLambdaValues) {
  CapturedReport report(dir_);
  RunPass(0, report);
  // The factors come from the column extremes of the pass, so the pass must have run. They bring
  // 60 down to 6 and 10 down to 1. Income reaches 30 in observation 5, but the alternative is
  // unavailable there and that value does not count.
  ComputeScaleFactors(s_, 1, st_);
  EXPECT_EQ(st_.scale_factor[0], 1.0);
  EXPECT_EQ(st_.scale_factor[1], 0.1);  // cost up to 60
  EXPECT_EQ(st_.scale_factor[2], 0.1);  // income up to 10 where the alternative is available
  WritePreparedRecords(s_, st_, 3, raw_, prepared_);  // income is the weight

  // Weight, two choice values, the four columns that enter an alternative, and the
  // cost: its fixed-lambda column is scaled, so its raw value is kept beside X.
  const PreparedRecordShape shape(s_, st_.scale_factor, 3);
  ASSERT_EQ(shape.length(), 8u);
  EXPECT_FALSE(shape.HoldsColumn(1, 0));
  EXPECT_FALSE(shape.HoldsColumn(0, 2));
  ASSERT_EQ(shape.raw_count(), 1);
  EXPECT_EQ(shape.raw_variable(0), 2);
  EXPECT_EQ(shape.RawIndex(0, 1), static_cast<int>(shape.raw_offset()));
  // Income has no raw slot of its own, so the answer is the marker instead of a position.
  EXPECT_EQ(shape.RawIndex(1, 2), PreparedRecordShape::kFromColumn);
  prepared_.Rewind();
  std::vector<double> r(shape.length());
  ASSERT_TRUE(prepared_.Read(r));  // observation 1: 1, 40, 10 | 0 0 1
  EXPECT_DOUBLE_EQ(r[0], 10.0);    // the weight in raw units
  // The choice values follow the order of the model alternatives and not that of the file, so
  // field 3 comes first.
  EXPECT_EQ(r[shape.choice_offset() + 0], 1.0);  // field 3
  EXPECT_EQ(r[shape.choice_offset() + 1], 0.0);  // field 1
  EXPECT_EQ(r[shape.ColumnIndex(0, 0)], 1.0);
  // The cost is scaled before it is transformed: 40 times 0.1 is 4, and (2 - 1) / 0.5 gives 2.
  // Both alternatives hold the same value because the cost is generic.
  EXPECT_DOUBLE_EQ(r[shape.ColumnIndex(0, 1)], (std::sqrt(4.0) - 1) / 0.5);
  EXPECT_DOUBLE_EQ(r[shape.ColumnIndex(1, 1)], (std::sqrt(4.0) - 1) / 0.5);
  EXPECT_EQ(r[shape.ColumnIndex(1, 2)], 10.0 * 0.1);
  EXPECT_DOUBLE_EQ(r[shape.raw_offset()], 40.0);
  ASSERT_TRUE(prepared_.Read(r));  // observation 2: a zero cost transforms to 0, field 1 chosen
  // The formula would give (0 - 1) / 0.5 = -2 for a zero cost, so zero is kept as a case of its
  // own.
  EXPECT_EQ(r[shape.ColumnIndex(0, 1)], 0.0);
  EXPECT_EQ(r[shape.choice_offset() + 0], 0.0);
  EXPECT_EQ(r[shape.choice_offset() + 1], 1.0);
  int remaining = 0;
  while (prepared_.Read(r)) ++remaining;
  // Two records were read above, which makes five in all. Observations 2 and 4 have an income of 0
  // and so a zero weight, yet their records are written too.
  EXPECT_EQ(remaining, 3);  // the estimation sample only
}

TEST_F(SmallSample, WithoutScalingPreparedValuesAreTheRawOnes) {
  CapturedReport report(dir_);
  // The groups are cleared before the pass, and the scaling is switched off by the 0 passed below.
  // With neither at work a column holds the number from the file, 40 and 10 in the first record.
  s_.lambda_group = {0, 0, 0};
  RunPass(0, report);
  ComputeScaleFactors(s_, 0, st_);
  WritePreparedRecords(s_, st_, 0, raw_, prepared_);
  const PreparedRecordShape shape(s_, st_.scale_factor, 0);
  EXPECT_EQ(shape.raw_count(), 0);  // every raw value is its column value
  prepared_.Rewind();
  std::vector<double> r(shape.length());
  ASSERT_TRUE(prepared_.Read(r));
  EXPECT_EQ(r[shape.ColumnIndex(0, 1)], 40.0);
  EXPECT_EQ(r[shape.ColumnIndex(1, 2)], 10.0);
}

// The listing of the first observations: header and lines per sample, the prediction
// observations numbered from 1, columns as the layouts place them.
TEST_F(SmallSample, ListingOfBothSamples) {
  settings_.npred = 2;
  CapturedReport report(dir_);
  // NPRINT limits each sample by itself: three of the five estimation observations are listed, and
  // both predictions, as there are only two.
  RunPass(3, report);
  const std::vector<std::string> lines = testing::SplitLines(report.Text());
  // (/,/,/,/,'first observations used in estimation',/,/,(4x,8(6x,a9))) with 6 names.
  const std::vector<std::string> header = {
      "", "", "", "", "first observations used in estimation", "",
      std::string(4, ' ') + "      CONST    " + "      COST     " + "      INCOME   " + "      FIRST    " +
          "      SECOND   " + "      THIRD    "};
  // The loop below reads seven lines, so a shorter listing must stop the test here.
  ASSERT_GE(lines.size(), 7u);
  for (std::size_t i = 0; i < header.size(); ++i) EXPECT_EQ(lines[i], header[i]) << i;
  // (/,1x,i5,8d15.7,/,(6x,8d15.7)): a blank record, then number and values.
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "     1  0.1000000D+01  0.4000000D+02  0.1000000D+02  0.0000000D+00  0.0000000D+00  0.1000000D+01");
  EXPECT_EQ(lines[12], "     3  0.1000000D+01  0.6000000D+02  0.2000000D+02 -0.1000000D+01  0.0000000D+00  0.1000000D+01");
  // The three estimation observations end at index 12. Four blank lines follow, which puts the
  // second title at 17, and the names and blank lines after it put the first prediction at 21.
  EXPECT_EQ(lines[17], "first observations used in prediction");
  EXPECT_EQ(lines[21], "     1  0.1000000D+01  0.5000000D+03  0.5000000D+01  0.0000000D+00  0.1000000D+01  0.0000000D+00");
  EXPECT_EQ(lines[23], "     2  0.1000000D+01  0.7000000D+03  0.7000000D+01  0.1000000D+01  0.0000000D+00  0.0000000D+00");
  EXPECT_EQ(lines.size(), 24u);
}

}  // namespace
}  // namespace choicefit
