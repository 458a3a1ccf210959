/*
 * Feeds a few hand-worked observations one at a time through FinalEntryOutputs and checks what it
 * leaves behind: running totals, column means, channel 3 records, utility index lines, and the
 * residual listing with its plots. Feed calls Begin, then Observe with observation numbers from 1,
 * then DrawResidualPlot, and gathers captured text, totals and reread records into one Outputs
 * value. The tests compare that value with numbers worked out from SmallDeck and
 * ThreeObservations, so those two must stay in step. The predicted and observed alternative
 * functions are checked apart, on a table of small cases.
 */
#include "likelihood/final_entry_outputs.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/scratch_file.h"
#include "model/scratch_records.h"
#include "results/captured_channel.h"

namespace choicefit {
namespace {

using testing::CapturedChannel;

// The residual is d - p only where d is not negative; an unavailable alternative (d = -1) gets 0,
// so it cannot add to the squared sum. Both vectors are indexed by the length of d, so p must be
// at least as long.
ObservationArrays Observation(std::vector<double> d, std::vector<double> p) {
  ObservationArrays obs;
  for (std::size_t k = 0; k < d.size(); ++k) {
    obs.d[k] = d[k];
    obs.p[k] = p[k];
    obs.r[k] = d[k] >= 0 ? d[k] - p[k] : 0.0;
  }
  return obs;
}

TEST(PredictionTallyTest, LargestProbabilityWinsAndTheLaterOneOnTies) {
  struct Case {
    std::vector<double> d, p;
    int predicted, observed;
  };
  // Alternatives are indexed from 0 and -1 means none. In the last row a NaN comes first, and it
  // must neither win nor hide the later values: 0.3 at index 2 is expected.
  const Case cases[] = {
      {{1, 0, 0}, {0.6, 0.3, 0.1}, 0, 0},
      {{0, 0, 1}, {0.4, 0.2, 0.4}, 2, 2},    // tie: the later alternative
      {{1, 0, -1}, {0.4, 0.2, 0.0}, 0, 0},   // unavailable third ignored
      {{0, 1, -1}, {0.5, 0.5, 0.0}, 1, 1},   // tie between the available ones
      {{-1, -1, -1}, {0, 0, 0}, -1, -1},      // nothing available
      {{0, 0, 0}, {0.0, 0.0, 0.0}, 2, -1},    // no choice: not counted
      {{1, 0, 1}, {0.2, 0.5, 0.3}, 1, 2},     // two ones: the last is the observed
      {{1, 0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0.2, 0.3}, 2, 0},
  };
  for (const Case& c : cases) {
    const ObservationArrays obs = Observation(c.d, c.p);
    EXPECT_EQ(PredictedAlternative(obs, 3), c.predicted) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    EXPECT_EQ(ObservedAlternative(obs, 3), c.observed) << c.d[0] << " " << c.d[1] << " " << c.d[2];
  }
}

// Two alternatives, two columns: column 1 the constant of car, column 2 a generic
// time with its own variable in each alternative.
struct Deck {
  ModelStructure structure;
  ColumnStatistics statistics;
  RunSettings settings;
  VariantNames names;
};

// variable[1][0] is not set here, which is what keeps column 1 out of the bus utility. The names
// are padded to ten characters, and the listing heading is compared with that padding.
Deck SmallDeck(int nres) {
  Deck d;
  ModelStructure& s = d.structure;
  s.nopt = 1;
  s.ndv = 2;
  s.niv = 2;
  s.ngv = 1;
  s.alternative_code = {1, 2};
  s.alternative_names = {"car       ", "bus       "};
  s.variable[0][0] = 1;
  s.variable[0][1] = 2;
  s.variable[1][1] = 3;
  d.statistics.nobs = 3;
  // Car is offered in all three observations and bus in the first two, so these counts must change
  // together with ThreeObservations.
  d.statistics.availability_count = {3, 2};
  d.settings.nres = nres;
  d.settings.namevt = "TEST";
  d.settings.numvt = 7;
  d.names.long_name = "LOGIT            ";
  return d;
}

struct Input {
  ObservationArrays obs;
  std::array<double, 4> columns;  // X(k, j) at [j * ndv + k]
};

std::vector<Input> ThreeObservations() {
  std::vector<Input> in(3);
  in[0].obs = Observation({1, 0}, {0.75, 0.25});
  // s is the sum of the available e, and p follows from it: 3 / 4 = 0.75 and 1 / 4 = 0.25.
  in[0].obs.e = {3.0, 1.0};
  in[0].obs.s = 4.0;
  in[0].columns = {1.0, 0.0, 10.0, 20.0};
  in[1].obs = Observation({0, 1}, {0.5, 0.5});
  in[1].obs.e = {1.0, 1.0};
  in[1].obs.s = 2.0;
  in[1].columns = {1.0, 0.0, 30.0, 40.0};
  in[2].obs = Observation({1, -1}, {1.0, 0.0});
  // The 99 belongs to the unavailable bus and is not part of s = 5, yet the channel 3 record is
  // expected to carry it unchanged.
  in[2].obs.e = {5.0, 99.0};
  in[2].obs.s = 5.0;
  in[2].columns = {1.0, 0.0, 50.0, 0.0};
  return in;
}

struct Outputs {
  std::vector<std::string> report;
  std::vector<std::string> utility_index;
  std::vector<std::vector<double>> channel3;
  double ssr = 0;
  int correct = 0;
  AltColumnTable<double> means{};
};

// Runs the whole sequence once; as_table chooses between the two forms of Observe, with the same
// values in both. The text is collected only after the plots are drawn, so the report holds
// listing and plots together.
Outputs Feed(const Deck& d, bool as_table = false) {
  CapturedChannel report;
  CapturedChannel utility_index("channel 9");
  ScratchFile channel3(3);
  FinalEntryOutputs outputs(d.structure, d.statistics, d.settings, d.names, report.channel(),
                            utility_index.channel(), channel3);
  outputs.Begin();
  const std::vector<Input> in = ThreeObservations();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (as_table) {
      // Turns the flat layout [j * ndv + k] into table[k][j]: the bus time of observation 1, k = 1
      // and j = 1, comes from columns[3] = 20.
      AltColumnTable<double> table{};
      for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j) table[k][j] = in[i].columns[static_cast<std::size_t>(j * 2 + k)];
      outputs.Observe(static_cast<int>(i) + 1, in[i].obs, table);
    } else {
      outputs.Observe(static_cast<int>(i) + 1, in[i].obs, in[i].columns);
    }
  }
  outputs.DrawResidualPlot();
  Outputs o;
  o.report = report.Lines();
  o.utility_index = utility_index.Lines();
  o.ssr = outputs.ssr();
  o.correct = outputs.correct_count();
  o.means = outputs.column_means();
  channel3.Rewind();
  // For two alternatives a record has seven values: two p, two e, s, then two d. Reading begins
  // only after the rewind, as the channel was just written.
  std::vector<double> record(ProbabilityRecordShape{2}.length());
  while (channel3.Read(record)) o.channel3.push_back(record);
  return o;
}

TEST(FinalEntryOutputsTest, TotalsRecordsAndUtilityIndex) {
  const Outputs o = Feed(SmallDeck(0));
  // r² sums: (0.25² + 0.25²) + (0.5² + 0.5²) + 0 = 0.625; the unavailable bus adds nothing.
  EXPECT_DOUBLE_EQ(o.ssr, 0.625);
  // Observation 1 right, 2 a tie won by bus (chosen: right), 3 right.
  EXPECT_EQ(o.correct, 3);
  EXPECT_DOUBLE_EQ(o.means[0][0], 1.0);
  EXPECT_DOUBLE_EQ(o.means[0][1], (10.0 + 30.0 + 50.0) / 3.0);
  EXPECT_DOUBLE_EQ(o.means[1][1], (20.0 + 40.0) / 2.0);
  EXPECT_EQ(o.means[1][0], 0.0);  // column 1 does not enter bus

  const std::vector<std::vector<double>> records = {
      {0.75, 0.25, 3.0, 1.0, 4.0, 1, 0},
      {0.5, 0.5, 1.0, 1.0, 2.0, 0, 1},
      {1.0, 0.0, 5.0, 99.0, 5.0, 1, -1},
  };
  EXPECT_EQ(o.channel3, records);

  // Below the two heading lines stands one line per observation with its s: 4, 2 and 5.
  const std::vector<std::string> utility_index = {
      "LOGIT                  TEST  7",
      "  Utility Index",
      "  0.4000000D+01",
      "  0.2000000D+01",
      "  0.5000000D+01",
  };
  EXPECT_EQ(o.utility_index, utility_index);
  EXPECT_TRUE(o.report.empty());  // NRES = 0: no listing, no plot
}

// The comparisons are exact, doubles included. NRES is 1 so that the compared reports contain a
// listing and not just empty text.
TEST(FinalEntryOutputsTest, ColumnTableFormGivesTheSameOutputs) {
  const Outputs a = Feed(SmallDeck(1));
  const Outputs b = Feed(SmallDeck(1), true);
  EXPECT_EQ(a.means, b.means);
  EXPECT_EQ(a.report, b.report);
  EXPECT_EQ(a.utility_index, b.utility_index);
  EXPECT_EQ(a.channel3, b.channel3);
  EXPECT_EQ(a.correct, b.correct);
  EXPECT_EQ(a.ssr, b.ssr);
}

TEST(FinalEntryOutputsTest, ListingForTheFirstNresObservationsThenThePlots) {
  const Outputs o = Feed(SmallDeck(2));
  const std::vector<std::string> listing = {
      "",
      "",
      "",
      "",
      " first     2 residuals listed",
      "",
      std::string(19, ' ') + "car       bus       ",  // the names as read, 10 characters
      "",
      "     1  obs.d(i)   1.00000   0.00000",
      "        est.p(i)   0.75000   0.25000",
      "        residual   0.25000  -0.25000",
      "",
      "     2  obs.d(i)   0.00000   1.00000",
      "        est.p(i)   0.50000   0.50000",
      "        residual  -0.50000   0.50000",
  };
  // Stops the test before the slice below could run past the end of a report that is too short.
  ASSERT_GT(o.report.size(), listing.size());
  EXPECT_EQ(std::vector<std::string>(o.report.begin(), o.report.begin() + static_cast<std::ptrdiff_t>(listing.size())),
            listing);
  // Two plots of 9 heading + 1 rule + 41 + 1 rule + 2 scale + 2 title lines follow the listing.
  EXPECT_EQ(o.report.size(), listing.size() + 2 * 56);
  EXPECT_EQ(o.report[listing.size() + 4], std::string(23, ' ') + "Alternative : car     ");
  // Same totals with the listing on.
  EXPECT_DOUBLE_EQ(o.ssr, 0.625);
  EXPECT_EQ(o.correct, 3);
}

TEST(FinalEntryOutputsTest, UnavailableAlternativeShowsItsCodeInTheListing) {
  const Outputs o = Feed(SmallDeck(5));  // more than nobs: every observation listed
  const std::vector<std::string> third = {
      "",
      "     3  obs.d(i)   1.00000  -1.00000",
      "        est.p(i)   1.00000   0.00000",
      "        residual   0.00000   0.00000",
  };
  ASSERT_GT(o.report.size(), 19u);
  EXPECT_EQ(std::vector<std::string>(o.report.begin() + 15, o.report.begin() + 19), third);
  EXPECT_EQ(o.report[4], " first     5 residuals listed");
}

// Two alternatives times two columns need four values; a span of three must throw rather than be
// read past its end.
TEST(FinalEntryOutputsTest, ShortColumnSpanIsRefused) {
  const Deck d = SmallDeck(0);
  CapturedChannel report;
  CapturedChannel utility_index("channel 9");
  ScratchFile channel3(3);
  FinalEntryOutputs outputs(d.structure, d.statistics, d.settings, d.names, report.channel(),
                            utility_index.channel(), channel3);
  outputs.Begin();
  const std::array<double, 3> columns{};
  EXPECT_THROW(outputs.Observe(1, ThreeObservations()[0].obs, columns), std::length_error);
}

}  // namespace
}  // namespace choicefit
