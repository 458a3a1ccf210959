// The mixed logit's simulated likelihood: the draws against their definitions, the
// value against a direct computation in long double, the gradient against central
// differences for every distribution (with weights and an estimated Box-Cox lambda),
// and a person whose observations straddle a 4096-observation boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "likelihood/simulation_draws.h"
#include "likelihood_test_deck.h"
#include "support/gradient_checker.h"

namespace choicefit::testing {
namespace {

// Checks the simulation in two stages: first the uniform draws and the variates made from them on
// their own, then the whole evaluator on small synthetic decks. MakeMixedDeck fills a deck and
// keeps the same raw values and choices beside it, so RunMixed can send the deck through the
// evaluator while DirectLogLikelihood recomputes the answer from the kept values. That
// recomputation takes its draws from PersonUniforms and MixingVariate, so only the first stage
// tests their distributions. The parameter order is shared throughout: four means, one spread per
// random coefficient, then the Box-Cox lambda.
TEST(SimulationDrawsTest, HaltonElementsAreTheRadicalInverses) {
  EXPECT_EQ(HaltonElement(0, 1), 0.5);
  EXPECT_EQ(HaltonElement(0, 2), 0.25);
  EXPECT_EQ(HaltonElement(0, 3), 0.75);
  EXPECT_EQ(HaltonElement(0, 6), 0.375);  // 110 in base 2
  EXPECT_DOUBLE_EQ(HaltonElement(1, 1), 1.0 / 3);
  EXPECT_DOUBLE_EQ(HaltonElement(1, 5), 2.0 / 3 + 1.0 / 9);  // 12 in base 3
  EXPECT_DOUBLE_EQ(HaltonElement(2, 7), 2.0 / 5 + 1.0 / 25);  // 12 in base 5
  // Person 2 of R = 4 takes the elements 10 + 8 + 1 .. 10 + 8 + 4 of its prime's sequence.
  std::vector<double> u(4);
  // Persons and dimensions count from 0 here: dimension 1 means the second prime, 3, and persons 0
  // and 1 have used eight elements before this one. The expected values do not involve the seed
  // 99.
  PersonUniforms(1, 99, 2, 1, u);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(u[r], HaltonElement(1, 19 + r));
}

TEST(SimulationDrawsTest, LatinHypercubeHasOneDrawPerStratumAndDependsOnItsKeyAlone) {
  const int r_count = 50;
  std::vector<double> u(r_count), again(r_count), other(r_count), next(r_count);
  PersonUniforms(2, 7, 3, 1, u);
  PersonUniforms(2, 7, 3, 1, again);
  // Each of these two calls changes one part of the key, the person here and the seed in the next,
  // so a key part that is ignored shows up as equal vectors.
  PersonUniforms(2, 7, 4, 1, other);
  PersonUniforms(2, 8, 3, 1, next);
  EXPECT_EQ(u, again);
  EXPECT_NE(u, other);
  EXPECT_NE(u, next);
  std::vector<double> sorted = u;
  std::sort(sorted.begin(), sorted.end());
  // All strata share one offset: with a shift of 0.3 the sorted draws are 0.3/50, 1.3/50, 2.3/50
  // and so on, so sorted[r] * 50 - r gives 0.3 for every r.
  const double shift = sorted[0] * r_count;
  for (int r = 0; r < r_count; ++r) EXPECT_NEAR(sorted[r] * r_count - r, shift, 1e-12);
  EXPECT_NE(u, sorted);  // shuffled
}

TEST(SimulationDrawsTest, PseudoRandomDrawsAreUniformAndKeyed) {
  const int r_count = 20000;
  std::vector<double> u(r_count), again(r_count);
  PersonUniforms(3, 12345, 17, 0, u);
  PersonUniforms(3, 12345, 17, 0, again);
  EXPECT_EQ(u, again);
  double sum = 0, square = 0;
  for (double v : u) {
    // The bounds are strict because the normal quantile is infinite at 0 and at 1.
    ASSERT_GT(v, 0);
    ASSERT_LT(v, 1);
    sum += v;
    square += v * v;
  }
  EXPECT_NEAR(sum / r_count, 0.5, 0.01);
  // E[v^2] is 1/3 for a uniform, and taking off the squared mean 1/4 leaves the variance 1/12.
  EXPECT_NEAR(square / r_count - 0.25, 1.0 / 12, 0.003);
  // Swapping two key parts must change the key, so a plain sum or exclusive or of the parts would
  // fail.
  EXPECT_NE(DrawKey(1, 2, 3, 4), DrawKey(1, 2, 4, 3));
}

TEST(SimulationDrawsTest, VariatesInvertTheirDistributions) {
  EXPECT_NEAR(NormalQuantile(0.975), 1.959963984540054, 1e-14);
  for (double u : {1e-12, 1e-6, 0.01, 0.02425, 0.2, 0.5, 0.7, 0.97575, 0.999, 1 - 1e-9}) {
    const double x = NormalQuantile(u);
    const double phi = 0.5 * std::erfc(-x / std::sqrt(2.0));
    // The tolerance shrinks with the nearer tail, so at u = 1e-12 the error allowed is about 1e-15
    // and not a fixed amount that would hide a wrong tail.
    EXPECT_NEAR(phi, u, 1e-15 + 1e-13 * std::min(u, 1 - u)) << u;
  }
  // Code 4 is uniform on (-1, 1), so 0.25 maps to 2 * 0.25 - 1; code 5 is triangular on the same
  // interval, and code 1 is the standard normal.
  EXPECT_EQ(MixingVariate(4, 0.25), -0.5);
  EXPECT_EQ(MixingVariate(5, 0.5), 0.0);
  EXPECT_DOUBLE_EQ(MixingVariate(5, 0.125), -0.5);  // F(-0.5) = (1 - 0.5)^2 / 2
  EXPECT_DOUBLE_EQ(MixingVariate(5, 0.875), 0.5);
  EXPECT_EQ(MixingVariate(1, 0.5), 0.0);
}

// Three alternatives: constants of 1 and 2, a generic time and a generic cost; the
// weight in variable 8. Persons of 1 to 5 observations.
struct MixedDeck {
  std::unique_ptr<TestDeck> deck;
  // First observation of each person, closed by the observation count, so person n covers
  // person_start[n] up to but not including person_start[n + 1].
  std::vector<int> person_start;
  std::vector<std::vector<double>> raw;  // per observation
  // Per observation and alternative: 1 chosen, 0 offered, -1 not offered.
  std::vector<std::vector<double>> choices;
};

// A positive person_length gives persons of that length; with 0, each observation after the first
// opens a new person with a chance of about one in three. Variables count from 1 in SetColumn and
// from 0 in raw, so variable 8 is raw[7].
MixedDeck MakeMixedDeck(std::array<int, 4> codes, int draws, int kind, bool box_cox, int observations,
                        int person_length) {
  MixedDeck m;
  m.deck = std::make_unique<TestDeck>(Variant::kMixedLogit, 3, 4, 8);
  TestDeck& d = *m.deck;
  d.structure.nsv = {1, 1, 0};
  d.structure.ngv = 2;
  d.SetColumn(0, 0, 1);
  d.SetColumn(1, 1, 1);
  for (int k = 0; k < 3; ++k) {
    d.SetColumn(k, 2, 2 + k);
    d.SetColumn(k, 3, 5 + k);
  }
  d.nwt = 8;
  if (box_cox) {
    d.SetLambdaGroup(3, 1);
    d.SetLambda(1, 1, 0.6);
  }
  ExtraParameterTables& t = d.tables;
  for (int j = 0; j < 4; ++j) {
    t.distribution[j] = codes[j];
    // Spread indices count from 1 in column order and skip fixed coefficients: codes {0, 4, 5, 0}
    // give {0, 1, 2, 0}.
    if (codes[j] != 0) t.spread_index[j] = ++t.n_random;
  }
  t.draws = draws;
  t.draw_kind = kind;
  t.seed = 42;
  d.Finish();
  std::mt19937 random(2718);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  double weight = 1;
  for (int t_obs = 0; t_obs < observations; ++t_obs) {
    const bool first = person_length > 0 ? t_obs % person_length == 0 : (t_obs == 0 || random() % 3 == 0);
    if (first) {
      m.person_start.push_back(t_obs);
      // Drawn once per person, because DirectLogLikelihood applies the weight of the person's
      // first observation to the whole person.
      weight = 0.5 + uniform(random);
    }
    std::vector<double> raw(8);
    raw[0] = 1;
    for (int k = 0; k < 3; ++k) raw[1 + k] = 0.2 + 1.5 * uniform(random);
    for (int k = 0; k < 3; ++k) raw[4 + k] = 0.3 + 2.0 * uniform(random);
    raw[7] = weight;
    std::vector<double> c = {0, 0, 0};
    if (t_obs % 4 == 3) c[1] = -1;
    int chosen = static_cast<int>(random() % 3);
    // A draw that falls on the withdrawn alternative moves to alternative 0, which is always
    // offered, so the -1 is not overwritten.
    if (c[chosen] < 0) chosen = 0;
    c[chosen] = 1;
    d.AddObservation(raw, c);
    m.raw.push_back(raw);
    m.choices.push_back(c);
  }
  m.person_start.push_back(observations);
  return m;
}

LikelihoodModel ModelOf(MixedDeck& m) {
  LikelihoodModel model = m.deck->Model();
  model.person_start = m.person_start;
  return model;
}

EntryOutput RunMixed(MixedDeck& m, std::vector<double> x, int mode) {
  x.resize(kMaxParameters, 0.0);
  EntryOutput out;
  out.gradient.assign(kMaxParameters, 0.0);
  out.f = 1e300;
  LikelihoodEvaluator evaluator;
  MemoryRecords source(m.deck->records);
  out.status = evaluator.Evaluate(source, m.deck->nobs, ModelOf(m), x, out.gradient, out.f, mode, 2);
  out.x = x;
  return out;
}

// Sum over persons of w ln((1/R) sum_r prod_t P(chosen)), in long double, from the raw
// values (Box-Cox cost (x^l - 1)/l when the deck has it).
long double DirectLogLikelihood(const MixedDeck& m, const std::vector<double>& x, bool box_cox) {
  const ExtraParameterTables& t = m.deck->tables;
  const int draws = t.draws;
  // The lambda follows the four means and the spreads: with two random coefficients it is x[6].
  const long double lambda = box_cox ? x[static_cast<std::size_t>(4 + t.n_random)] : 1.0;
  long double total = 0;
  const int persons = static_cast<int>(m.person_start.size()) - 1;
  for (int n = 0; n < persons; ++n) {
    std::array<std::vector<double>, 4> u;
    for (int j = 0; j < 4; ++j) {
      if (t.distribution[j] == 0) continue;
      u[j].resize(static_cast<std::size_t>(draws));
      PersonUniforms(t.draw_kind, t.seed, static_cast<std::uint64_t>(n), t.spread_index[j] - 1, u[j]);
    }
    long double mean = 0;
    for (int r = 0; r < draws; ++r) {
      std::array<long double, 4> beta;
      for (int j = 0; j < 4; ++j) {
        beta[j] = x[j];
        if (t.distribution[j] == 0) continue;
        // The mean and spread apply before the exponential, so for codes 2 and 3 they are on the
        // log scale, and code 3 then flips the sign.
        const long double z = x[j] + x[4 + t.spread_index[j] - 1] * MixingVariate(t.distribution[j], u[j][r]);
        beta[j] = t.distribution[j] == 2 ? std::exp(z) : t.distribution[j] == 3 ? -std::exp(z) : z;
      }
      // Restarts for every draw and runs over all the person's observations, since one draw of the
      // coefficients holds for the whole person.
      long double log_product = 0;
      for (int o = m.person_start[n]; o < m.person_start[n + 1]; ++o) {
        const std::vector<double>& raw = m.raw[o];
        std::array<long double, 3> v{};
        long double s = 0;
        for (int k = 0; k < 3; ++k) {
          if (m.choices[o][k] < 0) continue;
          long double cost = raw[4 + k];
          if (box_cox) cost = (std::pow(cost, (long double)lambda) - 1) / lambda;
          v[k] = (k < 2 ? beta[k] : 0) + beta[2] * raw[1 + k] + beta[3] * cost;
          s += std::exp(v[k]);
        }
        for (int k = 0; k < 3; ++k) {
          if (m.choices[o][k] > 0) log_product += m.choices[o][k] * (v[k] - std::log(s));
        }
      }
      mean += std::exp(log_product) / draws;
    }
    // The logarithm comes after averaging over the draws; averaging the log products would be a
    // different, smaller quantity.
    total += m.raw[m.person_start[n]][7] * std::log(mean);
  }
  return total;
}

struct GradientCase {
  const char* name;
  std::array<int, 4> codes;
  int kind;
  bool box_cox;
};

void PrintTo(const GradientCase& c, std::ostream* os) { *os << c.name; }

class MixedGradientTest : public ::testing::TestWithParam<GradientCase> {};

TEST_P(MixedGradientTest, ValueAgreesWithDirectComputationAndGradientWithCentralDifferences) {
  const GradientCase& c = GetParam();
  MixedDeck m = MakeMixedDeck(c.codes, 40, c.kind, c.box_cox, 90, 0);
  std::vector<double> x = {0.3, -0.2, -0.7, -0.4};
  const double mean_start[6] = {0, 0, -0.5, -1.0};
  for (int j = 0; j < 4; ++j) {
    // Means of exponentiated coefficients are logs: -1.0 on the cost gives a median coefficient of
    // -exp(-1), about -0.37.
    if (c.codes[j] == 2 || c.codes[j] == 3) x[j] = mean_start[j];
  }
  for (int j = 0; j < 4; ++j) {
    // Pushed in column order to match the spread indices, e.g. 0.7 for a random time and 0.9 for a
    // random cost.
    if (c.codes[j] != 0) x.push_back(0.3 + 0.2 * j);
  }
  if (c.box_cox) x.push_back(0.6);
  const int n = m.deck->layout.free_count;
  ASSERT_EQ(static_cast<int>(x.size()), n);

  const EntryOutput at = RunMixed(m, x, 2);
  ASSERT_TRUE(at.status.allowed()) << DescribeUnallowedPoint(at.status);
  EXPECT_NEAR(-at.f, static_cast<double>(DirectLogLikelihood(m, x, c.box_cox)), 1e-10 * std::fabs(at.f));
  // The seed is fixed, so every evaluation uses the same draws and f is a smooth function of x;
  // fresh draws would swamp the differences with noise.
  const std::vector<double> differences =
      CentralDifferences([&](std::span<const double> point) { return RunMixed(m, {point.begin(), point.end()}, 4).f; },
                         x, 1e-5);
  const auto count = static_cast<std::size_t>(n);
  ExpectGradientsAgree(std::span<const double>(at.gradient).first(count),
                       std::span<const double>(differences).first(count), 1e-6, "dLL/dx");
}

// The cases use all three draw kinds. With all coefficients fixed every draw gives the same
// product, so the average changes nothing and the value is that of a plain logit.
INSTANTIATE_TEST_SUITE_P(
    EveryDistribution, MixedGradientTest,
    ::testing::Values(GradientCase{"normal_halton", {0, 0, 1, 0}, 1, false},
                      GradientCase{"lognormal_mlhs", {0, 0, 2, 0}, 2, false},
                      GradientCase{"negative_lognormal_random", {0, 0, 0, 3}, 3, false},
                      GradientCase{"uniform_and_triangular", {0, 4, 5, 0}, 1, false},
                      GradientCase{"normal_constant_negative_lognormal_cost_box_cox", {1, 0, 0, 3}, 1, true},
                      GradientCase{"all_fixed_box_cox", {0, 0, 0, 0}, 1, true}),
    [](const ::testing::TestParamInfo<GradientCase>& info) { return std::string(info.param.name); });

// A person of three observations across the 4096th: the block ends after the person.
TEST(MixedLogitTest, PersonAcrossTheBlockBoundaryStaysWhole) {
  MixedDeck m = MakeMixedDeck({0, 0, 1, 3}, 3, 1, false, 4100, 3);
  // Person 1365 starts at observation 3 * 1365 = 4095 and the next at 4098, so observations 4095
  // to 4097 enclose the boundary. Splitting the person would give a sum of two logs of averages in
  // place of one.
  ASSERT_LT(m.person_start[1365], 4096);
  ASSERT_GT(m.person_start[1366], 4096);
  const std::vector<double> x = {0.3, -0.2, -0.7, -1.0, 0.5, 0.4};
  const EntryOutput at = RunMixed(m, x, 4);
  ASSERT_TRUE(at.status.allowed());
  EXPECT_NEAR(-at.f, static_cast<double>(DirectLogLikelihood(m, x, false)), 1e-10 * std::fabs(at.f));
}

}  // namespace
}  // namespace choicefit::testing
