// The record the reports quote, made as the entries pass: the lowest -LL of the
// constants-only pass, then finit and fzero at the first entry of the full model.
#include "driver/recording_evaluator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "likelihood/likelihood_test_deck.h"

namespace choicefit::testing {
namespace {

EntryOutput RunEntry(TestDeck& deck, RecordingEvaluator& evaluator, std::vector<double> x, int mode, int pass) {
  x.resize(kMaxParameters, 0.0);
  EntryOutput out;
  out.gradient.assign(kMaxParameters, 0.0);
  out.f = 1e300;
  MemoryRecords source(deck.records);
  out.status = evaluator.Evaluate(source, deck.nobs, deck.Model(), x, out.gradient, out.f, mode, pass);
  out.x = x;
  return out;
}

TEST(RecordingEvaluator, FinitAndFzeroAtTheFirstEntryOfTheFullModel) {
  auto deck = std::make_unique<TestDeck>(Variant::kLogit, 2, 2, 4);
  deck->structure.nsv = {1, 0};
  deck->structure.ngv = 1;
  deck->nwt = 4;
  deck->SetColumn(0, 0, 1);
  deck->SetColumn(0, 1, 2);
  deck->SetColumn(1, 1, 3);
  deck->Finish();
  deck->AddObservation({1, 0.4, -0.3, 2}, {1, 0});
  deck->AddObservation({1, 0.1, 0.2, 1}, {0, 1});
  auto evaluator = std::make_unique<RecordingEvaluator>();
  const double f_a = RunEntry(*deck, *evaluator, {0.0, 0.0}, 1, 1).f;
  const double f_b = RunEntry(*deck, *evaluator, {0.5, 0.0}, 2, 1).f;
  const double f_c = RunEntry(*deck, *evaluator, {3.0, 0.0}, 4, 1).f;
  EXPECT_FALSE(evaluator->recorded().fzero_recorded);
  const double lowest = std::min({f_a, f_b, f_c});
  const double f_start = RunEntry(*deck, *evaluator, {0.5, 0.8}, 1, 2).f;
  ASSERT_NE(f_start, lowest);
  EXPECT_TRUE(evaluator->recorded().finit_recorded);
  EXPECT_EQ(evaluator->recorded().finit, -f_start);
  EXPECT_EQ(evaluator->recorded().fzero, -lowest);
  // Later entries of pass 2 change neither.
  RunEntry(*deck, *evaluator, {0.2, 0.3}, 2, 2);
  EXPECT_EQ(evaluator->recorded().finit, -f_start);

  // INIT = 1: no constants-only pass; "fzero" comes from the starting-values file.
  deck->init = 1;
  auto restarted = std::make_unique<RecordingEvaluator>();
  restarted->SetFzero(-1.25);
  RunEntry(*deck, *restarted, {0.5, 0.8}, 1, 2);
  EXPECT_EQ(restarted->recorded().fzero, -1.25);
  EXPECT_EQ(restarted->recorded().finit, -f_start);
}

}  // namespace
}  // namespace choicefit::testing
