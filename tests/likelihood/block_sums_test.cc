// Entries summed in blocks: over records read from a scratch file, an entry gives
// the same bits with any number of threads, and the sum by blocks differs from one
// running sum in the last bits only. An unallowed observation in a later block is
// reported as in one thread, with its own number. The final entry's second moments
// and what its observer sees follow the same rules.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/block_runner.h"
#include "common/io_error.h"
#include "common/scratch_file.h"
#include "likelihood/final_entry_observer.h"
#include "likelihood_test_deck.h"

namespace choicefit::testing {
namespace {

// 2.5 blocks of observations with unavailable alternatives and weights.
std::unique_ptr<TestDeck> BlockDeck(int observations) {
  return WeightedThreeAlternativeDeck(observations, 7, 7, 3, 1);
}

// What one call of the evaluator leaves behind. f starts at 1e300, and the tests of refused
// entries expect 2e300, so a value that was never set, a refusal and a real sum can be told apart.
struct Entry {
  UnallowedPoint status;
  double f = 1e300;
  // Full length from the start, so comparing two gradients as whole vectors also covers the places
  // beyond the deck's four parameters.
  std::vector<double> gradient = std::vector<double>(kMaxParameters, 0.0);
};

// Runs one entry of pass 2 without an observer. x is taken by value because it is padded to
// kMaxParameters here. Runner and evaluator are new on each call, so nothing carries over between
// thread counts. The callers write the file once and never rewind it, so they rely on Evaluate to
// start at the first record.
Entry Evaluate(TestDeck& deck, ScratchFile& file, std::vector<double> x, int threads, int mode = 2) {
  x.resize(kMaxParameters, 0.0);
  BlockRunner runner(threads);
  LikelihoodEvaluator evaluator;
  Entry e;
  e.status = evaluator.Evaluate(file, deck.nobs, deck.Model(), x, e.gradient, e.f, mode, 2, nullptr, &runner);
  return e;
}

TEST(BlockSums, SameBitsWithAnyNumberOfThreadsAndCloseToOneRunningSum) {
  // Two full blocks and a half one, so the last block is shorter than the others.
  const int observations = 2 * kObservationsPerBlock + kObservationsPerBlock / 2;
  std::unique_ptr<TestDeck> deck = BlockDeck(observations);
  ScratchFile file(2);
  // The records lie end to end in one array, all of the same length; record t starts at t *
  // length.
  const std::size_t length = deck->records.size() / static_cast<std::size_t>(deck->nobs);
  for (int t = 0; t < deck->nobs; ++t) {
    file.Write(std::span<const double>(deck->records).subspan(static_cast<std::size_t>(t) * length, length));
  }
  const std::vector<double> x = {0.4, 0.1, -0.3, -0.25};
  const Entry one = Evaluate(*deck, file, x, 1);
  ASSERT_TRUE(one.status.allowed());
  for (const int threads : {2, 3, 8}) {
    // The baseline is a mode 2 entry, so mode 4 must give the same bits of f as mode 2 does. The
    // gradient is compared for mode 2 only.
    for (const int mode : {2, 4}) {
      const Entry many = Evaluate(*deck, file, x, threads, mode);
      ASSERT_TRUE(many.status.allowed());
      // EXPECT_EQ on doubles is exact; EXPECT_DOUBLE_EQ would let a difference of a few last bits
      // pass, which is what a changed order of summation produces.
      EXPECT_EQ(many.f, one.f) << threads << " threads";
      if (mode == 2) {
        EXPECT_EQ(many.gradient, one.gradient) << threads << " threads";
      }
    }
  }
  // One running sum of the observations' own terms, each from an entry of that
  // observation alone.
  std::vector<double> at(x);
  at.resize(kMaxParameters, 0.0);
  double running_f = 0;
  std::vector<double> running_gradient(4, 0.0);
  auto single = std::make_unique<LikelihoodEvaluator>();
  for (int t = 0; t < deck->nobs; ++t) {
    // Begin has to clear the sums of the previous observation, or running_f would count earlier
    // terms again.
    ASSERT_TRUE(single->Begin(deck->Model(), at, 2, 2));
    ASSERT_TRUE(single->AddObservation(deck->records.data() + static_cast<std::size_t>(t) * length));
    std::vector<double> g(kMaxParameters);
    double f = 1e300;
    ASSERT_TRUE(single->Finish(g, f).allowed());
    running_f += f;
    for (int p = 0; p < 4; ++p) running_gradient[p] += g[p];
  }
  // The gradient below is also measured against |f|: its terms have both signs and may nearly
  // cancel, so a tolerance relative to the gradient itself could be too strict.
  EXPECT_NEAR(one.f, running_f, 1e-12 * std::fabs(running_f));
  for (int p = 0; p < 4; ++p) EXPECT_NEAR(one.gradient[p], running_gradient[p], 1e-12 * std::fabs(running_f)) << p;
}

TEST(BlockSums, TheEarliestUnallowedObservationDecides) {
  const int observations = 3 * kObservationsPerBlock;
  std::unique_ptr<TestDeck> deck = BlockDeck(observations);
  // Incomes far out in two observations of the last two blocks: the utility of
  // alternative 1 passes the ceiling there.
  const std::size_t length = deck->records.size() / static_cast<std::size_t>(deck->nobs);
  const PreparedRecordShape shape(deck->structure, deck->scale, deck->nwt);
  // The first bad observation is 100 into the second block, the other only 5 into the third.
  // Threads working on both blocks at once may meet the later one first, so the result must follow
  // the order of observations, not of discovery.
  const int first_bad = kObservationsPerBlock + 100;
  for (const int t : {2 * kObservationsPerBlock + 5, first_bad}) {
    // Changes the deck's array only, so it has to come before the records are written to the file.
    deck->records[static_cast<std::size_t>(t) * length + shape.ColumnIndex(0, 1)] = 1e6;
  }
  ScratchFile file(2);
  for (int t = 0; t < deck->nobs; ++t) {
    file.Write(std::span<const double>(deck->records).subspan(static_cast<std::size_t>(t) * length, length));
  }
  const std::vector<double> x = {0.4, 0.1, -0.3, -0.25};
  for (const int threads : {1, 2, 3}) {
    const Entry e = Evaluate(*deck, file, x, threads);
    EXPECT_FALSE(e.status.allowed());
    EXPECT_EQ(e.status.observation, first_bad + 1) << threads << " threads";  // 1-based
    EXPECT_EQ(e.f, 2e300) << threads << " threads";
  }
}

// Everything the observer is shown, in the order it is shown.
class SeenObservations : public FinalEntryObserver {
 public:
  // Each call appends 33 numbers: t, then 6 + 4 for each of three alternatives, then s and w. The
  // loop limits fit the three alternatives and four columns of this deck.
  void OnObservation(int t, const ObservationArrays& obs, const AltColumnTable<double>& columns) override {
    values.push_back(t);
    for (int k = 0; k < 3; ++k) {
      for (const double v : {obs.d[k], obs.v[k], obs.e[k], obs.n[k], obs.p[k], obs.r[k]}) values.push_back(v);
      for (int j = 0; j < 4; ++j) values.push_back(columns[k][j]);
    }
    values.insert(values.end(), {obs.s, obs.w});
    ++count;
  }
  std::vector<double> values;
  int count = 0;
};

struct FinalEntry {
  Entry entry;
  std::vector<double> moments;
  std::vector<double> products;
};

// Writes the first records of the deck. The length comes from deck.nobs, not from the number
// written, so a smaller count gives a file that ends early.
void WriteRecords(const TestDeck& deck, int records, ScratchFile& file) {
  const std::size_t length = deck.records.size() / static_cast<std::size_t>(deck.nobs);
  for (int t = 0; t < records; ++t) {
    file.Write(std::span<const double>(deck.records).subspan(static_cast<std::size_t>(t) * length, length));
  }
}

// As Evaluate, but in mode 3 and with an observer, which belongs to the caller and so keeps what
// it saw even if the entry throws.
FinalEntry EvaluateFinal(TestDeck& deck, ScratchFile& file, std::vector<double> x, int threads, int nobs,
                         FinalEntryObserver* observer) {
  x.resize(kMaxParameters, 0.0);
  BlockRunner runner(threads);
  LikelihoodEvaluator evaluator;
  FinalEntry e;
  e.entry.status =
      evaluator.Evaluate(file, nobs, deck.Model(), x, e.entry.gradient, e.entry.f, 3, 2, observer, &runner);
  // Copied because the evaluator ends with this function.
  e.moments.assign(evaluator.second_moments().begin(), evaluator.second_moments().end());
  e.products.assign(evaluator.gradient_products().begin(), evaluator.gradient_products().end());
  return e;
}

TEST(BlockSums, FinalEntryMomentsAndObservationsAreTheSameWithAnyNumberOfThreads) {
  // Three full blocks and a third of one: two threads take them as 2 and 2, three threads as 3 and
  // 1, and eight in a single wave.
  const int observations = 3 * kObservationsPerBlock + kObservationsPerBlock / 3;  // waves of 2 and 3 blocks
  std::unique_ptr<TestDeck> deck = BlockDeck(observations);
  ScratchFile file(2);
  WriteRecords(*deck, deck->nobs, file);
  const std::vector<double> x = {0.4, 0.1, -0.3, -0.25};
  SeenObservations seen_one;
  const FinalEntry one = EvaluateFinal(*deck, file, x, 1, deck->nobs, &seen_one);
  ASSERT_TRUE(one.entry.status.allowed());
  ASSERT_EQ(seen_one.count, observations);
  for (const int threads : {2, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    SeenObservations seen;
    const FinalEntry many = EvaluateFinal(*deck, file, x, threads, deck->nobs, &seen);
    ASSERT_TRUE(many.entry.status.allowed());
    EXPECT_EQ(many.entry.f, one.entry.f);
    EXPECT_EQ(many.entry.gradient, one.entry.gradient);
    EXPECT_EQ(many.moments, one.moments);
    EXPECT_EQ(many.products, one.products);
    // One flat comparison checks the values, the numbering and the order of the calls together.
    EXPECT_EQ(seen.values, seen_one.values);
  }

  // One running sum of each observation's second moments, from an entry of that
  // observation alone: the sum by blocks differs in the last bits only.
  const std::size_t length = deck->records.size() / static_cast<std::size_t>(deck->nobs);
  std::vector<double> at(x);
  at.resize(kMaxParameters, 0.0);
  std::vector<double> moments(one.moments.size(), 0.0);
  std::vector<double> products(one.products.size(), 0.0);
  auto single = std::make_unique<LikelihoodEvaluator>();
  for (int t = 0; t < deck->nobs; ++t) {
    ASSERT_TRUE(single->Begin(deck->Model(), at, 3, 2));
    ASSERT_TRUE(single->AddObservation(deck->records.data() + static_cast<std::size_t>(t) * length));
    std::vector<double> g(kMaxParameters);
    double f = 1e300;
    ASSERT_TRUE(single->Finish(g, f).allowed());
    for (std::size_t i = 0; i < moments.size(); ++i) {
      moments[i] += single->second_moments()[i];
      products[i] += single->gradient_products()[i];
    }
  }
  // The largest moment sets the scale for both tables, since single elements may be close to zero.
  // The check that it is positive keeps tables of zeros from passing.
  double largest = 0;
  for (const double m : moments) largest = std::max(largest, std::fabs(m));
  ASSERT_GT(largest, 0);
  for (std::size_t i = 0; i < moments.size(); ++i) {
    EXPECT_NEAR(one.moments[i], moments[i], 1e-12 * largest) << i;
    EXPECT_NEAR(one.products[i], products[i], 1e-12 * largest) << i;
  }
}

TEST(BlockSums, FinalEntryEndsAtTheEarliestFailureWithAnyNumberOfThreads) {
  const int observations = 4 * kObservationsPerBlock;
  std::unique_ptr<TestDeck> deck = BlockDeck(observations);
  const std::size_t length = deck->records.size() / static_cast<std::size_t>(deck->nobs);
  const PreparedRecordShape shape(deck->structure, deck->scale, deck->nwt);
  const int first_bad = 2 * kObservationsPerBlock + 100;  // in the second wave of two threads
  for (const int t : {3 * kObservationsPerBlock + 5, first_bad}) {
    deck->records[static_cast<std::size_t>(t) * length + shape.ColumnIndex(0, 1)] = 1e6;
  }
  ScratchFile file(2, "prepared observations");
  WriteRecords(*deck, deck->nobs, file);
  const std::vector<double> x = {0.4, 0.1, -0.3, -0.25};
  for (const int threads : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    SeenObservations seen;
    const FinalEntry e = EvaluateFinal(*deck, file, x, threads, deck->nobs, &seen);
    EXPECT_FALSE(e.entry.status.allowed());
    EXPECT_EQ(e.entry.status.observation, first_bad + 1);  // 1-based
    EXPECT_EQ(e.entry.f, 2e300);
    // The observer saw every observation before the refused one, in order.
    EXPECT_EQ(seen.count, first_bad);
    // Also guards the division by seen.count in the next check.
    ASSERT_FALSE(seen.values.empty());
    // size / count is the 33 numbers of one observation, so this index is the t of the last one
    // seen. It equals first_bad, not first_bad - 1, because the observer's t counts from 1.
    EXPECT_EQ(seen.values[seen.values.size() - (seen.values.size() / seen.count)], first_bad);
  }

  // Channel 2 holds 2.5 blocks of records where the entry needs 4.
  std::unique_ptr<TestDeck> clean = BlockDeck(observations);
  ScratchFile short_file(2, "prepared observations");
  const int written = 2 * kObservationsPerBlock + kObservationsPerBlock / 2;
  WriteRecords(*clean, written, short_file);
  for (const int threads : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    SeenObservations seen;
    try {
      EvaluateFinal(*clean, short_file, x, threads, clean->nobs, &seen);
      FAIL() << "no error";
    } catch (const IoError& error) {
      EXPECT_EQ(error.place().channel, "channel 2");
      EXPECT_EQ(error.detail(), "the scratch file of prepared observations ended after " + std::to_string(written) +
                                    " of " + std::to_string(observations) + " records");
    }
    // Checked after the catch: even the half block's records must reach the observer before the
    // error is raised.
    EXPECT_EQ(seen.count, written);
  }
}

}  // namespace
}  // namespace choicefit::testing
