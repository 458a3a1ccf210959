// The nested logit's likelihood: its value against a direct computation in long
// double, its gradient against central differences for every kind of parameter (a
// coefficient shared by two nests included), the logit at coefficients of 1, a nest of
// one alternative, small coefficients with large utilities, and the unallowed points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "common/packed_matrix.h"
#include "nested_logit_deck.h"
#include "support/gradient_checker.h"

namespace choicefit::testing {
namespace {

// Builds decks from a NestedSetup, fills them with seeded random observations and runs them
// through RunEntry, then compares the result with one reached another way: finite differences, a
// direct formula, the plain logit, or the same data at another coefficient. NestedStart lays out
// the parameter vector the tests index into: six betas, the free nest coefficients from
// kNestedDeckColumns on, then two Box-Cox lambdas if the setup has them. Mode 2 yields value and
// gradient, mode 4 serves where only the value is read, and mode 3 is the final entry, which also
// gives second moments. The value f is minus the log-likelihood.
const std::vector<double> kBetas = {0.4, -0.3, 0.2, 0.15, -0.8, -0.5};

struct NestedCase {
  const char* name;
  NestedSetup setup;
  bool unusual_choices = false;
};

void PrintTo(const NestedCase& c, std::ostream* os) { *os << c.name; }

// 60 observations, alternatives missing from some choice sets (a nest then keeps one
// member or none); with unusual choices also fractional, absent and double choices and
// a utility far below the floor.
void AddObservations(TestDeck& deck, bool unusual) {
  // The fixed seed gives two decks filled by separate calls the same observations, which the
  // comparison with the plain logit relies on.
  std::mt19937 random(20261215);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int t = 0; t < 60; ++t) {
    std::vector<double> raw = RandomNestedRaw(random, 0.5 + uniform(random));
    std::vector<double> d = {0, 0, 0, 0};
    if (t % 5 == 1) d[1] = -1;
    if (t % 7 == 3) d[0] = d[1] = -1;
    if (t % 11 == 4) d[3] = -1;
    std::vector<int> available;
    for (int k = 0; k < 4; ++k) {
      if (d[k] >= 0) available.push_back(k);
    }
    // Alternative 3 is never withdrawn, so the list is never empty and the remainder is defined.
    // At t = 59 both the 7 and the 11 rule apply (59 = 8 * 7 + 3 = 5 * 11 + 4), leaving
    // alternative 3 as the whole choice set.
    d[available[static_cast<std::size_t>(random() % available.size())]] = 1;
    deck.AddObservation(raw, d);
  }
  if (unusual) {
    std::vector<double> raw = RandomNestedRaw(random, 1.3);
    deck.AddObservation(raw, {0.3, 0.7, -1, 0});
    // Nothing chosen: every term of the log-likelihood carries a choice value as factor, so this
    // observation adds nothing to f.
    deck.AddObservation(raw, {0, 0, 0, 0});
    deck.AddObservation(raw, {1, 0, 1, 0});
    // With the cost coefficient of -0.5 in kBetas and no Box-Cox, the cost term alone is -5000.
    raw[8] = 1e4;  // cost of alternative 3: its utility lies far below the floor
    deck.AddObservation(raw, {0, 0, 1, 0});
  }
}

double Relative(double analytic, double reference, double scale) {
  // The scale keeps a near-zero reference from inflating the error. With a largest gradient of 50
  // the caller passes 0.05, so an entry whose reference is 0.001 may be off by 5e-8 and still pass
  // the 1e-6 limit.
  return std::fabs(analytic - reference) / std::max(std::fabs(reference), scale);
}

class NestedGradientTest : public ::testing::TestWithParam<NestedCase> {};

TEST_P(NestedGradientTest, GradientAgreesWithCentralDifferences) {
  const NestedCase& c = GetParam();
  auto deck = MakeNestedDeck(c.setup);
  AddObservations(*deck, c.unusual_choices);
  const std::vector<double> x = NestedStart(c.setup, kBetas);
  const int n = deck->layout.free_count;
  // Catches a start vector that does not match the deck's free parameters before any gradient
  // entry is compared under the wrong index.
  ASSERT_EQ(static_cast<int>(x.size()), n);

  const EntryOutput at = RunEntry(*deck, x, 2, 2);
  ASSERT_TRUE(at.status.allowed()) << DescribeUnallowedPoint(at.status);
  ASSERT_TRUE(std::isfinite(at.f));
  double largest = 0;
  for (int p = 0; p < n; ++p) largest = std::max(largest, std::fabs(at.gradient[p]));
  const std::vector<double> differences = CentralDifferences(
      [&](std::span<const double> point) { return RunEntry(*deck, {point.begin(), point.end()}, 4, 2).f; }, x, 1e-5);
  for (int p = 0; p < n; ++p) {
    const double fd = differences[static_cast<std::size_t>(p)];
    EXPECT_LT(Relative(at.gradient[p], fd, 1e-3 * largest), 1e-6)
        << "parameter " << p + 1 << ": analytic " << at.gradient[p] << ", finite difference " << fd;
  }
  // The final entry gives the same value and gradient, and its second moments are
  // the outer products of the observations' gradients (positive on the diagonal).
  auto evaluator = std::make_unique<LikelihoodEvaluator>();
  // Uses a caller-owned evaluator because the second moments are read from it after the run.
  const EntryOutput final_entry = RunEntry(*deck, *evaluator, x, 3, 2);
  ASSERT_TRUE(final_entry.status.allowed());
  EXPECT_NEAR(final_entry.f, at.f, 1e-12 * std::fabs(at.f));
  for (int p = 0; p < n; ++p) {
    EXPECT_NEAR(final_entry.gradient[p], at.gradient[p], 1e-12 * largest);
    // A diagonal entry is a sum of squares, so it is zero only if no observation's gradient
    // depends on the parameter.
    EXPECT_GT(evaluator->second_moments()[PackedOffset(p, p)], 0) << "parameter " << p + 1;
  }
}

// The index list decides the length of x: {1, 1} is one parameter for two nests, whose gradient
// must collect both contributions, and {0, 1} leaves the fixed 0.7 out of x. With Box-Cox the
// shared case has 6 + 1 + 2 = 9 parameters.
INSTANTIATE_TEST_SUITE_P(
    Nests, NestedGradientTest,
    ::testing::Values(
        NestedCase{"TwoNests", {{1, 1, 2, 2}, {1, 2}, {0.5, 0.8}}},
        NestedCase{"TwoNestsBoxCoxUnusualChoices", {{1, 1, 2, 2}, {1, 2}, {0.5, 0.8}, true}, true},
        NestedCase{"SharedCoefficient", {{1, 1, 2, 2}, {1, 1}, {0.6, 0.6}, true}},
        NestedCase{"NestAndAloneAboveOne", {{1, 1, 1, 0}, {1}, {1.7}}, true},
        NestedCase{"OneFixedOneFree", {{2, 1, 1, 2}, {0, 1}, {0.7, 0.35}}},
        NestedCase{"SmallCoefficient", {{1, 1, 2, 2}, {1, 2}, {0.05, 0.3}}}),
    [](const ::testing::TestParamInfo<NestedCase>& info) { return std::string(info.param.name); });

// -LL computed here from the raw values in long double, without the program's scaling.
long double DirectMinusLogLikelihood(const std::vector<std::vector<double>>& raws,
                                     const std::vector<std::vector<double>>& choices, const std::array<int, 4>& nest,
                                     const std::vector<double>& lambda, const std::vector<double>& beta) {
  long double f = 0;
  for (std::size_t t = 0; t < raws.size(); ++t) {
    const std::vector<double>& r = raws[t];
    long double v[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = (k < 3 ? beta[k] : beta[3] * r[1]) + beta[4] * r[2 + k] + beta[5] * r[6 + k];
    }
    long double nest_sum[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      // Alternatives not offered stay out of the nest's sum S = sum exp(V/l), so the remaining
      // members share the nest among themselves.
      if (choices[t][k] >= 0 && nest[k] > 0) nest_sum[nest[k] - 1] += std::exp(v[k] / lambda[nest[k] - 1]);
    }
    long double numerator[4] = {0, 0, 0, 0};
    long double total = 0;
    for (int k = 0; k < 4; ++k) {
      if (choices[t][k] < 0) continue;
      if (nest[k] == 0) {
        numerator[k] = std::exp(v[k]);
      } else {
        const long double l = lambda[nest[k] - 1];
        // The numerator is exp(V/l) * S^(l-1). At l = 1 the power is 1 and the plain exp(V)
        // remains, the same as for an alternative outside the nests.
        numerator[k] = std::exp(v[k] / l) * std::pow(nest_sum[nest[k] - 1], l - 1);
      }
      total += numerator[k];
    }
    for (int k = 0; k < 4; ++k) {
      // The weight r[10] and the choice value multiply the log probability, so fractional or
      // double choices would count in proportion.
      if (choices[t][k] > 0) f -= r[10] * choices[t][k] * std::log(numerator[k] / total);
    }
  }
  return f;
}

TEST(NestedLogit, LikelihoodAgreesWithADirectComputation) {
  const NestedSetup setup{{1, 1, 2, 0}, {1, 2}, {0.45, 1.6}};
  auto deck = MakeNestedDeck(setup);
  std::mt19937 random(7);
  std::vector<std::vector<double>> raws;
  std::vector<std::vector<double>> choices;
  for (int t = 0; t < 25; ++t) {
    raws.push_back(RandomNestedRaw(random, 0.5 + 0.1 * (t % 10)));
    std::vector<double> d = {0, 0, 0, 0};
    if (t % 4 == 2) d[0] = -1;  // nest 1 keeps one member
    // The choice rotates over alternatives 2, 3 and 4 and never falls on alternative 1, the one
    // withdrawn above, so no -1 is overwritten.
    d[static_cast<std::size_t>(t % 3 == 0 ? 1 : (t % 3 == 1 ? 2 : 3))] = 1;
    choices.push_back(d);
    deck->AddObservation(raws.back(), d);
  }
  const EntryOutput out = RunEntry(*deck, NestedStart(setup, kBetas), 4, 2);
  ASSERT_TRUE(out.status.allowed());
  // The setup's coefficients serve as lambda directly, because both nests are free and NestedStart
  // put these same values into x.
  const long double expected = DirectMinusLogLikelihood(raws, choices, setup.nest, setup.coefficient, kBetas);
  EXPECT_NEAR(out.f, static_cast<double>(expected), 1e-12 * std::fabs(static_cast<double>(expected)));
}

TEST(NestedLogit, CoefficientsOfOneGiveTheLogit) {
  // Both coefficients are fixed (index 0), so NestedStart adds none to x and the same vector of 6
  // + 2 entries fits the logit deck too.
  const NestedSetup nested{{1, 1, 2, 2}, {0, 0}, {1.0, 1.0}, true};
  NestedSetup logit = nested;
  logit.variant = Variant::kLogit;
  auto nested_deck = MakeNestedDeck(nested);
  auto logit_deck = MakeNestedDeck(logit);
  AddObservations(*nested_deck, true);
  AddObservations(*logit_deck, true);
  const std::vector<double> x = NestedStart(nested, kBetas);
  for (int mode : {2, 3}) {
    const EntryOutput a = RunEntry(*nested_deck, x, mode, 2);
    const EntryOutput b = RunEntry(*logit_deck, x, mode, 2);
    ASSERT_TRUE(a.status.allowed());
    // The values must be equal with no tolerance, while the gradients may differ by rounding;
    // reordering the arithmetic of one variant alone can break this line.
    EXPECT_EQ(a.f, b.f);
    for (int p = 0; p < nested_deck->layout.free_count; ++p) {
      EXPECT_NEAR(a.gradient[p], b.gradient[p], 1e-12 * std::max(1.0, std::fabs(b.gradient[p])))
          << "mode " << mode << ", parameter " << p + 1;
    }
  }
}

TEST(NestedLogit, ANestOfOneAlternativeDoesNotDependOnItsCoefficient) {
  double f_first = 0;
  for (double lambda : {0.2, 1.0, 3.0}) {
    // Nest 1 holds alternative 1 alone. Its sum is then S = exp(V/l), and exp(V/l) * S^(l-1) =
    // exp(V) whatever l is: for V = 1 and l = 0.5, e^2 * e^-1 = e.
    const NestedSetup setup{{1, 2, 2, 3}, {1, 0, 0}, {lambda, 0.6, 1.0}};
    auto deck = MakeNestedDeck(setup);
    AddObservations(*deck, false);
    const EntryOutput out = RunEntry(*deck, NestedStart(setup, kBetas), 2, 2);
    ASSERT_TRUE(out.status.allowed());
    // The first value in the loop's list sets the reference, so 0.2 has to stay first or f_first
    // is still 0 when it is compared.
    if (lambda == 0.2) f_first = out.f;
    EXPECT_NEAR(out.f, f_first, 1e-12 * std::fabs(f_first)) << "coefficient " << lambda;
    // Demands an exact zero for the free coefficient, so terms that merely cancel up to rounding
    // are not enough.
    EXPECT_EQ(out.gradient[kNestedDeckColumns], 0.0) << "coefficient " << lambda;
  }
}

// A coefficient of 0.05 with utilities near the ceiling: exp(V/l) is far beyond the
// doubles, the probabilities and their logarithms are not.
TEST(NestedLogit, SmallCoefficientsWithLargeUtilitiesStayFinite) {
  const NestedSetup setup{{1, 1, 1, 2}, {1, 2}, {0.05, 0.5}};
  auto deck = MakeNestedDeck(setup);
  std::vector<std::vector<double>> raws;
  std::vector<std::vector<double>> choices;
  std::mt19937 random(3);
  for (int t = 0; t < 12; ++t) {
    raws.push_back(RandomNestedRaw(random, 1.0));
    // The constants carry the utilities to 600 and more; the choice falls on every
    // alternative in turn, the least likely included.
    choices.push_back({0, 0, 0, 0});
    choices.back()[static_cast<std::size_t>(t % 4)] = 1;
    deck->AddObservation(raws.back(), choices.back());
  }
  // 660 / 0.05 is 13200, while a double's exp overflows just above 709. Constants of 600 against
  // 660 differ by 1200 after the division, so a choice of alternative 2 has a probability near
  // exp(-1200), which underflows, although its logarithm is an ordinary number.
  const std::vector<double> betas = {640, 600, 660, 130, -1.0, -0.5};
  const EntryOutput out = RunEntry(*deck, NestedStart(setup, betas), 2, 2);
  ASSERT_TRUE(out.status.allowed()) << DescribeUnallowedPoint(out.status);
  ASSERT_TRUE(std::isfinite(out.f));
  for (int p = 0; p < deck->layout.free_count; ++p) EXPECT_TRUE(std::isfinite(out.gradient[p])) << p + 1;
  // The same in long double through the log-sum form.
  long double expected = 0;
  for (std::size_t t = 0; t < raws.size(); ++t) {
    const std::vector<double>& r = raws[t];
    long double v[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = (k < 3 ? betas[k] : betas[3] * r[1]) + betas[4] * r[2 + k] + betas[5] * r[6 + k];
    }
    // Taking the largest exponent out first leaves terms of at most 1 in the sum, with at least
    // one equal to 1, so its logarithm is finite.
    long double top = std::max({v[0], v[1], v[2]}) / 0.05L;
    long double sum = 0;
    for (int k = 0; k < 3; ++k) sum += std::exp(v[k] / 0.05L - top);
    const long double log_s1 = top + std::log(sum);  // ln S_1
    const long double log_n4 = v[3];                  // alone in nest 2
    // The same device for two terms: ln(e^a + e^b) is the larger of them plus the log of the sum
    // of both after subtracting it.
    const long double log_total = std::max(0.05L * log_s1, log_n4) +
                                  std::log(std::exp(0.05L * log_s1 - std::max(0.05L * log_s1, log_n4)) +
                                           std::exp(log_n4 - std::max(0.05L * log_s1, log_n4)));
    const int k = static_cast<int>(t % 4);
    // This is V/l + (l - 1) ln S, the logarithm of the nested numerator. Alternative 4 is alone in
    // its nest, so its 0.5 cancels and V remains.
    const long double log_n = k < 3 ? v[k] / 0.05L - log_s1 + 0.05L * log_s1 : log_n4;
    expected -= log_n - log_total;
  }
  EXPECT_NEAR(out.f, static_cast<double>(expected), 1e-9 * std::fabs(static_cast<double>(expected)));
}

TEST(NestedLogit, ACoefficientNotAboveZeroIsUnallowed) {
  const NestedSetup setup{{1, 1, 2, 2}, {1, 2}, {0.5, 0.8}};
  auto deck = MakeNestedDeck(setup);
  AddObservations(*deck, false);
  // Zero is refused as well as negative values, since V/l needs a division by l. NaN compares
  // false with everything, so a check written as l <= 0 would let it pass.
  for (double bad : {0.0, -0.3, std::numeric_limits<double>::quiet_NaN()}) {
    std::vector<double> x = NestedStart(setup, kBetas);
    x[kNestedDeckColumns + 1] = bad;
    const EntryOutput out = RunEntry(*deck, x, 2, 2, 5.0);
    EXPECT_EQ(out.status.test, UnallowedTest::kNestCoefficientNotPositive) << bad;
    // The status counts parameters from 0, giving 7 for the second coefficient, while the message
    // counts from 1 and says entry 8.
    EXPECT_EQ(out.status.parameter, kNestedDeckColumns + 1);
    // The 5.0 handed to RunEntry comes back doubled, so a refused point reports a worse value than
    // the one given.
    EXPECT_EQ(out.f, 10.0);
    EXPECT_NE(DescribeUnallowedPoint(out.status).find("nest coefficient entry 8"), std::string::npos)
        << DescribeUnallowedPoint(out.status);
  }
}

}  // namespace
}  // namespace choicefit::testing
