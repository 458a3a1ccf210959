// Entries whose blocks are shared among processes (the ranks of an MPI run), played
// here by threads, each with its own deck, scratch file, runner and evaluator, and an
// exchange over memory: every rank computes the blocks dealt to it, from the share of the
// records it keeps, with however many threads it has; the block sums travel
// as plain values, and every rank ends with the bits of one process, the refusal of
// the earliest observation, and the same error when the records end early.
#include <gtest/gtest.h>

#include <barrier>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/block_exchange.h"
#include "common/block_runner.h"
#include "common/io_error.h"
#include "common/memory_exchange.h"
#include "common/record_share.h"
#include "common/scratch_file.h"
#include "likelihood_test_deck.h"

namespace choicefit::testing {
namespace {

// The deck of block_sums_test with other values and another alternative missing.
std::unique_ptr<TestDeck> SharedDeck(int observations) {
  return WeightedThreeAlternativeDeck(observations, 11, 5, 2, 2);
}

struct Entry {
  UnallowedPoint status;
  double f = 1e300;
  std::vector<double> gradient = std::vector<double>(kMaxParameters, 0.0);
  // The IoError's channel and detail, when the entry threw one (its file is each
  // process's own scratch file).
  std::string error;
  int exchanges = 0;
  // The final entry: the second moments, and what the observer saw, observation by
  // observation (its number, then d, P, r of each alternative, S, w and the columns).
  std::vector<double> moments;
  std::vector<double> seen;
};

class RecordingObserver : public FinalEntryObserver {
 public:
  explicit RecordingObserver(std::vector<double>& seen) : seen_(seen) {}
  void OnObservation(int t, const ObservationArrays& obs, const AltColumnTable<double>& columns) override {
    seen_.push_back(t);
    for (int k = 0; k < 3; ++k) {
      seen_.insert(seen_.end(), {obs.d[k], obs.p[k], obs.r[k]});
      seen_.insert(seen_.end(), columns[k].begin(), columns[k].begin() + 4);
    }
    seen_.insert(seen_.end(), {obs.s, obs.w});
  }

 private:
  std::vector<double>& seen_;
};

// After an entry: mode 3 keeps the second moments.
void KeepMoments(const LikelihoodEvaluator& evaluator, int mode, Entry& e) {
  if (mode != 3) return;
  const std::span<const double> moments = evaluator.second_moments();
  e.moments.assign(moments.begin(), moments.end());
}

// How the ranks of EvaluateOnRanks are set up.
struct RankSetUp {
  bool shared_records = true;  // each rank keeps only its blocks' records, as a run keeps them
  bool uneven_threads = false;  // rank r has threads + r threads
};

// One entry (mode 2, pass 2) at x in each of `ranks` ranks of `threads` threads; the
// file of each rank holds the first `records` observations of the deck (its share of them).
std::vector<Entry> EvaluateOnRanks(int observations, int records, const std::vector<double>& x, int ranks,
                                   int threads, int bad_observation = -1, int mode = 2, RankSetUp set_up = {}) {
  SharedTable table(ranks);
  table.values.assign(static_cast<std::size_t>(BlockCount(observations)) * (10 + kMaxParameters), 0.0);
  std::vector<Entry> entries(static_cast<std::size_t>(ranks));
  std::vector<std::jthread> processes;
  for (int rank = 0; rank < ranks; ++rank) {
    processes.emplace_back([&, rank] {
      std::unique_ptr<TestDeck> deck = SharedDeck(observations);
      const std::size_t length = deck->records.size() / static_cast<std::size_t>(deck->nobs);
      if (bad_observation >= 0) {
        const PreparedRecordShape shape(deck->structure, deck->scale, deck->nwt);
        deck->records[static_cast<std::size_t>(bad_observation) * length + shape.ColumnIndex(0, 1)] = 1e6;
      }
      ScratchFile file(2);
      if (set_up.shared_records) file.HoldShare(RecordShare{ranks, rank, false});
      for (int t = 0; t < records; ++t) {
        if (!file.share().Keeps(t)) continue;
        file.Write(std::span<const double>(deck->records).subspan(static_cast<std::size_t>(t) * length, length));
      }
      MemoryExchange exchange(rank, ranks, table);
      BlockRunner runner(threads + (set_up.uneven_threads ? rank : 0));
      runner.ShareBlocksWith(&exchange);
      LikelihoodEvaluator evaluator;
      Entry& e = entries[static_cast<std::size_t>(rank)];
      std::vector<double> at(x);
      at.resize(kMaxParameters, 0.0);
      // In the final entry every rank has an observer (the others' only store for rank 0).
      RecordingObserver observer(e.seen);
      try {
        e.status = evaluator.Evaluate(file, deck->nobs, deck->Model(), at, e.gradient, e.f, mode, 2, &observer,
                                      &runner);
        KeepMoments(evaluator, mode, e);
      } catch (const IoError& error) {
        e.error = error.place().channel + ": " + error.detail();
      }
      e.exchanges = exchange.exchanges;
    });
  }
  processes.clear();  // joins
  return entries;
}

// The same entry in one process of one thread, without an exchange.
Entry EvaluateAlone(int observations, int records, const std::vector<double>& x, int bad_observation = -1,
                    int mode = 2) {
  std::unique_ptr<TestDeck> deck = SharedDeck(observations);
  const std::size_t length = deck->records.size() / static_cast<std::size_t>(deck->nobs);
  if (bad_observation >= 0) {
    const PreparedRecordShape shape(deck->structure, deck->scale, deck->nwt);
    deck->records[static_cast<std::size_t>(bad_observation) * length + shape.ColumnIndex(0, 1)] = 1e6;
  }
  ScratchFile file(2);
  for (int t = 0; t < records; ++t) {
    file.Write(std::span<const double>(deck->records).subspan(static_cast<std::size_t>(t) * length, length));
  }
  BlockRunner runner(1);
  LikelihoodEvaluator evaluator;
  Entry e;
  std::vector<double> at(x);
  at.resize(kMaxParameters, 0.0);
  RecordingObserver observer(e.seen);
  try {
    e.status = evaluator.Evaluate(file, deck->nobs, deck->Model(), at, e.gradient, e.f, mode, 2, &observer, &runner);
    KeepMoments(evaluator, mode, e);
  } catch (const IoError& error) {
    e.error = error.place().channel + ": " + error.detail();
  }
  return e;
}

// What RecordingObserver saw of the observations of the blocks dealt to rank `rank`.
std::vector<double> SeenInBlocksOf(const std::vector<double>& seen, int rank, int ranks) {
  constexpr std::size_t kPerObservation = 1 + 3 * 7 + 2;
  std::vector<double> own;
  for (std::size_t at = 0; at < seen.size(); at += kPerObservation) {
    const int t = static_cast<int>(seen[at]);  // 1-based
    if ((t - 1) / kObservationsPerBlock % ranks != rank) continue;
    own.insert(own.end(), seen.begin() + static_cast<long>(at), seen.begin() + static_cast<long>(at + kPerObservation));
  }
  return own;
}

const std::vector<double> kPoint = {0.4, 0.1, -0.3, -0.25};
constexpr int kObservations = 4 * kObservationsPerBlock + kObservationsPerBlock / 3;  // 5 blocks

// The ranks' set-ups of a run: records whole in every rank (a panel, a sample counted
// at the end of the file) or shared, and ranks of different numbers of threads.
const RankSetUp kSetUps[] = {{true, false}, {false, false}, {true, true}};

TEST(SharedBlocks, EveryRankHasTheBitsOfOneProcess) {
  const Entry alone = EvaluateAlone(kObservations, kObservations, kPoint);
  ASSERT_TRUE(alone.status.allowed());
  for (const RankSetUp set_up : kSetUps) {
  for (const int ranks : {1, 2, 3, 7}) {
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(std::to_string(ranks) + " ranks of " + std::to_string(threads) + " threads, shared records " +
                   std::to_string(set_up.shared_records) + ", uneven threads " + std::to_string(set_up.uneven_threads));
      const std::vector<Entry> entries =
          EvaluateOnRanks(kObservations, kObservations, kPoint, ranks, threads, -1, 2, set_up);
      for (const Entry& e : entries) {
        EXPECT_TRUE(e.status.allowed());
        EXPECT_EQ(e.exchanges, 2);  // the wave's width agreed, then the block sums
        EXPECT_EQ(e.f, alone.f) << ranks << " ranks of " << threads << " threads";
        EXPECT_EQ(e.gradient, alone.gradient) << ranks << " ranks of " << threads << " threads";
      }
    }
  }
  }
}

TEST(SharedBlocks, TheEarliestUnallowedObservationDecidesInEveryRank) {
  // Observation 3 * 4096 + 7 (block 3, the last rank's of 3) is refused; every rank learns it.
  const int bad = 3 * kObservationsPerBlock + 7;
  const Entry alone = EvaluateAlone(kObservations, kObservations, kPoint, bad);
  ASSERT_FALSE(alone.status.allowed());
  ASSERT_EQ(alone.status.observation, bad + 1);
  for (const int ranks : {2, 3}) {
    for (const Entry& e : EvaluateOnRanks(kObservations, kObservations, kPoint, ranks, 2, bad)) {
      EXPECT_EQ(e.status.test, alone.status.test);
      EXPECT_EQ(e.status.observation, alone.status.observation);
      EXPECT_EQ(e.status.alternative, alone.status.alternative);
      EXPECT_EQ(e.status.value, alone.status.value);
      EXPECT_EQ(e.f, 2e300);
    }
  }
}

TEST(SharedBlocks, RecordsEndingEarlyInTheLastRanksBlocksEndEveryRankWithTheSameError) {
  const int records = kObservations - 50;
  const Entry alone = EvaluateAlone(kObservations, records, kPoint);
  ASSERT_NE(alone.error.find("ended after " + std::to_string(records)), std::string::npos) << alone.error;
  for (const Entry& e : EvaluateOnRanks(kObservations, records, kPoint, 3, 2)) EXPECT_EQ(e.error, alone.error);
}

// The final entry (mode 3), in waves of an agreed width: every rank adds the sums
// and second moments of one process, and rank 0's observer sees every observation in
// order, as one process's does; the others' see those of their own blocks. A refusal
// ends it in every rank where it ends one process, rank 0's observer having seen the
// same observations.
TEST(SharedBlocks, TheFinalEntryGivesEveryRankTheSumsAndRankZeroEveryObservation) {
  const int bad = 3 * kObservationsPerBlock + 7;
  for (const int refused : {-1, bad}) {
    const Entry alone = EvaluateAlone(kObservations, kObservations, kPoint, refused, 3);
    ASSERT_EQ(alone.status.allowed(), refused < 0);
    ASSERT_FALSE(alone.seen.empty());
    for (const RankSetUp set_up : kSetUps) {
    for (const int ranks : {2, 3, 7}) {
      for (const int threads : {1, 2}) {
        SCOPED_TRACE(std::to_string(ranks) + " ranks of " + std::to_string(threads) + " threads, refused at " +
                     std::to_string(refused) + ", shared records " + std::to_string(set_up.shared_records) +
                     ", uneven threads " + std::to_string(set_up.uneven_threads));
        const std::vector<Entry> entries =
            EvaluateOnRanks(kObservations, kObservations, kPoint, ranks, threads, refused, 3, set_up);
        for (std::size_t rank = 0; rank < entries.size(); ++rank) {
          const Entry& e = entries[rank];
          EXPECT_EQ(e.error, "");
          EXPECT_EQ(e.status.observation, alone.status.observation);
          EXPECT_EQ(e.f, alone.f);
          EXPECT_EQ(e.gradient, alone.gradient);
          if (refused < 0) {
            EXPECT_EQ(e.moments, alone.moments);
          }
          EXPECT_GT(e.exchanges, 0);
          EXPECT_EQ(e.seen, rank == 0 ? alone.seen : SeenInBlocksOf(alone.seen, static_cast<int>(rank), ranks));
        }
      }
    }
    }
  }
}

}  // namespace
}  // namespace choicefit::testing
