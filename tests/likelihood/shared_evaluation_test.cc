// A large sample is summed in parts that are added in file order; the parts read from
// a scratch channel are shared between two threads. Both ways give the same bits as
// one thread, every entry's value is the ordered sum of the parts evaluated on their
// own, the first unallowed observation in file order is the one reported, and what
// the observations of the worker's range set in the parameters is set in the caller's.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/io_error.h"
#include "common/scratch_file.h"
#include "likelihood_test_deck.h"

namespace choicefit::testing {
namespace {

constexpr int kParts = 5;
// The 123 observations beyond five full parts do not open a sixth part. The first test asserts
// that PartCount is still 5, so where a part starts and ends has to be asked of PartBegin rather
// than worked out by multiplying.
constexpr int kObservations = kParts * LikelihoodEvaluator::kObservationsPerPart + 123;

// Three alternatives, constants for the first two, a generic column with an estimated
// lambda and one with a fixed lambda; a weight; alternative 3 is missing from every
// seventh observation, or (`third_late`) from every observation before the last part.
std::unique_ptr<TestDeck> MakeDeck(Variant variant, std::vector<double>& x, int nobs, bool third_late = false) {
  // With nobs = 0 the loop at the end adds no records and the result is a deck of structure alone,
  // which the first test fills with the records of a single part.
  auto deck = std::make_unique<TestDeck>(variant, 3, 4, 6);
  deck->structure.nsv = {1, 1, 0};
  deck->structure.ngv = 2;
  deck->SetColumn(0, 0, 1);
  deck->SetColumn(1, 1, 1);
  for (int k = 0; k < 3; ++k) {
    // Data values are numbered from 1, so alternatives 1, 2 and 3 take this column from values 2,
    // 3 and 4 of the observation, while the next column reads value 5 for all three.
    deck->SetColumn(k, 2, 2 + k);
    deck->SetColumn(k, 3, 5);
  }
  deck->SetLambdaGroup(2, 1);
  deck->SetLambdaGroup(3, 2);
  deck->SetLambda(1, 1, 0.5);
  deck->SetLambda(2, 0, 0.3);
  deck->nwt = 6;
  // The four column coefficients come first, the variant's own parameters follow from index 4, and
  // the lambda goes last. Its index therefore depends on the variant: 4 for the logit, 7 for the
  // two Ipt variants.
  x = {0.2, -0.1, -0.4, 0.3};
  ExtraParameterTables& t = deck->tables;
  switch (variant) {
    case Variant::kLogit:
      break;
    case Variant::kStandardDogit:
      t.n_theta = 3;
      t.theta_index = {1, 2, 3};
      x.insert(x.end(), {0.3, 0.2, 0.4});
      break;
    case Variant::kGeneralizedDogit:
      t.n_theta = 2;
      t.theta_pair_index[0][1] = 1;
      t.theta_pair_index[2][0] = 2;
      x.insert(x.end(), {0.3, 0.2});
      break;
    case Variant::kLinIptLogit:
    case Variant::kBtIptLogit:
      // Alternative 3 has a phi of its own.
      t.n_phi = 2;
      // Alternatives 1 and 2 share the first phi, x[4], and alternative 3 uses the second, x[5].
      // The phi limit test relies on that index.
      t.phi_index = {1, 1, 2};
      t.n_mu = 1;
      t.mu_index = {1, 1, 1};
      x.insert(x.end(), {0.5, 0.4, 0.2});
      break;
  }
  x.push_back(0.5);  // the estimated lambda
  deck->Finish();
  for (int i = 0; i < nobs; ++i) {
    const double a = 1 + 0.001 * (i % 997);
    // By default alternative 3 is missing at i = 0, 7, 14 and so on, which puts gaps in the range
    // of either thread.
    const bool third_missing = third_late ? i < LikelihoodEvaluator::PartBegin(nobs, kParts - 1) : i % 7 == 0;
    std::vector<double> d = {0, 0, third_missing ? -1.0 : 0.0};
    // -1 marks a missing alternative and 1 the chosen one. The modulus drops to 2 when the third
    // is missing, so the choice cannot fall on it: i = 7 chooses alternative 2, i = 8 has all
    // three and chooses alternative 3.
    d[static_cast<std::size_t>(i % (third_missing ? 2 : 3))] = 1;
    // The cycles have different lengths, so neighbouring records differ, and every value stays
    // positive: the fourth runs from 3 down to 2 and the weight from 0.5 to 0.588.
    deck->AddObservation({1, a, 2 * a, 3 - 0.002 * (i % 501), 20.0 + i % 13, 0.5 + 0.001 * (i % 89)}, d);
  }
  return deck;
}

// Writes the deck's records in order from the start of the channel. The length of the leading part
// is set before the first write and reaches through the three choice entries.
void WriteChannel(const TestDeck& deck, ScratchFile& channel) {
  const PreparedRecordShape shape(deck.structure, deck.scale, deck.nwt);
  channel.Rewind();
  channel.KeepLeadingPart(shape.choice_offset() + 3);  // pass 1 reads these alone
  const std::size_t length = shape.length();
  for (int t = 0; t < deck.nobs; ++t) {
    channel.Write(std::span<const double>(deck.records.data() + static_cast<std::size_t>(t) * length, length));
  }
}

EntryOutput RunOnChannel(TestDeck& deck, LikelihoodEvaluator& evaluator, ScratchFile& channel, std::vector<double> x,
                         int mode, int pass, int nobs) {
  x.resize(kMaxParameters, 0.0);
  EntryOutput out;
  out.gradient.assign(kMaxParameters, 0.0);
  out.f = 1e300;
  out.status = evaluator.Evaluate(channel, nobs, deck.Model(), x, out.gradient, out.f, mode, pass);
  out.x = x;
  return out;
}

// Comparing the bit patterns is stricter than == on doubles: 0.0 and -0.0 count as different, and
// a NaN equals a NaN of the same bits.
std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

void ExpectSameBits(const EntryOutput& a, const EntryOutput& b, int n, const char* what) {
  EXPECT_EQ(Bits(a.f), Bits(b.f)) << what << ": f " << a.f << " and " << b.f;
  for (int p = 0; p < n; ++p) {
    EXPECT_EQ(Bits(a.gradient[p]), Bits(b.gradient[p])) << what << ": gradient " << p;
    EXPECT_EQ(Bits(a.x[p]), Bits(b.x[p])) << what << ": x " << p;
  }
}

struct Entry {
  int mode;
  int pass;
};

TEST(SharedEvaluation, TwoThreadsOneThreadAndMemoryGiveTheOrderedSumOfTheParts) {
  ASSERT_EQ(LikelihoodEvaluator::PartCount(kObservations), kParts);
  for (Variant variant : {Variant::kLogit, Variant::kStandardDogit, Variant::kGeneralizedDogit, Variant::kLinIptLogit,
                          Variant::kBtIptLogit}) {
    SCOPED_TRACE(static_cast<int>(variant));
    std::vector<double> x;
    auto deck = MakeDeck(variant, x, kObservations);
    const int n = deck->layout.free_count;
    ScratchFile channel(2);
    WriteChannel(*deck, channel);
    // The three evaluators live through all the entries of a variant, so each later entry also
    // shows that nothing left over from the one before changes the result.
    auto one = std::make_unique<LikelihoodEvaluator>();
    one->SetThreads(1);
    auto two = std::make_unique<LikelihoodEvaluator>();
    two->SetThreads(2);
    auto memory = std::make_unique<LikelihoodEvaluator>();

    // Each part on its own, through a deck of its records alone.
    const PreparedRecordShape shape(deck->structure, deck->scale, deck->nwt);
    std::vector<std::unique_ptr<TestDeck>> part_decks;
    for (int part = 0; part < kParts; ++part) {
      std::vector<double> unused;
      // The structure must be built the same way as the full deck's, or the copied records would
      // be read with another layout.
      auto part_deck = MakeDeck(variant, unused, 0);
      const auto first = static_cast<std::size_t>(LikelihoodEvaluator::PartBegin(kObservations, part));
      const auto end = static_cast<std::size_t>(LikelihoodEvaluator::PartBegin(kObservations, part + 1));
      part_deck->records.assign(deck->records.begin() + static_cast<std::ptrdiff_t>(first * shape.length()),
                                deck->records.begin() + static_cast<std::ptrdiff_t>(end * shape.length()));
      // The records were copied in directly and not through AddObservation, so the count has to be
      // set by hand.
      part_deck->nobs = static_cast<int>(end - first);
      part_decks.push_back(std::move(part_deck));
    }

    // Mode 3 has to stay last: the second moments compared after this loop are those left by the
    // latest entry.
    for (const Entry entry : {Entry{1, 1}, Entry{2, 1}, Entry{4, 1}, Entry{1, 2}, Entry{2, 2}, Entry{4, 2}, Entry{3, 2}}) {
      SCOPED_TRACE(::testing::Message() << "mode " << entry.mode << ", pass " << entry.pass);
      const EntryOutput a = RunOnChannel(*deck, *one, channel, x, entry.mode, entry.pass, kObservations);
      const EntryOutput b = RunOnChannel(*deck, *two, channel, x, entry.mode, entry.pass, kObservations);
      const EntryOutput c = RunEntry(*deck, *memory, x, entry.mode, entry.pass);
      ASSERT_TRUE(a.status.allowed()) << DescribeUnallowedPoint(a.status);
      ExpectSameBits(a, b, n, "one thread and two");
      ExpectSameBits(a, c, n, "channel and memory");

      double log_likelihood = 0;
      std::vector<double> gradient(static_cast<std::size_t>(n), 0.0);
      for (int part = 0; part < kParts; ++part) {
        const EntryOutput p = RunEntry(*part_decks[static_cast<std::size_t>(part)], x, entry.mode, entry.pass);
        // f is minus the log likelihood. Floating-point addition depends on its order, so the bits
        // agree only if the parts are added from first to last, as the evaluator is expected to
        // add them.
        log_likelihood = part == 0 ? -p.f : log_likelihood + -p.f;
        for (int i = 0; i < n; ++i) gradient[static_cast<std::size_t>(i)] += p.gradient[static_cast<std::size_t>(i)];
      }
      EXPECT_EQ(Bits(a.f), Bits(-log_likelihood)) << a.f << " against " << -log_likelihood;
      if (entry.mode == 4) continue;
      for (int i = 0; i < n; ++i) {
        const double want = gradient[static_cast<std::size_t>(i)];
        // Unlike f, the gradient is held to a tolerance and not to its bits. A component of 500
        // may differ by about 5e-9.
        EXPECT_NEAR(a.gradient[static_cast<std::size_t>(i)], want, 1e-11 * (1 + std::fabs(want))) << "gradient " << i;
      }
    }
    if (variant == Variant::kLogit) {
      // The second moments of the final entry too.
      const auto a = one->second_moments();
      const auto c = memory->second_moments();
      for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(Bits(a[i]), Bits(c[i])) << "second moment " << i;
    }
  }
}

TEST(SharedEvaluation, TheFirstUnallowedObservationInFileOrderIsReported) {
  std::vector<double> x;
  auto deck = MakeDeck(Variant::kLogit, x, kObservations);
  const PreparedRecordShape shape(deck->structure, deck->scale, deck->nwt);
  // The lambda holds the pointer variable by reference, so it changes whichever deck the variable
  // owns at the time of the call.
  const auto poison = [&](int t) {
    // A column value that puts the utility of alternative 1 above the ceiling.
    deck->records[static_cast<std::size_t>(t) * shape.length() + shape.ColumnIndex(0, 3)] = 1e6;
  };
  const int late = kObservations - 1000;  // in the worker's range
  const int early = 2 * LikelihoodEvaluator::kObservationsPerPart + 5;  // in this thread's range
  for (int threads : {1, 2}) {
    for (bool with_early : {false, true}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, early refusal " << with_early);
      auto copy = std::make_unique<TestDeck>(*deck);
      // From here deck owns the fresh copy and copy keeps the unchanged original. The swap at the
      // end of the round puts the original back, so the poisoned records of one round do not reach
      // the next.
      std::swap(copy, deck);
      poison(late);
      // With both poisoned and two threads, each thread meets a refusal in its own range, and the
      // earlier one must win whichever thread finishes first.
      if (with_early) poison(early);
      ScratchFile channel(2);
      WriteChannel(*deck, channel);
      LikelihoodEvaluator evaluator;
      evaluator.SetThreads(threads);
      std::vector<double> xx = x;
      xx.resize(kMaxParameters, 0.0);
      std::vector<double> gradient(kMaxParameters, 0.0);
      double f = 7;
      const UnallowedPoint status = evaluator.Evaluate(channel, deck->nobs, deck->Model(), xx, gradient, f, 2, 2);
      EXPECT_EQ(status.test, UnallowedTest::kUtilityAboveCeiling);
      // Observations are reported counting from 1 and alternatives from 0, hence the + 1 here and
      // the plain 0 below.
      EXPECT_EQ(status.observation, (with_early ? early : late) + 1);
      EXPECT_EQ(status.alternative, 0);
      // A refusal hands back twice the incoming f, here 2 * 7.
      EXPECT_EQ(f, 14);
      std::swap(copy, deck);
    }
  }
}

TEST(SharedEvaluation, ALimitingPhiMetOnlyInTheWorkersRangeIsSetToZero) {
  for (Variant variant : {Variant::kLinIptLogit, Variant::kBtIptLogit}) {
    SCOPED_TRACE(static_cast<int>(variant));
    std::vector<double> x;
    // Alternative 3 is present only in the last part, so no observation before it makes use of the
    // second phi.
    auto deck = MakeDeck(variant, x, kObservations, /*third_late=*/true);
    x[5] = 1e-7;  // the phi of alternative 3, within the tolerance of the limit
    ScratchFile channel(2);
    WriteChannel(*deck, channel);
    std::vector<EntryOutput> outputs;
    for (int threads : {1, 2}) {
      LikelihoodEvaluator evaluator;
      evaluator.SetThreads(threads);
      // Clears the phi left by the previous thread count, so that the values checked below come
      // from this run.
      deck->tables.phi = {};
      outputs.push_back(RunOnChannel(*deck, evaluator, channel, x, 2, 2, kObservations));
      EXPECT_EQ(outputs.back().x[5], 0.0) << threads << " threads";
      // The table is indexed by alternative, not by phi number: the second phi belongs to
      // alternative 3 and so is at index 2. Alternative 1 keeps its 0.5 from x[4].
      EXPECT_EQ(deck->tables.phi[2], 0.0) << threads << " threads";
      EXPECT_EQ(deck->tables.phi[0], 0.5) << threads << " threads";
    }
    ExpectSameBits(outputs[0], outputs[1], deck->layout.free_count, "one thread and two");
  }
}

TEST(SharedEvaluation, AChannelThatEndsInTheWorkersRangeIsAnErrorAndTheEvaluatorGoesOn) {
  std::vector<double> x;
  auto deck = MakeDeck(Variant::kLogit, x, kObservations);
  ScratchFile channel(2);
  WriteChannel(*deck, channel);
  LikelihoodEvaluator evaluator;
  evaluator.SetThreads(2);
  try {
    // Asks for 40 observations more than were written. The message must give the number actually
    // found, kObservations, and not the number asked for.
    RunOnChannel(*deck, evaluator, channel, x, 2, 2, kObservations + 40);
    ADD_FAILURE() << "no error for a short channel";
  } catch (const IoError& error) {
    EXPECT_NE(std::string(error.what()).find("end after " + std::to_string(kObservations) + " of"), std::string::npos)
        << error.what();
  }
  // The same evaluator and channel are used again with the right count. The result must have the
  // bits of a run from memory, so the failed entry may leave neither a stale sum nor a wrong file
  // position behind.
  const EntryOutput again = RunOnChannel(*deck, evaluator, channel, x, 2, 2, kObservations);
  EXPECT_TRUE(again.status.allowed());
  EXPECT_EQ(Bits(again.f), Bits(RunEntry(*deck, x, 2, 2).f));
}

}  // namespace
}  // namespace choicefit::testing
