// An evaluation allocates nothing: every entry of every variant, both passes, all
// modes, read from memory and from a real scratch channel, once the evaluator is
// sized for the model (as the run does when it has read it). The global operator new
// of this test binary counts its calls; it changes nothing else.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "common/counted_allocations.h"
#include "common/block_runner.h"
#include "common/scratch_file.h"
#include "likelihood_test_deck.h"

namespace choicefit::testing {
namespace {

// Three alternatives: constants for the first two, a generic column with an
// estimated lambda, a generic column with a fixed lambda and a scale factor; a
// weight; every fifth observation lacks alternative 3.
std::unique_ptr<TestDeck> MakeDeck(Variant variant, std::vector<double>& x) {
  auto deck = std::make_unique<TestDeck>(variant, 3, 4, 6);
  deck->structure.nsv = {1, 1, 0};
  deck->structure.ngv = 2;
  deck->SetColumn(0, 0, 1);
  deck->SetColumn(1, 1, 1);
  for (int k = 0; k < 3; ++k) {
    deck->SetColumn(k, 2, 2 + k);
    deck->SetColumn(k, 3, 5);
  }
  deck->SetLambdaGroup(2, 1);
  deck->SetLambdaGroup(3, 2);
  deck->SetLambda(1, 1, 0.5);
  deck->SetLambda(2, 0, 0.3);
  deck->scale[3] = 0.1;
  deck->nwt = 6;
  deck->nscale = 1;  // the final entry goes back to raw units
  x = {0.2, -0.1, -0.4, 0.3};
  ExtraParameterTables& t = deck->tables;
  switch (variant) {
    case Variant::kLogit:
      break;
    case Variant::kMixedLogit:  // a normal coefficient with an estimated lambda, a negative lognormal
      deck->nscale = 0;
      t.distribution = {0, 0, 1, 3};
      t.spread_index = {0, 0, 1, 2};
      t.n_random = 2;
      t.draws = 7;
      t.draw_kind = 2;
      x.insert(x.end(), {0.3, 0.2});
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
      t.n_phi = 1;
      t.phi_index = {1, 1, 1};
      t.n_mu = 1;
      t.mu_index = {1, 1, 1};
      x.insert(x.end(), {0.5, 0.2});
      break;
    case Variant::kNestedLogit:
      t.n_nests = 1;
      t.nest = {1, 1, 0};
      t.n_nest_lambda = 1;
      t.nest_lambda_index = {1};
      t.nest_lambda = {0.6};
      x.push_back(0.6);
      break;
  }
  x.push_back(0.5);  // the estimated lambda
  deck->Finish();
  for (int t_obs = 0; t_obs < 50; ++t_obs) {
    const double a = 1 + 0.1 * t_obs;
    std::vector<double> d = {0, 0, t_obs % 5 == 0 ? -1.0 : 0.0};
    d[static_cast<std::size_t>(t_obs % (t_obs % 5 == 0 ? 2 : 3))] = 1;
    deck->AddObservation({1, a, 2 * a, 3 - 0.05 * t_obs, 20.0 + t_obs, 0.5 + 0.01 * t_obs}, d);
  }
  return deck;
}

struct Entry {
  int mode;
  int pass;
};

constexpr Entry kEntries[] = {{1, 1}, {2, 1}, {4, 1}, {1, 2}, {2, 2}, {4, 2}, {3, 2}};

template <class Source>
void ExpectNoAllocation(TestDeck& deck, LikelihoodEvaluator& evaluator, Source& source, std::vector<double> x,
                        const char* where) {
  x.resize(kMaxParameters, 0.0);
  std::vector<double> gradient(kMaxParameters, 0.0);
  const LikelihoodModel model = deck.Model();
  for (const Entry& entry : kEntries) {
    double f = 1e300;
    const long long before = AllocationCount();
    const UnallowedPoint status = evaluator.Evaluate(source, deck.nobs, model, x, gradient, f, entry.mode, entry.pass);
    const long long allocations = AllocationCount() - before;
    ASSERT_TRUE(status.allowed()) << DescribeUnallowedPoint(status);
    EXPECT_EQ(allocations, 0) << where << ", mode " << entry.mode << ", pass " << entry.pass;
  }
}

TEST(EvaluationAllocations, NoEntryOfAnyVariantAllocates) {
  // The counter sees this binary's allocations at all.
  const long long before = AllocationCount();
  auto probe = std::make_unique<int>(1);
  ASSERT_GT(AllocationCount(), before);

  for (Variant variant : {Variant::kLogit, Variant::kStandardDogit, Variant::kGeneralizedDogit, Variant::kLinIptLogit,
                          Variant::kBtIptLogit, Variant::kNestedLogit}) {
    SCOPED_TRACE(static_cast<int>(variant));
    std::vector<double> x;
    auto deck = MakeDeck(variant, x);
    auto evaluator = std::make_unique<LikelihoodEvaluator>();
    evaluator->Reserve(deck->layout.free_count);
    MemoryRecords memory(deck->records);
    ExpectNoAllocation(*deck, *evaluator, memory, x, "from memory");

    ScratchFile channel(2);
    const PreparedRecordShape shape(deck->structure, deck->scale, deck->nwt);
    channel.Rewind();
    channel.KeepLeadingPart(shape.choice_offset() + 3);  // pass 1 reads these alone
    const std::size_t length = shape.length();
    for (int t = 0; t < deck->nobs; ++t) {
      channel.Write(std::span<const double>(deck->records.data() + static_cast<std::size_t>(t) * length, length));
    }
    ExpectNoAllocation(*deck, *evaluator, channel, x, "from the scratch channel");
  }
}

// The mixed logit sizes its person buffers in its first entry of each kind; every
// later entry, from memory, from the scratch channel and on two threads, allocates
// nothing, however many persons and draws it runs through.
TEST(EvaluationAllocations, MixedLogitEntriesAllocateNothingAfterTheFirst) {
  std::vector<double> x;
  auto deck = MakeDeck(Variant::kMixedLogit, x);
  x.resize(kMaxParameters, 0.0);
  std::vector<int> persons;
  for (int t = 0; t < deck->nobs; t += 3) persons.push_back(t);
  persons.push_back(deck->nobs);
  LikelihoodModel model = deck->Model();
  model.person_start = persons;
  ScratchFile channel(2);
  const PreparedRecordShape shape(deck->structure, deck->scale, deck->nwt);
  channel.Rewind();
  channel.KeepLeadingPart(shape.choice_offset() + 3);
  const std::size_t length = shape.length();
  for (int t = 0; t < deck->nobs; ++t) {
    channel.Write(std::span<const double>(deck->records.data() + static_cast<std::size_t>(t) * length, length));
  }
  BlockRunner runner(2);
  MemoryRecords memory(deck->records);
  std::vector<double> gradient(kMaxParameters, 0.0);
  LikelihoodEvaluator evaluator;
  for (const Entry& entry : kEntries) {
    for (int time = 0; time < 2; ++time) {
      double f = 1e300;
      const long long before = AllocationCount();
      ASSERT_TRUE(evaluator.Evaluate(memory, deck->nobs, model, x, gradient, f, entry.mode, entry.pass).allowed());
      ASSERT_TRUE(
          evaluator.Evaluate(channel, deck->nobs, model, x, gradient, f, entry.mode, entry.pass, nullptr, &runner)
              .allowed());
      if (time == 1) {
        EXPECT_EQ(AllocationCount() - before, 0) << "mode " << entry.mode << ", pass " << entry.pass;
      }
    }
  }
}

}  // namespace
}  // namespace choicefit::testing
