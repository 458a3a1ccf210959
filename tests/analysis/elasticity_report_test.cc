#include "analysis/elasticity_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/small_model.h"
#include "common/block_runner.h"
#include "common/exact_constants.h"
#include "common/memory_exchange.h"
#include "common/record_share.h"
#include "common/io_error.h"
#include "analysis/captured_report.h"

namespace choicefit {
namespace {

using analysis_test::CapturedReport;
using analysis_test::Columns;
using analysis_test::MakeSmallModel;
using analysis_test::SmallModel;

const std::string kDoubleRule = " " + std::string(133, '=');
const std::string kSingleRule = " " + std::string(133, '-');

std::vector<std::string> FileLines(const std::string& name) {
  std::ifstream in(name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Two alternatives (AIR, BUS), three rows each; INCOME is a quasi dummy.
SmallModel TwoAlternativeModel(int nelast) {
  SmallModel s = MakeSmallModel(Variant::kLogit, false);
  s.model.ndv = 2;
  s.model.listed_dummies = {{5, 2}};
  s.settings.nelast = nelast;
  s.cstu[0][2] = -3.25;
  // One file per test: ctest runs the tests of this binary in parallel processes.
  s.names.elasticity_file = ::testing::TempDir() + "ElaPxUx5_" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  return s;
}

// Every row: elasticities (0.5, -0.5), changes (-2, 2), derivatives (0.0625, -0.0625).
std::vector<ProbabilityResponses> CodedResponses(std::size_t rows) {
  std::vector<ProbabilityResponses> responses(rows);
  for (ProbabilityResponses& r : responses) {
    r.elasticity = {0.5, -0.5};
    r.change = {-2.0, 2.0};
    r.derivative = {0.0625, -0.0625};
  }
  return responses;
}

const char* const kVariableNames[] = {"CONSTANT ", "COST_A   ", "INCOME   ", "CONSTANT ", "COST_B   ", "INCOME   "};

std::vector<std::string> HeadingLines(std::string_view title) {
  return {"", "", "", "", "", std::string(title), "", "   - elasticity", "",
          "   - change in p(i) relative to percent change in x(j,k)", "",
          "   - derivative of p(i) with respect to x(j,k)", "", kDoubleRule, "",
          Columns().At(2, "probability of :").At(26, "AIR       ").At(37, "BUS       "), "", kDoubleRule};
}

// Report rows of one table: the first row of each alternative carries its name cut
// to 9 characters; a later row the marker and the variable name; then the changes
// and the derivatives under d11.3.
void AppendReportRows(std::vector<std::string>& lines, const std::string& rule_after_air,
                      const std::string& rule_after_bus, bool dummy_elasticity_marker) {
  for (int r = 0; r < 6; ++r) {
    Columns row;
    if (r % 3 == 0) row.At(2, r == 0 ? "AIR      " : "BUS      ");
    const bool dummy = r % 3 == 2;
    row.At(12, dummy ? "* " : "  ").At(14, kVariableNames[r]);
    if (dummy && dummy_elasticity_marker) {
      row.At(23, " -0.100D+02 -0.100D+02");
    } else {
      row.At(23, "  0.500D+00 -0.500D+00");
    }
    lines.push_back("");
    lines.push_back(row);
    lines.push_back(Columns().At(23, " -0.200D+01  0.200D+01"));
    lines.push_back(Columns().At(23, "  0.625D-01 -0.625D-01"));
    if (r == 2 || r == 5) {
      lines.push_back("");
      lines.push_back(r == 2 ? rule_after_air : rule_after_bus);
    }
  }
}

std::vector<std::string> TableLines(std::string_view title, bool dummy_elasticity_marker) {
  std::vector<std::string> lines = {std::string(title), "- Elasticity",
                                    "- Change in P(i) relative to Percent Change in X(j,k)",
                                    "- Derivative of P(i) with respect to X(j,k)",
                                    Columns().At(28, "AIR       ").At(43, "BUS       ")};
  const char* const names[] = {"CONSTANT  ", "COST_A    ", "INCOME    ", "CONSTANT  ", "COST_B    ", "INCOME    "};
  for (int r = 0; r < 6; ++r) {
    const bool dummy = r % 3 == 2;
    Columns row;
    row.At(1, r < 3 ? "AIR       " : "BUS       ").At(11, dummy ? "* " : "  ").At(13, names[r]);
    row.At(23, dummy && dummy_elasticity_marker ? " -0.9999990D+01 -0.9999990D+01" : "  0.5000000D+00 -0.5000000D+00");
    lines.push_back(row);
    lines.push_back(Columns().At(23, " -0.2000000D+01  0.2000000D+01"));
    lines.push_back(Columns().At(23, "  0.6250000D-01 -0.6250000D-01"));
  }
  return lines;
}

TEST(ElasticityReportTest, SampleMeansTablesAndElasticityFileColumnForColumn) {
  const SmallModel s = TwoAlternativeModel(1);
  const std::vector<ElasticityRow> rows = BuildElasticityRows(s.model);
  SampleMeansElasticities means;
  means.rows = CodedResponses(rows.size());
  means.utility_index_elasticity = {9, 1.0, 2.0, 9, 3.0, 4.0};
  means.probability = {0.6, 0.4};
  CapturedReport report;
  CapturedReport table("channel 8");
  TextChannel elasticity_channel("channel 9");
  // The channel still carries the utility-index file: opening the elasticity file closes it.
  const std::string utility_index = ::testing::TempDir() + "UtilityIndex5.txt";
  elasticity_channel.OpenForWriting(utility_index);
  elasticity_channel.WriteRaw("kept\n");

  WriteSampleMeansElasticities(s.Inputs(), rows, means, report.channel(), table.channel(), elasticity_channel);
  elasticity_channel.Close();

  std::vector<std::string> expected = HeadingLines(" at the sample means of x :");
  AppendReportRows(expected, kSingleRule, kSingleRule, false);
  expected.push_back("");
  expected.push_back(Columns().At(2, "probability p(i)").At(23, "     0.6000     0.4000"));
  expected.push_back("");
  expected.push_back(kSingleRule);
  EXPECT_EQ(report.Lines(), expected);
  EXPECT_EQ(table.Lines(), TableLines("At the sample means of X", false));

  // Header records, then one record per row that is not a constant: the own
  // elasticity, the t-value of the coefficient and the utility-index elasticity.
  const std::vector<std::string> file = {
      "LOGIT     SMALL       5  2    4",
      "Number of X    2   2",
      "Alternative AIR       BUS       ",
      "Mean Proba  0.5000000D+00  0.2500000D+00",
      "AIR         COST_A        0.5000000     -3.2500000      1.0000000",
      "AIR         INCOME        0.5000000      0.0000000      2.0000000",
      "BUS         COST_B       -0.5000000      0.0000000      3.0000000",
      "BUS         INCOME       -0.5000000      0.0000000      4.0000000",
  };
  EXPECT_EQ(FileLines(s.names.elasticity_file), file);
  EXPECT_EQ(FileLines(utility_index), std::vector<std::string>{"kept"});
  std::remove(utility_index.c_str());
}

// Only the three exact spellings of a 10-character "Constant" are left out of the
// elasticity file.
TEST(ElasticityReportTest, ElasticityFileLeavesOutExactlyTheConstantNames) {
  const struct {
    const char* name;
    bool left_out;
  } cases[] = {{"Constant  ", true},  {"CONSTANT  ", true},  {"constant  ", true},
               {"Constant_ ", false}, {"CONSTANTS ", false}, {" constant ", false}};
  for (const auto& c : cases) {
    SmallModel s = TwoAlternativeModel(0);
    s.model.variable_names[0] = c.name;
    const std::vector<ElasticityRow> rows = BuildElasticityRows(s.model);
    SampleMeansElasticities means;
    means.rows = CodedResponses(rows.size());
    means.utility_index_elasticity.assign(rows.size(), 0.0);
    CapturedReport report;
    CapturedReport table("channel 8");
    TextChannel elasticity_channel("channel 9");
    WriteSampleMeansElasticities(s.Inputs(), rows, means, report.channel(), table.channel(), elasticity_channel);
    elasticity_channel.Close();
    EXPECT_EQ(FileLines(s.names.elasticity_file).size(), c.left_out ? 8u : 10u) << c.name;
  }
}

TEST(ElasticityReportTest, WeightedAggregateTablesCloseTheLastAlternativeWithTheDoubleRule) {
  const SmallModel s = TwoAlternativeModel(1);
  const std::vector<ElasticityRow> rows = BuildElasticityRows(s.model);
  AggregateElasticities aggregate;
  aggregate.rows = CodedResponses(rows.size());
  // Dummy rows without positive observations: the marker shows as -0.100D+02 and -0.9999990D+01.
  for (int r : {2, 5}) aggregate.rows[r].elasticity = {kSingleNoAggregateMarker, kSingleNoAggregateMarker};
  CapturedReport report;
  CapturedReport table("channel 8");

  WriteAggregateElasticities(s.Inputs(), rows, aggregate, report.channel(), table.channel());

  std::vector<std::string> expected = HeadingLines(" weighted aggregate :");
  AppendReportRows(expected, kSingleRule, kDoubleRule, true);
  EXPECT_EQ(report.Lines(), expected);
  EXPECT_EQ(table.Lines(), TableLines("Weighted Aggregate", true));
}

// NELAST other than 1: nothing on the report, the table and the elasticity file in full.
TEST(ElasticityReportTest, NelastOtherThanOneKeepsTheReportClean) {
  for (int nelast : {0, 2}) {
    const SmallModel s = TwoAlternativeModel(nelast);
    const std::vector<ElasticityRow> rows = BuildElasticityRows(s.model);
    SampleMeansElasticities means;
    means.rows = CodedResponses(rows.size());
    means.utility_index_elasticity.assign(rows.size(), 0.0);
    AggregateElasticities aggregate;
    aggregate.rows = CodedResponses(rows.size());
    CapturedReport report;
    CapturedReport table("channel 8");
    TextChannel elasticity_channel("channel 9");
    WriteSampleMeansElasticities(s.Inputs(), rows, means, report.channel(), table.channel(), elasticity_channel);
    WriteAggregateElasticities(s.Inputs(), rows, aggregate, report.channel(), table.channel());
    elasticity_channel.Close();
    EXPECT_TRUE(report.Lines().empty()) << nelast;
    EXPECT_EQ(table.Lines().size(), 2 * (5 + 18u)) << nelast;
    EXPECT_EQ(FileLines(s.names.elasticity_file).size(), 8u) << nelast;
  }
}

// The whole step over scratch channels: the aggregate pass reads the estimation
// records only and leaves channel 1 at the first prediction record.
TEST(ElasticityReportTest, RunReadsTheEstimationRecordsAndStopsBeforeThePredictionSample) {
  SmallModel s = TwoAlternativeModel(0);
  s.stats.nobs = 2;
  ScratchFile raw_channel(1);
  ScratchFile probability_channel(3);
  const std::vector<std::vector<double>> raw = {
      analysis_test::RawRecord(30, 20, 15, 40, 1, 2.0, {1, 0, 0}),
      analysis_test::RawRecord(25, 22, 18, 55, 0, 1.0, {0, 1, 0}),
      analysis_test::RawRecord(99, 99, 99, 99, 0, 1.0, {0, 0, 0}),  // prediction sample
  };
  for (const auto& record : raw) raw_channel.Write(record);
  const std::vector<std::vector<double>> probabilities = {{0.7, 0.3, 1.0, 2.0, 3.0, 1, 0},
                                                          {0.4, 0.6, 1.0, 2.0, 3.0, 0, 1}};
  for (const auto& record : probabilities) probability_channel.Write(record);
  CapturedReport report;
  CapturedReport table("channel 8");
  TextChannel elasticity_channel("channel 9");
  PredictionSuccessTable success(2);

  const ElasticityResults results = RunElasticities(s.Inputs(), raw_channel, probability_channel, success,
                                                    report.channel(), table.channel(), elasticity_channel);
  elasticity_channel.Close();
  EXPECT_EQ(results.rows.size(), 6u);
  EXPECT_DOUBLE_EQ(results.aggregate.total_weight, 3.0);
  EXPECT_DOUBLE_EQ(results.aggregate.weighted_probability[0], 2.0 * 0.7 + 0.4);
  EXPECT_DOUBLE_EQ(success.cells[0][0], 2.0 * 0.7);
  EXPECT_DOUBLE_EQ(success.cells[2][2], 3.0);
  std::vector<double> next(raw[2].size());
  ASSERT_TRUE(raw_channel.Read(next));
  EXPECT_EQ(next, raw[2]);

  // Too few probability records: an error naming the channel.
  s.stats.nobs = 3;
  TextChannel second_file("channel 9");
  try {
    RunElasticities(s.Inputs(), raw_channel, probability_channel, success, report.channel(), table.channel(),
                    second_file);
    FAIL() << "expected an error";
  } catch (const IoError& error) {
    EXPECT_EQ(error.place().channel, "channel 3");
    EXPECT_EQ(error.detail(), "the scratch file ended after 2 of 3 records");
  }
  second_file.Close();
}

// What a run of the elasticity step leaves, to compare bit for bit.
struct ElasticityOutcome {
  std::vector<std::string> report;
  std::vector<std::string> table;
  AggregateElasticities aggregate;
  PredictionSuccessCells success{};
  std::string error;
};

bool SameBits(const ElasticityOutcome& a, const ElasticityOutcome& b) {
  const auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  if (a.aggregate.rows.size() != b.aggregate.rows.size()) return false;
  for (std::size_t r = 0; r < a.aggregate.rows.size(); ++r) {
    if (!same(a.aggregate.rows[r], b.aggregate.rows[r]) ||
        !same(a.aggregate.dummy_weight[r], b.aggregate.dummy_weight[r])) {
      return false;
    }
  }
  return same(a.aggregate.total_weight, b.aggregate.total_weight) &&
         same(a.aggregate.weighted_probability, b.aggregate.weighted_probability) && same(a.success, b.success);
}

// The aggregate pass shared by processes (threads here, over an exchange in memory),
// the ranks but 0 holding the records of their own blocks alone: rank 0's figures,
// report and tables are one process's, for any number of ranks and threads; and a
// probability record missing from the blocks of several ranks ends every rank with
// the error of one process, the earliest missing record's.
TEST(ElasticityReportTest, RanksSharingTheAggregatePassGiveRankZeroTheFiguresOfOneProcess) {
  SmallModel s = TwoAlternativeModel(1);
  const int nobs = 3 * kObservationsPerBlock + 123;  // 4 blocks
  s.stats.nobs = nobs;
  const auto raw_record = [](int t) {
    return analysis_test::RawRecord(10 + t % 37, 12 + t % 29, 5, 20 + t % 53, t % 2, 1 + (t % 5) * 0.25,
                                    {t % 3 == 0 ? 1.0 : 0.0, t % 3 == 0 ? 0.0 : 1.0, 0});
  };
  const auto probability_record = [](int t) {
    const double p = 0.2 + 0.6 * ((t * 7) % 100) / 100.0;
    return std::vector<double>{p, 1 - p, 1.0, 2.0, 3.0, t % 3 == 0 ? 1.0 : 0.0, t % 3 == 0 ? 0.0 : 1.0};
  };
  // One rank's step (rank 0, or alone when `runner` is null), over the first
  // `probabilities` probability records.
  const auto run = [&](BlockRunner* runner, int probabilities, ElasticityOutcome& out) {
    ScratchFile raw_channel(1);
    ScratchFile probability_channel(3);
    BlockExchange* ranks = runner != nullptr ? runner->sharing_processes() : nullptr;
    // Every rank keeps its blocks' records of channel 1, and rank 0 the prediction
    // sample's after them; rank 0 writes every probability record, the others those
    // of their blocks.
    if (ranks != nullptr) {
      raw_channel.HoldShare(RecordShare{ranks->ranks(), ranks->rank(), ranks->rank() == 0});
      if (ranks->rank() != 0) probability_channel.HoldShare(RecordShare{ranks->ranks(), ranks->rank(), false});
    }
    for (int t = 0; t < nobs; ++t) {
      if (raw_channel.share().Keeps(t)) raw_channel.Write(raw_record(t));
      if (t < probabilities && probability_channel.share().Keeps(t)) probability_channel.Write(probability_record(t));
    }
    if (raw_channel.share().predictions) raw_channel.Write(raw_record(nobs + 1000));
    CapturedReport report;
    CapturedReport table("channel 8");
    TextChannel elasticity_channel("channel 9");
    PredictionSuccessTable success(2);
    try {
      if (ranks != nullptr && ranks->rank() != 0) {
        FollowAggregateElasticities(s.Inputs(), raw_channel, probability_channel, *runner);
      } else {
        out.aggregate = RunElasticities(s.Inputs(), raw_channel, probability_channel, success, report.channel(),
                                        table.channel(), elasticity_channel, runner, true)
                            .aggregate;
      }
      // Channel 1 is left at the prediction sample.
      std::vector<double> next(raw_record(0).size());
      if (raw_channel.share().predictions && out.error.empty()) {
        EXPECT_TRUE(raw_channel.Read(next));
        EXPECT_EQ(next, raw_record(nobs + 1000));
      }
    } catch (const IoError& error) {
      out.error = error.place().channel + ": " + error.detail();
    }
    elasticity_channel.Close();
    out.report = report.Lines();
    out.table = table.Lines();
    out.success = success.cells;
  };
  for (const int probabilities : {nobs, 2 * kObservationsPerBlock + 5}) {
    ElasticityOutcome alone;
    run(nullptr, probabilities, alone);
    EXPECT_EQ(alone.error == "", probabilities == nobs) << alone.error;
    for (const int ranks : {2, 3}) {
      for (const int threads : {1, 2}) {
        SCOPED_TRACE(std::to_string(ranks) + " ranks of " + std::to_string(threads) + " threads, " +
                     std::to_string(probabilities) + " probability records");
        std::vector<ElasticityOutcome> outcomes(static_cast<std::size_t>(ranks));
        ::choicefit::testing::RunOnRanks(
            ranks, threads,
            [&](int rank, BlockRunner& runner) { run(&runner, probabilities, outcomes[static_cast<std::size_t>(rank)]); },
            true);
        for (const ElasticityOutcome& o : outcomes) EXPECT_EQ(o.error, alone.error);
        if (!alone.error.empty()) continue;
        EXPECT_TRUE(SameBits(outcomes[0], alone));
        EXPECT_EQ(outcomes[0].report, alone.report);
        EXPECT_EQ(outcomes[0].table, alone.table);
      }
    }
  }
}

}  // namespace
}  // namespace choicefit
