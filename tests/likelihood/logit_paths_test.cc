// The LOGIT observation of pass 2 is computed on its own path (the record's columns
// against the betas in the record's order) outside the final entry and on the
// general path inside it. The two must give the same bits, observation by
// observation: f, the gradient contributions and the working arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "likelihood_test_deck.h"

namespace choicefit::testing {
namespace {

// Alternatives 1 and 2 have constants; a generic attribute (variables 2-4) has beta
// 0.8; variable 5 is the weight.
std::unique_ptr<TestDeck> VariedDeck() {
  auto deck = std::make_unique<TestDeck>(Variant::kLogit, 3, 3, 5);
  deck->structure.nsv = {1, 1, 0};
  deck->structure.ngv = 1;
  deck->SetColumn(0, 0, 1);
  deck->SetColumn(1, 1, 1);
  for (int k = 0; k < 3; ++k) deck->SetColumn(k, 2, 2 + k);
  deck->nwt = 5;
  deck->Finish();
  deck->AddObservation({1, 0.5, -1.0, 2.0, 1}, {1, 0, 0});
  deck->AddObservation({1, 1.5, 0.2, 0, 2.5}, {0, 1, -1});           // third unavailable, weight 2.5
  deck->AddObservation({1, -900, 60, 0.1, 1}, {1, 0, 0});            // floored and chosen; P below DBL_MIN
  deck->AddObservation({1, 0.2, 0.4, 0.6, 0}, {0, 0, 1});            // weight 0
  deck->AddObservation({1, 0.1, 0.2, 0.3, 1.7}, {0.25, 0.5, 0.25});  // shares as choice values
  deck->AddObservation({1, 0.7, 0.3, -0.4, 1}, {-1, 1, 0});          // first unavailable
  deck->AddObservation({1, 0.3, 0.3, 0.3, 1}, {-1, -1, 1});          // one alternative offered
  deck->AddObservation({1, -850, -870, 0.2, 3}, {0, 1, 0});          // two floored, one chosen
  deck->AddObservation({1, 900, 0, 0, 1}, {1, 0, 0});                // above the ceiling
  return deck;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(LogitPaths, OwnPathAndGeneralPathGiveTheSameBitsOnEveryObservation) {
  auto deck = VariedDeck();
  const LikelihoodModel model = deck->Model();
  const std::size_t length = deck->records.size() / static_cast<std::size_t>(deck->nobs);
  auto own = std::make_unique<LikelihoodEvaluator>();
  auto general = std::make_unique<LikelihoodEvaluator>();
  int floored_seen = 0;
  for (int t = 0; t < deck->nobs; ++t) {
    SCOPED_TRACE(t + 1);
    const double* record = deck->records.data() + static_cast<std::size_t>(t) * length;
    std::vector<double> x_own = {0.3, -0.2, 0.8}, x_general = x_own;
    x_own.resize(kMaxParameters, 0.0);
    x_general.resize(kMaxParameters, 0.0);
    std::vector<double> g_own(kMaxParameters, 0.0), g_general(kMaxParameters, 0.0);
    double f_own = 1.0, f_general = 1.0;

    ASSERT_TRUE(own->Begin(model, x_own, 2, 2));
    const bool own_allowed = own->AddObservation(record);
    const UnallowedPoint own_status = own->Finish(g_own, f_own);
    ASSERT_TRUE(general->Begin(model, x_general, 3, 2));
    const bool general_allowed = general->AddObservation(record);
    const UnallowedPoint general_status = general->Finish(g_general, f_general);

    ASSERT_EQ(own_allowed, general_allowed);
    EXPECT_EQ(own_status.test, general_status.test);
    EXPECT_EQ(own_status.alternative, general_status.alternative);
    EXPECT_TRUE(SameBits(own_status.value, general_status.value));
    EXPECT_TRUE(SameBits(f_own, f_general)) << f_own << " " << f_general;
    if (!own_allowed) {
      EXPECT_EQ(own_status.test, UnallowedTest::kUtilityAboveCeiling);
      continue;
    }
    // The paths did differ: only the general one loads the columns into the table.
    double own_loaded = 0, general_loaded = 0;
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 3; ++j) {
        own_loaded += std::fabs(own->column_values()[k][j]);
        general_loaded += std::fabs(general->column_values()[k][j]);
      }
    }
    EXPECT_EQ(own_loaded, 0.0);
    EXPECT_GT(general_loaded, 0.0);
    for (int p = 0; p < 3; ++p) EXPECT_TRUE(SameBits(g_own[p], g_general[p])) << "gradient " << p;
    const ObservationArrays& a = own->observation();
    const ObservationArrays& b = general->observation();
    EXPECT_TRUE(SameBits(a.s, b.s));
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(SameBits(a.v[k], b.v[k])) << "v " << k;
      EXPECT_TRUE(SameBits(a.e[k], b.e[k])) << "e " << k;
      EXPECT_TRUE(SameBits(a.n[k], b.n[k])) << "n " << k;
      EXPECT_TRUE(SameBits(a.p[k], b.p[k])) << "p " << k;
      EXPECT_TRUE(SameBits(a.r[k], b.r[k])) << "r " << k;
      EXPECT_EQ(a.utility_floored[k], b.utility_floored[k]) << k;
      floored_seen += a.utility_floored[k] ? 1 : 0;
    }
  }
  EXPECT_EQ(floored_seen, 3);  // the sample reached the floor where it meant to
}

}  // namespace
}  // namespace choicefit::testing
