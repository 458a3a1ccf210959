// The NESTED LOGIT observation of pass 2 without estimated lambdas is computed on its
// own path (the record's columns, the nests walked through their members) outside the
// final entry, and on the general path inside it. The two must give the same bits,
// observation by observation: the log-likelihood, the gradient of the betas and of the
// coefficients, and the refusal; the value-only entry the same log-likelihood.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "nested_logit_deck.h"

namespace choicefit::testing {
namespace {

struct PathCase {
  const char* name;
  NestedSetup setup;
  std::vector<double> betas;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const std::vector<double> kBetas = {0.4, -0.3, 0.2, 0.15, -0.8, -0.5};
// Constants that carry the utilities to 600 and more: with a coefficient of 0.05 the
// least likely alternatives' probabilities underflow while their logarithms do not.
const std::vector<double> kLargeBetas = {640, 600, 660, 130, -1.0, -0.5};

// Every kind of choice set and choice value the path branches on.
void AddVariedObservations(TestDeck& deck) {
  std::mt19937 random(20261216);
  const std::vector<std::vector<double>> choices = {
      {1, 0, 0, 0},     {0, 1, 0, 0},  {0, 0, 1, 0},      {0, 0, 0, 1},    {-1, 1, 0, 0},  // a nest of one left
      {-1, -1, 1, 0},  // a nest with no member offered
      {0, -1, 0, -1},  {0.3, 0.7, -1, 0}, {0, 0, 0, 0}, {1, 0, 1, 0}, {0, 2.5, 0, 0}, {0, 0, -1, 1},
      {-0.0, 1, 0, 0},  // a negative zero is an offered, unchosen alternative
  };
  for (std::size_t t = 0; t < choices.size(); ++t) {
    deck.AddObservation(RandomNestedRaw(random, t % 3 == 0 ? 2.5 : 1.0), choices[t]);
  }
  std::vector<double> raw = RandomNestedRaw(random, 0.0);  // weight 0
  deck.AddObservation(raw, {0, 1, 0, 0});
  raw = RandomNestedRaw(random, 1.4);
  raw[8] = 1e4;  // cost of alternative 3: its utility lies far below the floor
  deck.AddObservation(raw, {0, 0, 1, 0});
  deck.AddObservation(raw, {1, 0, 0, 0});
  raw = RandomNestedRaw(random, 1.0);
  raw[7] = -1e4;  // cost of alternative 2: its utility lies above the ceiling
  deck.AddObservation(raw, {1, 0, 0, 0});
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class NestedPathsTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(NestedPathsTest, OwnPathAndGeneralPathGiveTheSameBitsOnEveryObservation) {
  const PathCase& c = GetParam();
  auto deck = MakeNestedDeck(c.setup);
  AddVariedObservations(*deck);
  const LikelihoodModel model = deck->Model();
  const int n = deck->layout.free_count;
  const std::size_t length = deck->records.size() / static_cast<std::size_t>(deck->nobs);
  auto own = std::make_unique<LikelihoodEvaluator>();
  auto value_only = std::make_unique<LikelihoodEvaluator>();
  auto general = std::make_unique<LikelihoodEvaluator>();
  int refused = 0;
  int underflowing = 0;
  for (int t = 0; t < deck->nobs; ++t) {
    SCOPED_TRACE(t + 1);
    const double* record = deck->records.data() + static_cast<std::size_t>(t) * length;
    std::vector<double> x = NestedStart(c.setup, c.betas);
    x.resize(kMaxParameters, 0.0);
    std::vector<double> x_value = x, x_general = x;
    std::vector<double> g_own(kMaxParameters, 0.0), g_value(kMaxParameters, 0.0), g_general(kMaxParameters, 0.0);
    double f_own = 1.0, f_value = 1.0, f_general = 1.0;

    ASSERT_TRUE(own->Begin(model, x, 2, 2));
    const bool own_allowed = own->AddObservation(record);
    const UnallowedPoint own_status = own->Finish(g_own, f_own);
    ASSERT_TRUE(value_only->Begin(model, x_value, 4, 2));
    const bool value_allowed = value_only->AddObservation(record);
    value_only->Finish(g_value, f_value);
    ASSERT_TRUE(general->Begin(model, x_general, 3, 2));
    const bool general_allowed = general->AddObservation(record);
    const UnallowedPoint general_status = general->Finish(g_general, f_general);

    ASSERT_EQ(own_allowed, general_allowed);
    ASSERT_EQ(value_allowed, general_allowed);
    EXPECT_EQ(own_status.test, general_status.test);
    EXPECT_EQ(own_status.alternative, general_status.alternative);
    EXPECT_TRUE(SameBits(own_status.value, general_status.value));
    EXPECT_TRUE(SameBits(f_own, f_general)) << f_own << " " << f_general;
    EXPECT_TRUE(SameBits(f_value, f_general)) << f_value << " " << f_general;
    if (!own_allowed) {
      EXPECT_EQ(own_status.test, UnallowedTest::kUtilityAboveCeiling);
      ++refused;
      continue;
    }
    // The own path reads the record in place: it leaves the column table empty.
    double own_loaded = 0;
    for (int k = 0; k < 4; ++k) {
      for (int j = 0; j < kNestedDeckColumns; ++j) own_loaded += std::fabs(own->column_values()[k][j]);
    }
    EXPECT_EQ(own_loaded, 0.0);
    for (int p = 0; p < n; ++p) {
      EXPECT_TRUE(SameBits(g_own[p], g_general[p])) << "parameter " << p + 1 << ": " << g_own[p] << " " << g_general[p];
    }
    const ObservationArrays& o = general->observation();
    for (int k = 0; k < 4; ++k) {
      if (o.d[k] > 0 && o.p[k] < 1e-300) ++underflowing;
    }
  }
  EXPECT_EQ(refused, 1);  // the sample reached the ceiling where it meant to
  if (c.betas == kLargeBetas) {
    EXPECT_GT(underflowing, 0);  // and the underflow
  }
}

INSTANTIATE_TEST_SUITE_P(
    Nests, NestedPathsTest,
    ::testing::Values(PathCase{"TwoFreeNests", {{1, 1, 2, 2}, {1, 2}, {0.5, 0.8}}, kBetas},
                      PathCase{"SharedCoefficient", {{1, 1, 2, 2}, {1, 1}, {0.6, 0.6}}, kBetas},
                      PathCase{"NestAndAloneAboveOne", {{1, 1, 1, 0}, {1}, {1.7}}, kBetas},
                      PathCase{"OneFixedOneFree", {{2, 1, 1, 2}, {0, 1}, {0.7, 0.35}}, kBetas},
                      PathCase{"CoefficientOfOne", {{1, 1, 2, 2}, {1, 2}, {1.0, 0.45}}, kBetas},
                      PathCase{"AllFixed", {{1, 0, 2, 2}, {0, 0}, {0.5, 0.8}}, kBetas},
                      PathCase{"SmallCoefficientLargeUtilities", {{1, 1, 1, 2}, {1, 2}, {0.05, 0.5}}, kLargeBetas}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace choicefit::testing
