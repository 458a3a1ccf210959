// The block sums of the correlation passes: blocks added in block order against one
// running sum over the file, and the same bits whatever the number of threads or of
// processes sharing the pass (played here by threads with an exchange over memory).
#include "model/correlation_sums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/block_runner.h"
#include "common/memory_exchange.h"
#include "common/io_error.h"
#include "common/record_share.h"
#include "common/scratch_file.h"
#include "model/choice_deck_fixture.h"
#include "model/correlation_diagnostics.h"

namespace choicefit {
namespace {

using testing::ChoiceDeck;
using testing::Observation;

// Variables: 1 one, 2 cost, 3 time, 4 size (0 for a fifth of the observations).
// a: one, cost, time, size; b: cost, time, size; c: time only (not summed).
// b is missing from one choice set in four, and from every choice set of the first
// `b_missing_before` observations.
ChoiceDeck RandomDeck(int nobs, unsigned seed, int b_missing_before = 0) {
  ChoiceDeck deck({"one", "cost", "time", "size"}, {"a", "b", "c"}, {{1, 2, 3, 4}, {0, 2, 3, 4}, {0, 0, 3, 0}});
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int t = 0; t < nobs; ++t) {
    const double cost = 1 + 19 * uniform(generator);
    const double time = 0.2 + 4 * uniform(generator);
    const double size = uniform(generator) < 0.2 ? 0.0 : 1 + 9 * uniform(generator);
    const bool b_available = t >= b_missing_before && uniform(generator) > 0.25;
    const int chosen = b_available ? static_cast<int>(3 * uniform(generator)) % 3 : (uniform(generator) < 0.5 ? 0 : 2);
    Observation o{1, cost, time, size};
    for (int k = 0; k < 3; ++k) o.push_back(k == chosen ? 1.0 : 0.0);
    if (!b_available) o[4 + 1] = -1;
    deck.observations.push_back(o);
  }
  deck.ComputeStatistics();
  return deck;
}

// Scaled cost, Box-Cox size (lambda 0.3): the transformed pass's work per value.
ColumnTransforms SomeTransforms() {
  ColumnTransforms transforms;
  transforms.multiplier[1] = 0.1;
  transforms.box_cox[3] = true;
  transforms.lambda[3] = 0.3;
  return transforms;
}

CorrelationPlan PlanOf(const ChoiceDeck& deck) {
  return MakeCorrelationPlan(deck.model, deck.stats, SomeTransforms(), deck.stats.column_mean, true);
}

// The sums as one running sum over every record, in file order.
CorrelationSums RunningSums(const CorrelationPlan& plan, const ChoiceDeck& deck) {
  CorrelationSums sums(plan);
  for (const Observation& o : deck.observations) sums.AddObservation(plan, o.data());
  return sums;
}

CorrelationSums PassSums(const CorrelationPlan& plan, const ChoiceDeck& deck, BlockRunner* runner) {
  ScratchFile channel1(1);
  deck.WriteRecords(channel1);
  CorrelationSums sums(plan);
  SumCorrelationPass(plan, deck.stats.nobs, channel1, runner, sums);
  return sums;
}

// Every figure of the two values: equal bit for bit when `relative` is 0, otherwise
// within `relative` of the larger in size.
void ExpectSameSums(const CorrelationPlan& plan, const CorrelationSums& a, const CorrelationSums& b,
                    double relative) {
  const auto same = [relative](double x, double y, const std::string& what) {
    if (relative == 0) {
      EXPECT_EQ(x, y) << what;
    } else {
      EXPECT_LE(std::fabs(x - y), relative * std::max(std::fabs(x), std::fabs(y))) << what << ": " << x << " " << y;
    }
  };
  for (int k = 0; k < plan.ndv; ++k) {
    if (!plan.Summed(k)) continue;
    const AlternativeCorrelationSums& x = a.alternative(k);
    const AlternativeCorrelationSums& y = b.alternative(k);
    const std::string alt = "alternative " + std::to_string(k);
    EXPECT_EQ(x.seen, y.seen) << alt;
    EXPECT_EQ(x.choice_varies, y.choice_varies) << alt;
    EXPECT_EQ(x.first_choice, y.first_choice) << alt;
    same(x.choice_variance, y.choice_variance, alt + " s");
    for (int i = 0; i < plan.alternative[k].m; ++i) {
      const std::string col = alt + " column " + std::to_string(i);
      EXPECT_EQ(x.varies[i], y.varies[i]) << col;
      EXPECT_EQ(x.first_value[i], y.first_value[i]) << col;
      same(x.variance[i], y.variance[i], col + " v");
      same(x.choice_covariance[i], y.choice_covariance[i], col + " c");
    }
    ASSERT_EQ(a.centred(k).size(), b.centred(k).size());
    for (std::size_t p = 0; p < a.centred(k).size(); ++p) {
      same(a.centred(k)[p], b.centred(k)[p], alt + " centred " + std::to_string(p));
      same(a.raw(k)[p], b.raw(k)[p], alt + " raw " + std::to_string(p));
    }
  }
}

TEST(CorrelationBlockSums, BlocksAddedInOrderEqualOneRunningSum) {
  // Five blocks, the last one short, b absent from the whole first block.
  const ChoiceDeck deck = RandomDeck(4 * kObservationsPerBlock + 777, 5, kObservationsPerBlock + 10);
  const CorrelationPlan plan = PlanOf(deck);
  ASSERT_TRUE(plan.Summed(0) && plan.Summed(1) && !plan.Summed(2));
  const CorrelationSums running = RunningSums(plan, deck);
  ExpectSameSums(plan, PassSums(plan, deck, nullptr), running, 1e-12);

  // The sums themselves against a direct two-pass computation: b's time column
  // (i = 1), centred on its mean, with the choice value of b.
  const AlternativeCorrelationSums& b = running.alternative(1);
  double n = 0, mean_x = 0, mean_y = 0;
  for (const Observation& o : deck.observations) {
    if (deck.Choice(o, 1) < 0) continue;
    n += 1;
    mean_x += o[2];
    mean_y += deck.Choice(o, 1);
  }
  mean_x /= n;
  mean_y /= n;
  double v = 0, c = 0, s = 0;
  for (const Observation& o : deck.observations) {
    if (deck.Choice(o, 1) < 0) continue;
    const double e = o[2] - mean_x, d = deck.Choice(o, 1) - mean_y;
    v += e * e;
    c += d * e;
    s += d * d;
  }
  EXPECT_NEAR(b.variance[1], v * (1 - 1 / n), 1e-10 * v);
  EXPECT_NEAR(b.choice_covariance[1], c * (1 - 1 / n), 1e-10 * std::sqrt(v * s));
  EXPECT_NEAR(b.choice_variance, s * (1 - 1 / n), 1e-10 * s);
}

TEST(CorrelationBlockSums, ASampleOfOneBlockSumsExactlyAsOneRunningSum) {
  const ChoiceDeck deck = RandomDeck(kObservationsPerBlock - 1, 9);
  const CorrelationPlan plan = PlanOf(deck);
  const CorrelationSums running = RunningSums(plan, deck);
  BlockRunner runner(2);
  ExpectSameSums(plan, PassSums(plan, deck, nullptr), running, 0);
  ExpectSameSums(plan, PassSums(plan, deck, &runner), running, 0);
}

TEST(CorrelationBlockSums, AnyNumberOfThreadsGivesTheSameBits) {
  const ChoiceDeck deck = RandomDeck(5 * kObservationsPerBlock + 17, 13, 100);
  const CorrelationPlan plan = PlanOf(deck);
  const CorrelationSums one = PassSums(plan, deck, nullptr);
  for (const int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    BlockRunner runner(threads);
    ExpectSameSums(plan, PassSums(plan, deck, &runner), one, 0);
  }
}

// Whether a value varies is decided across blocks: a column constant within each
// block but not across them varies; one constant throughout does not.
TEST(CorrelationBlockSums, AValueThatChangesOnlyBetweenBlocksVaries) {
  ChoiceDeck deck({"step", "flat", "other"}, {"a", "b"}, {{1, 2, 3}, {0, 2, 3}});
  std::mt19937 generator(3);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const int nobs = 3 * kObservationsPerBlock;
  for (int t = 0; t < nobs; ++t) {
    const double step = t < kObservationsPerBlock ? 1.0 : 2.0;
    const int chosen = uniform(generator) < 0.4 + 0.2 * step - 0.2 ? 0 : 1;
    deck.observations.push_back({step, 7.0, uniform(generator), chosen == 0 ? 1.0 : 0.0, chosen == 1 ? 1.0 : 0.0});
  }
  deck.ComputeStatistics();
  const CorrelationPlan plan = MakeCorrelationPlan(deck.model, deck.stats, ColumnTransforms(), deck.stats.column_mean,
                                                   false);
  for (const int threads : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    BlockRunner runner(threads);
    const CorrelationSums sums = PassSums(plan, deck, &runner);
    EXPECT_TRUE(sums.alternative(0).varies[0]);   // step
    EXPECT_FALSE(sums.alternative(0).varies[1]);  // flat
    EXPECT_TRUE(sums.alternative(0).varies[2]);
    EXPECT_FALSE(sums.alternative(1).varies[0]);  // flat, the first present column of b
  }
}

// A short channel 1 ends the pass with the earliest missing record, whatever the
// threads: the blocks after it, read at the same time, are short as well.
TEST(CorrelationBlockSums, AShortChannelNamesTheFirstMissingRecordWithAnyThreads) {
  const ChoiceDeck deck = RandomDeck(2 * kObservationsPerBlock + 5, 21);
  const CorrelationPlan plan = PlanOf(deck);
  ScratchFile channel1(1);
  deck.WriteRecords(channel1);
  const int nobs = 5 * kObservationsPerBlock;
  for (const int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    BlockRunner runner(threads);
    CorrelationSums sums(plan);
    try {
      SumCorrelationPass(plan, nobs, channel1, &runner, sums);
      FAIL() << "no error";
    } catch (const IoError& error) {
      EXPECT_EQ(error.place().channel, "channel 1");
      EXPECT_EQ(error.detail(), "the scratch file ended after " + std::to_string(deck.stats.nobs) + " of " +
                                    std::to_string(nobs) + " records");
    }
  }
}

// What one rank of a shared pass ended with.
struct RankOutcome {
  CorrelationSums sums;
  std::string error;  // "channel: detail" of the IoError it ended with, or empty
  int exchanges = 0;
};

// The pass shared by `ranks` processes of `threads` threads each, every rank with its
// own channel 1 holding the records of its blocks of the deck, its runner and its
// exchange.
std::vector<RankOutcome> SharedPassSums(const CorrelationPlan& plan, const ChoiceDeck& deck, int nobs, int ranks,
                                        int threads) {
  testing::SharedTable table(ranks);
  std::vector<RankOutcome> outcomes(static_cast<std::size_t>(ranks));
  std::vector<std::jthread> processes;
  for (int rank = 0; rank < ranks; ++rank) {
    processes.emplace_back([&, rank] {
      RankOutcome& outcome = outcomes[static_cast<std::size_t>(rank)];
      testing::MemoryExchange exchange(rank, ranks, table);
      exchange.failures_expected = true;
      BlockRunner runner(threads);
      runner.ShareBlocksWith(&exchange);
      ScratchFile channel1(1);
      // Each rank keeps the records of its blocks alone, as in a run.
      channel1.HoldShare(RecordShare{ranks, rank, false});
      deck.WriteRecords(channel1);
      outcome.sums = CorrelationSums(plan);
      try {
        SumCorrelationPass(plan, nobs, channel1, &runner, outcome.sums, true);
      } catch (const IoError& error) {
        outcome.error = error.place().channel + ": " + error.detail();
      }
      outcome.exchanges = exchange.exchanges;
    });
  }
  processes.clear();  // joins
  return outcomes;
}

// Alternative b is absent from the first half of the observations (every block of
// the first of 3 ranks), so packed sums carry "nothing seen" across; 6 blocks over 2
// and 3 ranks, and 1 block over 2 and 3 (ranks with no block of their own).
TEST(CorrelationBlockSums, RanksSharingThePassHaveTheBitsOfOneProcess) {
  for (const int nobs : {5 * kObservationsPerBlock + 17, kObservationsPerBlock - 3}) {
    const ChoiceDeck deck = RandomDeck(nobs, 31, std::min(nobs / 2, 3 * kObservationsPerBlock + 5));
    for (const bool products : {true, false}) {
      const CorrelationPlan plan =
          MakeCorrelationPlan(deck.model, deck.stats, SomeTransforms(), deck.stats.column_mean, products);
      const CorrelationSums one = PassSums(plan, deck, nullptr);
      for (const int ranks : {2, 3}) {
        for (const int threads : {1, 2}) {
          SCOPED_TRACE(std::to_string(nobs) + " observations, " + std::to_string(ranks) + " ranks of " +
                       std::to_string(threads) + " threads, products " + std::to_string(products));
          for (const RankOutcome& outcome : SharedPassSums(plan, deck, nobs, ranks, threads)) {
            EXPECT_EQ(outcome.error, "");
            EXPECT_EQ(outcome.exchanges, 2);  // the wave's width, then the pass
            ExpectSameSums(plan, outcome.sums, one, 0);
          }
        }
      }
    }
  }
}

// Channel 1 ends inside block 2 of 5, and blocks 3 and 4 have no records: with 2 ranks
// block 2 is rank 0's and block 3 rank 1's; with 3 ranks, block 2 is the last rank's
// while rank 0 meets the empty block 3. Every rank ends with one thread's error, the
// earliest missing record.
TEST(CorrelationBlockSums, RanksSharingAShortChannelAllEndWithTheFirstMissingRecord) {
  const ChoiceDeck deck = RandomDeck(2 * kObservationsPerBlock + 5, 21);
  const CorrelationPlan plan = PlanOf(deck);
  const int nobs = 5 * kObservationsPerBlock;
  const std::string expected = "channel 1: the scratch file ended after " + std::to_string(deck.stats.nobs) +
                               " of " + std::to_string(nobs) + " records";
  for (const int ranks : {2, 3}) {
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(std::to_string(ranks) + " ranks of " + std::to_string(threads) + " threads");
      for (const RankOutcome& outcome : SharedPassSums(plan, deck, nobs, ranks, threads)) {
        EXPECT_EQ(outcome.error, expected);
      }
    }
  }
}

}  // namespace
}  // namespace choicefit
