#include "analysis/choice_correlations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "common/block_runner.h"
#include "common/memory_exchange.h"
#include "common/run_settings.h"
#include "common/record_share.h"
#include "common/scratch_file.h"
#include "common/text_channel.h"
#include "model/box_cox_transform.h"
#include "model/choice_deck_fixture.h"

namespace choicefit {
namespace {

using testing::CapturedChannel;
using testing::ChoiceDeck;
using testing::Observation;
using testing::Pearson;

// Variables 1 one, 2 cost, 3 time, 4 tiny, 5 mixed. Columns:
//   a: one, cost, time, tiny, mixed
//   b: one, cost, time, -, cost (cost enters twice)
//   c: cost only (fewer than two columns: never correlated)
// Lambda group 1 (lambda 0.5) on columns 2 and 5, group 2 (lambda 0, the
// logarithm) on column 3; columns 0, 1 and 4 are not transformed.
// "tiny" varies by 1e-7 only: its variance passes 1e-30 but not 1e-10.
// "mixed" has non-positive values, which transform to 0.
ChoiceDeck LambdaDeck(int nobs, unsigned seed) {
  ChoiceDeck deck({"one", "cost", "time", "tiny", "mixed"}, {"a", "b", "c"},
                  {{1, 0, 2, 3, 4, 5}, {0, 1, 2, 3, 0, 2}, {0, 0, 0, 0, 0, 2}});
  deck.model.nlam = 2;
  deck.model.lambda_group = {0, 0, 1, 2, 0, 1};
  deck.model.lambda_type = {1, 0};
  deck.model.lambda_value = {0.5, 0.0};
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int t = 0; t < nobs; ++t) {
    const double cost = 0.5 + 20 * uniform(generator) * uniform(generator);
    const double time = 1 + 50 * uniform(generator);
    const double tiny = 1 + 1e-7 * uniform(generator);
    const double mixed = -1 + 4 * uniform(generator);
    const bool c_available = uniform(generator) > 0.3;
    const double va = 1 - 0.2 * cost - 0.02 * time + 0.3 * mixed;
    const double vb = 0.5 - 0.3 * std::sqrt(cost) - 0.5 * std::log(time);
    const double ea = std::exp(va), eb = std::exp(vb), ec = c_available ? 0.4 : 0.0;
    const double u = uniform(generator) * (ea + eb + ec);
    const int chosen = u < ea ? 0 : (u < ea + eb ? 1 : 2);
    Observation o{1, cost, time, tiny, mixed};
    for (int k = 0; k < 3; ++k) o.push_back(k == chosen ? 1.0 : 0.0);
    if (!c_available) o.back() = -1;
    deck.observations.push_back(o);
  }
  deck.ComputeStatistics();
  return deck;
}

double Transform(const ChoiceDeck& deck, int j, double x) {
  const int group = deck.model.lambda_group[j];
  return group == 0 ? x : BoxCoxValue(x, deck.model.lambda_value[group - 1]);
}

// Xm as the final evaluation accumulates it: X / AvailabilityCount added per
// available observation, X in the given units.
AltColumnTable<double> FinalEntryMeans(const ChoiceDeck& deck, const std::array<double, kMaxColumns>& units) {
  AltColumnTable<double> xm{};
  for (const Observation& o : deck.observations) {
    for (int k = 0; k < deck.model.ndv; ++k) {
      if (deck.Choice(o, k) < 0) continue;
      for (int j = 0; j < deck.model.niv; ++j) {
        if (deck.model.variable[k][j] == 0) continue;
        xm[k][j] += Transform(deck, j, deck.Value(o, k, j) * units[j]) / deck.stats.availability_count[k];
      }
    }
  }
  return xm;
}

struct ClosingRun {
  AltColumnTable<double> rho{};
  AltColumnTable<double> rho_bc{};
  std::vector<std::string> report_lines;
  std::vector<std::string> table_lines;
  bool table_open_after = true;
};

ClosingRun RunClosingStep(const ChoiceDeck& deck, const RunSettings& settings, const AltColumnTable<double>& xm) {
  ScratchFile channel1(1);
  deck.WriteRecords(channel1);
  ClosingRun run;
  CapturedChannel first_entry_report;
  RunOriginalCorrelationPass(deck.model, deck.stats, settings, channel1, first_entry_report.channel(), run.rho);

  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("choice_correlations_" + std::to_string(::getpid()) + ".tab");
  CapturedChannel report;
  {
    TextChannel table("channel 8");
    table.OpenForWriting(path.string());
    ReportChoiceCorrelations(deck.model, deck.stats, settings, xm, run.rho, channel1, report.channel(), table,
                             run.rho_bc);
    run.table_open_after = table.is_open();
  }
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) run.table_lines.push_back(line);
  std::filesystem::remove(path);
  run.report_lines = report.ContentLines();
  return run;
}

struct Row {
  std::string alternative, variable;
  double rho, rho_bc;
};

Row ParseRow(const std::string& line) {
  auto number = [&](std::size_t at) {
    std::string field = line.substr(at, 15);
    for (char& c : field) {
      if (c == 'D') c = 'E';
    }
    return std::stod(field);
  };
  return {line.substr(0, 10), line.substr(12, 10), number(22), number(37)};
}

// Half a unit in the seventh significant digit of d15.7 (0.ddddddd times a power of ten).
double HalfLastDigit(double value) {
  if (value == 0) return 0;
  return 0.5e-7 * std::pow(10.0, std::floor(std::log10(std::fabs(value))) + 1) * (1 + 1e-9);
}

const std::string kBlockHeading = "Correlation             (Y , orig. X)  (Y , B.C. X)";

TEST(ChoiceCorrelationBlockTest, WithoutLambdasBothNumbersAreEqual) {
  ChoiceDeck deck = LambdaDeck(120, 4);
  deck.model.nlam = 0;
  deck.model.lambda_group.fill(0);
  RunSettings settings;
  settings.nlam = 0;
  settings.ncor = 1;
  const ClosingRun run = RunClosingStep(deck, settings, AltColumnTable<double>{});
  EXPECT_EQ(run.rho_bc, run.rho);
  EXPECT_TRUE(run.report_lines.empty());  // no transformed pass
  EXPECT_FALSE(run.table_open_after);
  ASSERT_EQ(run.table_lines.size(), 1u + 5 + 4 + 1);
  EXPECT_EQ(run.table_lines[0], kBlockHeading);
  EXPECT_EQ(run.table_lines[0].find("(Y , orig. X)"), 24u);
  EXPECT_EQ(run.table_lines[0].find("(Y , B.C. X)"), 39u);
  for (std::size_t i = 1; i < run.table_lines.size(); ++i) {
    const std::string& line = run.table_lines[i];
    ASSERT_EQ(line.size(), 52u) << line;
    EXPECT_EQ(line.substr(10, 2), "  ");
    EXPECT_EQ(line.substr(22, 15), line.substr(37, 15)) << line;
  }
}

TEST(ChoiceCorrelationBlockTest, RowsFollowAlternativesAndColumnsWithExactFields) {
  ChoiceDeck deck({"x"}, {"solo"}, {{1}});
  AltColumnTable<double> rho{}, rho_bc{};
  rho[0][0] = 0.5;
  rho_bc[0][0] = -0.001;
  CapturedChannel table("channel 8");
  WriteChoiceCorrelationBlock(deck.model, rho, rho_bc, table.channel());
  const std::vector<std::string> expected{kBlockHeading, "solo        x           0.5000000D+00 -0.1000000D-02"};
  EXPECT_EQ(table.ContentLines(), expected);
}

// Rows of the LambdaDeck block in order, with which numbers must be 0.
struct ExpectedRow {
  int k, j;
  const char* alternative;
  const char* variable;
  bool rho_zero, rho_bc_zero;
};
const ExpectedRow kLambdaRows[] = {
    {0, 0, "a         ", "one       ", true, true},     // constant
    {0, 2, "a         ", "cost      ", false, false},
    {0, 3, "a         ", "time      ", false, false},
    {0, 4, "a         ", "tiny      ", false, true},     // variance below 1e-10 only
    {0, 5, "a         ", "mixed     ", false, false},
    {1, 1, "b         ", "one       ", true, true},
    {1, 2, "b         ", "cost      ", false, false},
    {1, 3, "b         ", "time      ", false, false},
    {1, 5, "b         ", "cost      ", false, false},  // the same variable again
    {2, 5, "c         ", "cost      ", true, true},     // fewer than two columns
};

TEST(ChoiceCorrelationBlockTest, TransformedCorrelationsMatchPearsonOnTransformedValues) {
  // NSCALE 0 and 1: the final entry works on unscaled values. NSCALE 2: on values
  // times the scale factors, and Xm with them; the pass must transform the values
  // in those units, or every deviation from Xm would carry an offset.
  for (int nscale : {0, 1, 2}) {
    ChoiceDeck deck = LambdaDeck(400, 9);
    std::array<double, kMaxColumns> units;
    units.fill(1.0);
    if (nscale != 0) {
      deck.stats.scale_factor = {1, 1, 0.1, 0.01, 1, 0.1};
      if (nscale == 2) units = deck.stats.scale_factor;
    }
    RunSettings settings;
    settings.nlam = 2;
    settings.ncor = 0;
    settings.nscale = nscale;
    const ClosingRun run = RunClosingStep(deck, settings, FinalEntryMeans(deck, units));
    ASSERT_EQ(run.table_lines.size(), 11u);
    EXPECT_EQ(run.table_lines[0], kBlockHeading);
    for (std::size_t r = 0; r < 10; ++r) {
      const ExpectedRow& e = kLambdaRows[r];
      const Row row = ParseRow(run.table_lines[r + 1]);
      EXPECT_EQ(row.alternative, e.alternative);
      EXPECT_EQ(row.variable, e.variable);
      const double rho = e.rho_zero ? 0.0 : Pearson(deck, e.k, e.j);
      const double rho_bc = e.rho_bc_zero ? 0.0 : Pearson(deck, e.k, e.j, [&](double x) {
        return Transform(deck, e.j, x * units[e.j]);
      });
      EXPECT_NEAR(run.rho[e.k][e.j], rho, 1e-12) << "row " << r;
      EXPECT_NEAR(run.rho_bc[e.k][e.j], rho_bc, 1e-12) << "row " << r << " nscale " << nscale;
      EXPECT_NEAR(row.rho, rho, HalfLastDigit(rho)) << run.table_lines[r + 1];
      EXPECT_NEAR(row.rho_bc, rho_bc, HalfLastDigit(rho_bc)) << run.table_lines[r + 1];
      const int group = deck.model.lambda_group[e.j];
      if (group > 0 && !e.rho_bc_zero) {
        EXPECT_GT(std::fabs(rho_bc - rho), 1e-4) << "row " << r;
      }
    }
  }
}

TEST(ChoiceCorrelationBlockTest, TransformedPassPrintsItsReportsWhenAsked) {
  const ChoiceDeck deck = LambdaDeck(100, 21);
  std::array<double, kMaxColumns> units;
  units.fill(1.0);
  RunSettings settings;
  settings.nlam = 2;
  settings.ncor = 1;
  const ClosingRun run = RunClosingStep(deck, settings, FinalEntryMeans(deck, units));
  const auto& lines = run.report_lines;
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[0], " correlation matrix (transformed variables) - alternative  1 : a");
  EXPECT_EQ(lines[1], " " + std::string(42, '='));
  int headings = 0;
  std::vector<std::string> flagged;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    headings += lines[i].rfind(" correlation matrix (transformed variables) - alternative", 0) == 0;
    if (lines[i].rfind(" WARNING: There is an exact linear combination", 0) == 0 && i + 2 < lines.size()) {
      flagged.push_back(lines[i + 2]);
    }
  }
  EXPECT_EQ(headings, 2);  // a and b; c has one column
  // a: "tiny" is 1 up to 1e-7, indistinguishable from the constant in the raw
  // cross-products; b: cost enters twice.
  EXPECT_EQ(flagged, (std::vector<std::string>{"one       tiny", "cost      cost"}));
  EXPECT_EQ(run.table_lines.size(), 11u);
}

// Ranks sharing the transformed pass (played by threads with an exchange over memory):
// rank 0 has Xm and the estimated lambdas, the others follow with a model whose lambdas
// and scale factors are stale, and rank 0 still ends with one process's figures, report
// and kept diagnostics, bit for bit.
TEST(ChoiceCorrelationBlockTest, RanksSharingTheTransformedPassGiveRankZeroTheFiguresOfOneProcess) {
  ChoiceDeck deck = LambdaDeck(3 * kObservationsPerBlock + 100, 5);  // 4 blocks
  deck.stats.scale_factor = {1, 1, 0.1, 0.01, 1, 0.1};
  const AltColumnTable<double> xm = FinalEntryMeans(deck, deck.stats.scale_factor);  // NSCALE 2: scaled units
  RunSettings settings;
  settings.nlam = 2;
  settings.ncor = 1;
  settings.nscale = 2;
  ChoiceDeck stale = deck;
  stale.model.lambda_value = {0.9, 0.7};
  stale.stats.scale_factor = {1, 1, 1, 1, 1, 1};

  struct Outcome {
    AltColumnTable<double> rho_bc{};
    std::vector<std::string> report;
    std::vector<CollinearityDiagnostics> kept;
    int exchanges = 0;
  };
  const auto closing = [&](const ChoiceDeck& d, BlockRunner* runner, bool shared, bool follow, Outcome& out) {
    ScratchFile channel1(1);
    // Each rank keeps the records of its blocks alone, as in a run.
    if (shared) channel1.HoldShare(RecordShare{runner->exchange()->ranks(), runner->exchange()->rank(), false});
    d.WriteRecords(channel1);
    AltColumnTable<double> rho{};
    CapturedChannel first_entry;
    RunOriginalCorrelationPass(d.model, d.stats, settings, channel1, first_entry.channel(), rho, nullptr, runner);
    CapturedChannel report;
    if (follow) {
      FollowTransformedChoiceCorrelations(d.model, d.stats, settings, channel1, report.channel(), *runner);
    } else {
      ComputeTransformedChoiceCorrelations(d.model, d.stats, settings, xm, rho, channel1, report.channel(),
                                           out.rho_bc, &out.kept, runner, shared);
    }
    out.report = report.ContentLines();
  };
  Outcome alone;
  closing(deck, nullptr, false, false, alone);
  ASSERT_EQ(alone.kept.size(), 2u);

  for (const int ranks : {2, 3}) {
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(std::to_string(ranks) + " ranks of " + std::to_string(threads) + " threads");
      ::choicefit::testing::SharedTable table(ranks);
      std::vector<Outcome> outcomes(static_cast<std::size_t>(ranks));
      {
        std::vector<std::jthread> processes;
        for (int rank = 0; rank < ranks; ++rank) {
          processes.emplace_back([&, rank] {
            ::choicefit::testing::MemoryExchange exchange(rank, ranks, table);
            BlockRunner runner(threads);
            runner.ShareBlocksWith(&exchange);
            Outcome& out = outcomes[static_cast<std::size_t>(rank)];
            closing(rank == 0 ? deck : stale, &runner, true, rank != 0, out);
            out.exchanges = exchange.exchanges;
          });
        }
      }
      const Outcome& zero = outcomes[0];
      // The wave's width, the original pass, the transformed pass's inputs, the transformed pass.
      for (const Outcome& o : outcomes) EXPECT_EQ(o.exchanges, 4);
      for (int k = 0; k < deck.model.ndv; ++k) {
        for (int j = 0; j < deck.model.niv; ++j) EXPECT_EQ(zero.rho_bc[k][j], alone.rho_bc[k][j]) << k << " " << j;
      }
      EXPECT_EQ(zero.report, alone.report);
      ASSERT_EQ(zero.kept.size(), alone.kept.size());
      for (std::size_t i = 0; i < alone.kept.size(); ++i) {
        EXPECT_EQ(zero.kept[i].correlation, alone.kept[i].correlation);
        EXPECT_EQ(zero.kept[i].eigenvalue, alone.kept[i].eigenvalue);
        EXPECT_EQ(zero.kept[i].proportion, alone.kept[i].proportion);
      }
    }
  }
}

}  // namespace
}  // namespace choicefit
