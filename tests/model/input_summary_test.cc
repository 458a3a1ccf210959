// The first entry on the TravelMode deck (definition, data, input summary, scratch
// records, starting values) and the structure blocks of the input summary.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/scratch_file.h"
#include "common/starting_values_file.h"
#include "model/input_summary_report.h"
#include "model/model_definition_reader.h"
#include "model/model_reading.h"
#include "model/scratch_records.h"
#include "model_test_support.h"

namespace choicefit {
namespace {

using testing::CapturedReport;
using testing::ControlInput;
using testing::JoinLines;
using testing::SplitLines;
using testing::TempDirectory;

// The 210 TravelMode observations, 19 variables and 4 choice values each, read
// independently of the program's layout engine (every field holds a decimal point).
std::vector<std::array<double, 23>> TravelModeObservations() {
  std::ifstream in(testing::TravelModeDataFile());
  std::string line;
  for (int i = 0; i < 5; ++i) std::getline(in, line);  // layout, 3 lines of variable names, alternative names
  std::vector<double> values;
  // Extraction skips line breaks, so an observation may spread over several lines; reading stops
  // at the end of the file or at the first text that is not a number.
  for (double v; in >> v;) values.push_back(v);
  std::vector<std::array<double, 23>> observations(values.size() / 23);
  // Value i belongs to observation i / 23, field i % 23, so value 23 is field 0 of observation 1.
  // The file must hold whole observations, since the division above rounds down.
  for (std::size_t i = 0; i < values.size(); ++i) observations[i / 23][i % 23] = values[i];
  return observations;
}

// The extremes start far outside the data, so the first observation replaces both.
struct Summary {
  double minimum = 1e300, mean = 0, maximum = -1e300, std_error = 0;
  int nulls = 0;
};

// Takes a 1-based variable number and makes two passes, because the squared deviations need the
// finished mean. The divisor n - 1 requires at least two observations.
Summary Summarise(const std::vector<std::array<double, 23>>& observations, int variable) {
  Summary s;
  const double n = static_cast<double>(observations.size());
  for (const auto& o : observations) {
    const double x = o[variable - 1];
    s.minimum = std::min(s.minimum, x);
    s.maximum = std::max(s.maximum, x);
    s.mean += x / n;
    if (x == 0) ++s.nulls;
  }
  double squares = 0;
  for (const auto& o : observations) squares += (o[variable - 1] - s.mean) * (o[variable - 1] - s.mean);
  s.std_error = std::sqrt(squares / (n - 1));
  return s;
}

// A D-form field such as 0.34548D+02, checked to its printed precision.
void ExpectDField(const std::string& field, double expected, const std::string& context) {
  // The D is turned into an E because std::stod does not read D exponents. For 0.34548D+02 there
  // are 5 digits and exponent 2, so the tolerance is 0.51 * 10^(2 - 5) = 0.00051, just over half a
  // unit of the last printed digit. A failed assertion here leaves this helper but not the calling
  // test.
  const std::size_t d = field.find('D');
  ASSERT_NE(d, std::string::npos) << context << ": '" << field << "'";
  std::string text = field;
  text[d] = 'E';
  const double value = std::stod(text);
  const int exponent = std::stoi(field.substr(d + 1));
  const int digits = static_cast<int>(d - field.find('.') - 1);
  EXPECT_NEAR(value, expected, 0.51 * std::pow(10.0, exponent - digits) + 1e-300) << context << ": '" << field << "'";
}

// Holds what ReadModelAndData fills: the report, the two scratch files, the model and x. Members
// live as long as one test, so a test that calls Run repeatedly carries their contents from one
// run to the next.
class TravelModeFirstEntry : public ::testing::Test {
 protected:
  // Returns the number of free parameters: 6 for the standard deck with its six betas, 8 for the
  // Box-Cox deck with seven betas and one estimated lambda. Without a third argument no starting
  // values file is passed.
  int Run(const RunSettings& settings, const std::vector<std::string>& definition,
          const StartingValuesFile* starting_values = nullptr) {
    ControlInput input(JoinLines(definition));
    return ReadModelAndData(settings, input.reader, starting_values, report_.channel, raw_, prepared_, model_, x_);
  }

  TempDirectory dir_;
  // Must be declared after dir_, because members are initialised in declaration order and the
  // report is created from that directory.
  CapturedReport report_{dir_};
  ScratchFile raw_{1};
  ScratchFile prepared_{2};
  ModelData model_;
  std::array<double, 120> x_{};
};

TEST_F(TravelModeFirstEntry, InputSummaryLineByLine) {
  const int n = Run(testing::TravelModeSettings(), testing::TravelModeDefinition(testing::TravelModeDataFile()));
  EXPECT_EQ(n, 6);
  const std::vector<std::string> lines = SplitLines(report_.Text());

  // Blocks 1 and 2: (2(/),a17); the matrix; the beta line; no lambda line (NLAM = 0).
  const std::vector<std::string> head = {"",
                                         "",
                                         "LOGIT            ",
                                         "",
                                         " alternative  matrix of independent variables",
                                         "",
                                         "  1  AIR          1  18   0   0   3   2",
                                         "",
                                         "  2  TRAIN        0   0   1   0   7   6",
                                         "",
                                         "  3  BUS          0   0   0   1  11  10",
                                         "",
                                         "  4  CAR          0   0   0   0  15  14",
                                         "",
                                         "",
                                         " parameter associated with each column above",
                                         "",
                                         " beta             1   2   3   4   5   6",
                                         "",
                                         "",
                                         "",
                                         "",
                                         "first observations used in estimation",
                                         ""};
  ASSERT_GT(lines.size(), head.size());
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]) << "line " << i;
  // Names, eight to a line, each in 6x,a9 after 4x: 19 variables and 4 choice fields.
  EXPECT_EQ(lines[24].substr(0, 25), "          CONSTANT       ");
  // The second line opens with variable 9. Its name is cut to nine characters by the a9 field,
  // which begins at column 4 + 6 = 10.
  EXPECT_EQ(lines[25].substr(10, 9), "TIME_TRAI");
  EXPECT_EQ(lines[26], "          TIME_CAR       HINC           PSIZE          AIR            TRAIN          BUS     "
                       "       CAR      ");
  // Observation 1: 23 values, eight on the first line after the number, then eight per line.
  EXPECT_EQ(lines[27], "");
  EXPECT_EQ(lines[28].substr(0, 36), "     1  0.1000000D+01  0.6900000D+02");
  EXPECT_EQ(lines[29].substr(0, 21), "        0.3720000D+03");
  // The last seven of the 23 values: variables 17 to 19, then the four choice fields, of which the
  // last, CAR, is the one chosen.
  EXPECT_EQ(lines[30], "        0.1800000D+03  0.3500000D+02  0.1000000D+01  0.0000000D+00  0.0000000D+00  "
                       "0.0000000D+00  0.1000000D+01");
  // An observation takes a blank line and three lines of values (8 + 8 + 7), so the third one
  // starts at 28 + 2 * 4 = 36.
  EXPECT_EQ(lines[36].substr(0, 6), "     3");
  EXPECT_EQ(lines[39], "");

  // Block 7: the statistics table.
  std::size_t at = 39;
  while (at < lines.size() && lines[at].empty()) ++at;
  // The number of blank lines before the table is left open; from here on, positions are counted
  // from this rule.
  ASSERT_EQ(lines[at], std::string(105, '='));
  EXPECT_EQ(lines[at + 1], "");
  const std::string& heading = lines[at + 2];
  // The heading has its own offsets, which differ from those of the rows: "minimum" starts at
  // column 28, while the field below it covers columns 24 to 35.
  EXPECT_EQ(heading.substr(0, 13), " no. variable");
  EXPECT_EQ(heading.substr(17, 4), "type");
  EXPECT_EQ(heading.substr(28, 7), "minimum");
  EXPECT_EQ(heading.substr(41, 4), "mean");
  EXPECT_EQ(heading.substr(52, 7), "maximum");
  EXPECT_EQ(heading.substr(63, 9), "std-error");
  EXPECT_EQ(heading.substr(74, 10), "avail.obs.");
  EXPECT_EQ(heading.substr(85, 9), "null obs.");
  EXPECT_EQ(heading.substr(95), "scal.factor");
  EXPECT_EQ(lines[at + 3], "");
  EXPECT_EQ(lines[at + 4], std::string(105, '='));
  // Steps over the two rules, the heading and the two blank lines between them.
  at += 5;

  const auto observations = TravelModeObservations();
  ASSERT_EQ(observations.size(), 210u);
  const char* names[4] = {"AIR       ", "TRAIN     ", "BUS       ", "CAR       "};
  // The nonzero entries of the matrix rows above, in column order: the row 0 0 1 0 7 6 of TRAIN
  // becomes 1, 7, 6. CAR has no constant, so its list holds two variables.
  const std::vector<std::vector<int>> rows = {{1, 18, 3, 2}, {1, 7, 6}, {1, 11, 10}, {15, 14}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(lines[at], "");
    EXPECT_EQ(lines[at + 1], " alternative  " + std::to_string(k + 1) + " : " + names[k]);
    EXPECT_EQ(lines[at + 2], "");
    at += 3;
    for (int v : rows[k]) {
      const std::string& row = lines[at++];
      const std::string context = "alternative " + std::to_string(k + 1) + " variable " + std::to_string(v);
      // The fields add up to 105 columns, the width of the rules. Checking this first keeps the
      // substr and stoi calls below within the row.
      ASSERT_EQ(row.size(), 105u) << context;
      EXPECT_EQ(row[0], ' ');
      EXPECT_EQ(std::stoi(row.substr(1, 3)), v) << context;
      EXPECT_EQ(row[4], ' ');
      EXPECT_EQ(row.substr(5, 9), model_.structure.variable_names[v - 1].substr(0, 9)) << context;
      // Variable 1, the constant, has a blank type; 18, HINC, is socio-economic; the others used
      // here are network variables.
      const char* type = v == 1 ? "         " : v == 18 ? "soc.eco. " : "network  ";
      EXPECT_EQ(row.substr(15, 9), type) << context;
      // The expected statistics come from the separately read data, so a reading error in the
      // program cannot cancel itself out here.
      const Summary s = Summarise(observations, v);
      ExpectDField(row.substr(24, 12), s.minimum, context + " minimum");
      ExpectDField(row.substr(36, 12), s.mean, context + " mean");
      ExpectDField(row.substr(48, 12), s.maximum, context + " maximum");
      ExpectDField(row.substr(60, 12), s.std_error, context + " std-error");
      EXPECT_EQ(row.substr(72, 3), "   ");
      EXPECT_EQ(std::stoi(row.substr(75, 5)), 210) << context;
      EXPECT_EQ(row.substr(80, 6), "      ");
      EXPECT_EQ(std::stoi(row.substr(86, 5)), s.nulls) << context;
      // The data are not scaled in this run, so the factor is 1 for every variable in the table.
      EXPECT_EQ(row.substr(91), "   0.10000D+01") << context;
    }
  }
  EXPECT_EQ(lines[at], "");
  EXPECT_EQ(lines[at + 1], std::string(105, '='));

  // Block 8.
  const std::vector<std::string> counts = {"",
                                           "",
                                           " number of observations :",
                                           "",
                                           " - read                     210",
                                           "",
                                           " - used in estimation       210",
                                           "",
                                           " - with a full choice set   210",
                                           "",
                                           " - used in prediction         0"};
  // An exact count, so nothing may follow the block of observation counts.
  ASSERT_EQ(lines.size(), at + 2 + counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(lines[at + 2 + i], counts[i]);

  // The shares the later reports use: 58, 63, 30 and 59 choices of 210.
  EXPECT_DOUBLE_EQ(model_.statistics.available_share[0], 58.0 / 210);
  EXPECT_DOUBLE_EQ(model_.statistics.sample_share[3], 59.0 / 210);
}

TEST_F(TravelModeFirstEntry, ScratchRecordsOfBothSamples) {
  RunSettings settings = testing::TravelModeSettings();
  // Reserves 10 of the 210 observations for prediction, which leaves 200 for estimation.
  settings.npred = 10;
  settings.nprint = 0;
  Run(settings, testing::TravelModeDefinition(testing::TravelModeDataFile()));
  EXPECT_EQ(model_.statistics.nobs, 200);
  const RawRecordShape raw_shape{19, 4};
  // The weight, 4 choice values and the 12 columns that enter an alternative; the data
  // are not scaled, so no raw value is kept beside them.
  const PreparedRecordShape shape(model_.structure, model_.statistics.scale_factor, 1);
  // 1 weight + 4 choice values + 12 columns, the 12 being the nonzero matrix entries of the four
  // alternatives: 4 + 3 + 3 + 2.
  EXPECT_EQ(shape.length(), 17u);
  EXPECT_FALSE(shape.HoldsColumn(3, 0));  // column 1 of alternative 4 is empty
  raw_.Rewind();
  int raw_count = 0;
  while (raw_.Read(raw_shape.length()) != nullptr) ++raw_count;
  EXPECT_EQ(raw_count, 210);
  // Counting has left the raw file at its end. Both files are rewound so that the loop below reads
  // them in step, comparing prepared record k with raw record k.
  raw_.Rewind();
  prepared_.Rewind();
  int prepared_count = 0;
  std::vector<double> last;
  while (const double* r = prepared_.Read(shape.length())) {
    ++prepared_count;
    // The pointer r ends with the loop, so the record is copied for the check on the last one
    // afterwards.
    last.assign(r, r + shape.length());
    const double* in = raw_.Read(raw_shape.length());
    ASSERT_NE(in, nullptr);
    // Column 5 (GC) of alternative 1 holds variable 3; TRAIN (field 2) is alternative 2.
    EXPECT_EQ(r[shape.ColumnIndex(0, 4)], in[2]);
    // The choice values follow the 19 variables in the raw record, so in[19 + 1] is the second
    // choice field.
    EXPECT_EQ(r[shape.choice_offset() + 1], in[19 + 1]);
    EXPECT_EQ(r[0], in[0]);  // the weight
  }
  EXPECT_EQ(prepared_count, 200);
  ASSERT_EQ(last.size(), shape.length());
  const auto observations = TravelModeObservations();
  // The last prepared record is observation 200, so the estimation sample is the first 200
  // observations and the prediction sample the 10 after them. Column 2 of alternative 1 holds
  // variable 18, index 17 here.
  EXPECT_EQ(last[shape.ColumnIndex(0, 1)], observations[199][17]);  // HINC of traveller 200
  const std::string text = report_.Text();
  EXPECT_NE(text.find(" - used in estimation       200"), std::string::npos);
  EXPECT_NE(text.find(" - used in prediction        10"), std::string::npos);
  // With nprint = 0 the listing of first observations is left out.
  EXPECT_EQ(text.find("first observations"), std::string::npos);
}

// The starting values: betas and fzero from the file when INIT = 1, converted to the
// units of the scaled data only when NSCALE = 1.
TEST_F(TravelModeFirstEntry, StartingValuesFromTheFile) {
  // The first number is fzero and the six after it are the betas in column order.
  const std::string file = dir_.Write("start.txt", " -283.7588 5.2 0.013 3.9 3.2 -0.0155 -0.096\n");
  const StartingValuesFile start(file);
  struct Case {
    int nscale;
    // A beta is divided by the factor its data are multiplied by, which keeps their product
    // unchanged: HINC 0.013 / 0.1 = 0.13, GC -0.0155 / 0.01 = -1.55, TTME -0.096 / 0.1 = -0.96.
    // NSCALE = 2 scales the data but leaves the betas as read.
    std::array<double, 6> expected;
  };
  // Scale factors with NSCALE != 0: constants 1, HINC (max 72) 0.1, GC (max 269) 0.01, TTME (max 99) 0.1.
  for (const Case& c : {Case{0, {5.2, 0.013, 3.9, 3.2, -0.0155, -0.096}},
                        Case{1, {5.2, 0.13, 3.9, 3.2, -1.55, -0.96}},
                        Case{2, {5.2, 0.013, 3.9, 3.2, -0.0155, -0.096}}}) {
    RunSettings settings = testing::TravelModeSettings();
    settings.init = 1;
    settings.nscale = c.nscale;
    settings.nprint = 0;
    // The runs of this loop share x_, so it is cleared to keep the betas of one case from passing
    // as the result of the next.
    x_.fill(0);
    Run(settings, testing::TravelModeDefinition(testing::TravelModeDataFile()), &start);
    EXPECT_EQ(model_.fzero, -283.7588);
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(x_[j], c.expected[j], 1e-12) << "NSCALE " << c.nscale << " beta " << j;
    // The factors are indexed by column from 0, so 4 is the GC column; NSCALE = 2 gives 0.01 as
    // well.
    EXPECT_EQ(model_.statistics.scale_factor[4], c.nscale == 0 ? 1.0 : 0.01);
  }
}

TEST_F(TravelModeFirstEntry, WithoutInitTheBetasAreLeftAlone) {
  RunSettings settings = testing::TravelModeSettings();
  settings.nscale = 1;
  // A nonzero filler would reveal both an overwrite and a conversion, since NSCALE = 1 would
  // change the GC beta of 0.5 to 50.
  x_.fill(0.5);
  Run(settings, testing::TravelModeDefinition(testing::TravelModeDataFile()));
  for (int j = 0; j < 6; ++j) EXPECT_EQ(x_[j], 0.5);
}

// A Box-Cox deck: lambda line under the betas, the lambda table, the estimated
// lambda's starting value in x, the listed dummies' note (a kind other than 2
// or 3 gets a label of its own).
TEST_F(TravelModeFirstEntry, LambdaGroupsAndDummyNote) {
  RunSettings settings = testing::TravelModeSettings();
  settings.ngv = 3;
  settings.nlam = 2;
  settings.nfl = 1;
  settings.nprint = 0;
  // Four specific and three generic columns make seven betas. The group line puts column 5 under
  // lambda 1 and column 6 under lambda 2. Lambda 1 has type 0 and value 0.5, lambda 2 type 1 and
  // value 0.25. The listed dummies 18, 19 and 2 have kinds 2, 3 and 7, which give the labels
  // Quasi, Real and Other.
  const std::vector<std::string> deck = {"SPECIFIC", "1 1 18", "2 1", "3 1", "4", "GENERIC: VC, TIME, TTME",
                                         "4 5 2", "8 9 6", "12 13 10", "16 17 14", "LISTED DUMMIES", "3", "18 19 2",
                                         "2 3 7", "SOCIO", "1", "18", "COSTS", "4 8 12 16", "LAMBDA GROUPS",
                                         "0 0 0 0 1 2 0", "TYPES", "0 0.5", "1 0.25", "ASSOCIATED", "0", "DATA FILE",
                                         testing::TravelModeDataFile()};
  EXPECT_EQ(Run(settings, deck), 8);
  // Lambda 2 is the estimated one and takes the first slot after the seven betas; the fixed lambda
  // 1 gets no place in x.
  EXPECT_EQ(x_[7], 0.25);
  const std::vector<std::string> lines = SplitLines(report_.Text());
  const std::vector<std::string> expected = {
      " beta             1   2   3   4   5   6   7",
      "",
      " lambda           0   0   0   0   1   2   0",
      "",
      "",
      " box-cox transformations",
      "",
      " lambda   type    value",
      "",
      "   1       0     0.50000",
      "",
      "   2       1     0.25000",
      " ",
      " *******************************************************",
      " The elasticity of P(i) and change in P(i) are corrected",
      " for the positive observations of the following dummies:",
      "  18  HINC      - Quasi dummy",
      "  19  PSIZE     - Real dummy ",
      "   2  TTME_AIR  - Other kind ",
      " *******************************************************",
  };
  // Searches for the first line that begins with " beta", so the check does not depend on the
  // length of the matrix before it.
  std::size_t at = 0;
  while (at < lines.size() && lines[at].rfind(" beta", 0) != 0) ++at;
  // Fails if the beta line was not found or if too few lines follow it, before the loop indexes
  // them.
  ASSERT_LT(at + expected.size(), lines.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[at + i], expected[i]) << "line " << at + i;
}

// 31 columns: a second matrix block holding column 31 alone.
TEST(InputSummaryReport, ThirtyOneColumnsMakeTwoBlocks) {
  ModelStructure s;
  s.ndv = 2;
  s.niv = 31;
  s.nalt = 2;
  // Matrix rows follow the position of an alternative, while names are looked up by its code:
  // position 0 has code 2 and is printed first, as SECOND.
  s.alternative_code = {2, 1};
  for (int j = 0; j < 31; ++j) {
    // Column 31 holds 2 and 0, unlike the 2 and 3 of the other columns, so the second block can be
    // told apart from a repeat of the first.
    s.variable[0][j] = 2;
    s.variable[1][j] = j == 30 ? 0 : 3;
  }
  s.alternative_names = {"FIRST     ", "SECOND    "};
  s.variable_names = {"ONE       ", "TWO       ", "THREE     "};
  TempDirectory dir;
  CapturedReport report(dir);
  WriteModelSummary(report.channel, s, "LOGIT            ");
  const std::vector<std::string> lines = SplitLines(report.Text());
  std::string row(" 2  SECOND    ");
  for (int j = 0; j < 30; ++j) row += "   2";
  ASSERT_EQ(lines.size(), 3u + 2 * 11u);
  EXPECT_EQ(lines[6], " " + row);
  std::string beta = " beta          ";
  // Numbers are right-aligned in four columns, so those below 10 need three blanks and the rest
  // two.
  for (int j = 1; j <= 30; ++j) beta += (j < 10 ? "   " : "  ") + std::to_string(j);
  EXPECT_EQ(lines[13], beta);
  const std::vector<std::string> second = {"",
                                           " alternative  matrix of independent variables",
                                           "",
                                           "  2  SECOND       2",
                                           "",
                                           "  1  FIRST        0",
                                           "",
                                           "",
                                           " parameter associated with each column above",
                                           "",
                                           " beta            31"};
  for (std::size_t i = 0; i < second.size(); ++i) EXPECT_EQ(lines[14 + i], second[i]) << i;
}

}  // namespace
}  // namespace choicefit
