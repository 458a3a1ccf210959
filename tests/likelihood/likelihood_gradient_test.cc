// The analytic gradient and second moments against finite differences, for every
// variant, with and without estimated lambdas, weights other than 1, unavailable
// alternatives, unusual choice values and a utility held at the floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "likelihood/numerical_hessian.h"
#include "likelihood_test_deck.h"
#include "support/gradient_checker.h"

namespace choicefit::testing {
namespace {

// Checks the likelihood evaluator's derivatives against references obtained by other routes.
// MakeDeck turns a GradientCase into an in-memory deck plus a matching parameter vector, and
// RunEntry evaluates that pair: mode 2 supplies the analytic gradient, mode 4 the plain f values
// for differencing, mode 3 the final entry with its second moments. The parameterized test runs
// this for each listed case, and two single tests cover a model with 125 parameters and a scaled
// run. Second moments are read from the evaluator object after a mode 3 run, so the order in which
// one evaluator is reused matters throughout.
enum class Choices { kOneChosen, kUnusual };

// An aggregate filled by position in the case list and in the scaled test, so a new field belongs
// at the end with a default, as scaled has.
struct GradientCase {
  const char* name;
  Variant variant;
  bool lambdas;
  Choices choices;
  bool scaled = false;  // NSCALE = 1: the final entry works in raw units
};

// GoogleTest finds this overload by argument-dependent lookup and uses it when it prints a
// parameter; without it the struct would be shown as raw bytes.
void PrintTo(const GradientCase& c, std::ostream* os) { *os << c.name; }

// Three alternatives, five columns: the constants of alternatives 1 and 2, income
// (alternative 3 only), a generic time column and a generic cost column that
// alternative 3 lacks; variable 8 is the weight. With lambdas, time and income have
// estimated lambdas and cost a fixed one.
struct GradientDeck {
  // Held by pointer so that the deck keeps its address when GradientDeck is moved; Model() hands
  // out a span into the deck's scale array.
  std::unique_ptr<TestDeck> deck;
  // Starting point in the order betas, extra parameters of the variant, estimated lambdas; its
  // length must equal layout.free_count.
  std::vector<double> x;
};

// The order of steps counts: columns, lambda groups and extra-parameter tables come first because
// Finish derives the layout from them, and the scale factors must be in place before the first
// AddObservation, which multiplies them into the records.
GradientDeck MakeDeck(const GradientCase& c) {
  auto deck = std::make_unique<TestDeck>(c.variant, 3, 5, 8);
  deck->structure.nsv = {1, 1, 1};
  deck->structure.ngv = 2;
  deck->SetColumn(0, 0, 1);
  deck->SetColumn(1, 1, 1);
  deck->SetColumn(2, 2, 2);
  deck->SetColumn(0, 3, 3);
  deck->SetColumn(1, 3, 4);
  deck->SetColumn(2, 3, 5);
  deck->SetColumn(0, 4, 6);
  deck->SetColumn(1, 4, 7);
  deck->nwt = 8;
  if (c.lambdas) {
    deck->SetLambdaGroup(3, 1);
    deck->SetLambdaGroup(2, 2);
    deck->SetLambdaGroup(4, 3);
    // Type 1 marks a group as estimated and type 0 as fixed. Groups 1 and 2 therefore add two
    // entries to the parameter vector, while group 3 adds none and its Box-Cox transform with 0.5
    // is already applied when a record is built.
    deck->SetLambda(1, 1, 0.6);
    deck->SetLambda(2, 1, 0.3);
    deck->SetLambda(3, 0, 0.5);
  }
  std::vector<double> extra;
  ExtraParameterTables& t = deck->tables;
  switch (c.variant) {
    case Variant::kLogit:
    case Variant::kMixedLogit:
      break;
    case Variant::kStandardDogit:
      t.n_theta = 3;
      t.theta_index = {1, 2, 3};
      extra = {0.4, 0.3, 0.5};
      break;
    case Variant::kGeneralizedDogit: {
      t.n_theta = 6;
      int next = 1;
      for (int i = 0; i < 3; ++i) {
        // Numbers the off-diagonal pairs row by row from 1, with 0 on the diagonal for no
        // parameter: row 0 gets 0, 1, 2, row 1 gets 3, 0, 4 and row 2 gets 5, 6, 0.
        for (int m = 0; m < 3; ++m) t.theta_pair_index[i][m] = i == m ? 0 : next++;
      }
      extra = {0.3, 0.2, 0.25, 0.35, 0.15, 0.4};
      break;
    }
    case Variant::kLinIptLogit:
      // phi of alternatives 1 and 2 tied to one parameter.
      t.n_phi = 2;
      // Indices are 1-based and may repeat. Two distinct phi and three mu make the five values in
      // extra; the tied phi must collect the gradient contributions of both alternatives.
      t.phi_index = {1, 1, 2};
      t.n_mu = 3;
      t.mu_index = {1, 2, 3};
      extra = {0.5, 0.8, 0.3, -0.5, 0.6};
      break;
    case Variant::kBtIptLogit:
      // mu of alternatives 1 and 2 tied to one parameter.
      t.n_phi = 3;
      t.phi_index = {1, 2, 3};
      t.n_mu = 2;
      t.mu_index = {1, 1, 2};
      extra = {0.3, -0.2, 0.5, 0.4, 0.8};
      break;
    case Variant::kNestedLogit:  // its own deck of four alternatives: nested_logit_test.cc
      break;
  }
  deck->Finish();
  if (c.scaled) {
    deck->nscale = 1;
    // One factor per column; the two constants keep 1. Finish does not read the factors, so
    // setting them after it is enough.
    deck->scale = {1.0, 1.0, 0.25, 0.5, 2.0};
  }

  // The fixed seed makes the deck repeatable, so a failure can be reproduced. Adding or moving a
  // draw changes all values after it.
  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int t_obs = 0; t_obs < 40; ++t_obs) {
    std::vector<double> raw(8);
    raw[0] = 1;
    // The drawn attributes stay well above zero, which the Box-Cox transform needs for its
    // logarithm and fractional powers.
    raw[1] = 1 + 4 * uniform(random);      // income
    raw[2] = 0.5 + 2.5 * uniform(random);  // times
    raw[3] = 0.5 + 2.5 * uniform(random);
    raw[4] = 0.5 + 2.5 * uniform(random);
    raw[5] = 0.2 + 1.8 * uniform(random);  // costs
    raw[6] = 0.2 + 1.8 * uniform(random);
    raw[7] = 0.5 + 1.5 * uniform(random);  // weight
    std::vector<double> d = {0, 0, 0};
    if (t_obs % 5 == 1) d[2] = -1;
    // Both rules can hit the same observation, as at t_obs = 31 (31 % 5 = 1, 31 % 7 = 3).
    // Alternative 2 is never withdrawn, so the list of available alternatives below cannot be
    // empty and the modulus is never zero.
    if (t_obs % 7 == 3) d[0] = -1;
    std::vector<int> available;
    for (int k = 0; k < 3; ++k) {
      if (d[k] >= 0) available.push_back(k);
    }
    d[available[static_cast<std::size_t>(random() % available.size())]] = 1;
    deck->AddObservation(raw, d);
  }
  if (c.choices == Choices::kUnusual) {
    // Fractional choice values, no chosen alternative, two chosen alternatives, and an
    // alternative whose utility lies far below the floor (it is the chosen one).
    deck->AddObservation({1, 2, 1, 2, 1.5, 0.5, 1, 1.5}, {0.3, 0.7, -1});
    deck->AddObservation({1, 3, 2, 1, 1, 1, 0.5, 2}, {0, 0, 0});
    deck->AddObservation({1, 1.5, 1, 1, 2, 0.7, 0.4, 0.7}, {1, 1, 0});
    // The time of alternative 3 is 1e5 with a beta of -0.7, a utility term of -70000. With lambda
    // 0.6 the transformed time is (1000 - 1) / 0.6 = 1665, and the term is still about -1166.
    deck->AddObservation({1, 2, 1, 1, 1e5, 1, 1, 1.2}, {0, 0, 1});
  }

  std::vector<double> x = {0.3, -0.2, 0.4, -0.7, -0.5};
  x.insert(x.end(), extra.begin(), extra.end());
  // Two values for three groups, since the fixed cost lambda is not a parameter. They follow the
  // group order, time and then income.
  if (c.lambdas) {
    x.push_back(0.6);
    x.push_back(0.3);
  }
  return {std::move(deck), x};
}

class LikelihoodGradientTest : public ::testing::TestWithParam<GradientCase> {};

// Relative error with a lower bound on the denominator, so that a component near zero is judged
// against the size of the whole gradient or Hessian. With a largest entry of 50 and scale 1e-3 *
// 50 = 0.05, a limit of 1e-6 lets a tiny component be off by 5e-8. If reference and scale are both
// zero, the result can be NaN, which fails the comparison.
double Relative(double analytic, double reference, double scale) {
  return std::fabs(analytic - reference) / std::max(std::fabs(reference), scale);
}

TEST_P(LikelihoodGradientTest, GradientAndSecondMomentsAgreeWithFiniteDifferences) {
  const GradientCase& c = GetParam();
  GradientDeck g = MakeDeck(c);
  TestDeck& deck = *g.deck;
  const int n = deck.layout.free_count;
  // RunEntry pads a short vector with zeros, so a missing starting value would otherwise go
  // unnoticed and the test would run at another point.
  ASSERT_EQ(static_cast<int>(g.x.size()), n);

  const EntryOutput at = RunEntry(deck, g.x, 2, 2);
  ASSERT_TRUE(at.status.allowed()) << DescribeUnallowedPoint(at.status);
  ASSERT_TRUE(std::isfinite(at.f));
  if (c.choices == Choices::kUnusual) {
    // The differences below rest on mode 4, so its f has to agree with that of mode 2 on the
    // unusual records too.
    EXPECT_NEAR(RunEntry(deck, g.x, 4, 2).f, at.f, 1e-12 * std::fabs(at.f));
  }

  double largest = 0;
  for (int p = 0; p < n; ++p) largest = std::max(largest, std::fabs(at.gradient[p]));
  const std::vector<double> differences = CentralDifferences(
      [&](std::span<const double> point) { return RunEntry(deck, {point.begin(), point.end()}, 4, 2).f; }, g.x,
      1e-5);
  for (int p = 0; p < n; ++p) {
    const double fd = differences[static_cast<std::size_t>(p)];
    EXPECT_LT(Relative(at.gradient[p], fd, 1e-3 * largest), 1e-6)
        << "parameter " << p + 1 << ": analytic " << at.gradient[p] << ", finite difference " << fd;
  }

  // Final entry: the second-moment matrix.
  auto evaluator = std::make_unique<LikelihoodEvaluator>();
  // This overload takes the caller's evaluator because the second moments are read from it
  // afterwards; the shorter one uses a temporary evaluator.
  const EntryOutput final_entry = RunEntry(deck, *evaluator, g.x, 3, 2);
  ASSERT_TRUE(final_entry.status.allowed());
  EXPECT_NEAR(final_entry.f, at.f, 1e-12 * std::fabs(at.f));
  for (int p = 0; p < n; ++p) EXPECT_NEAR(final_entry.gradient[p], at.gradient[p], 1e-12 * largest);
  // A view, not a copy: its values are compared before the evaluator is used again, and later only
  // its size is needed.
  const std::span<const double> h = evaluator->second_moments();
  ASSERT_EQ(static_cast<int>(h.size()), n * (n + 1) / 2);

  // For LOGIT the second moments are the exact Hessian, so they can be checked by differencing.
  // The other variants hold sums of outer products, which the last block checks.
  if (c.variant == Variant::kLogit) {
    // The exact Hessian of f: columns are central differences of the gradient.
    double largest_h = 0;
    for (double value : h) largest_h = std::max(largest_h, std::fabs(value));
    for (int b = 0; b < n; ++b) {
      const double step = 1e-5 * std::max(1.0, std::fabs(g.x[b]));
      std::vector<double> up = g.x, down = g.x;
      up[b] += step;
      down[b] -= step;
      const std::vector<double> gu = RunEntry(deck, up, 2, 2).gradient;
      const std::vector<double> gd = RunEntry(deck, down, 2, 2).gradient;
      // Starting at b covers the lower triangle, the part that the packed storage holds.
      for (int a = b; a < n; ++a) {
        const double fd = (gu[a] - gd[a]) / (2 * step);
        EXPECT_LT(Relative(h[PackedOffset(a, b)], fd, 1e-3 * largest_h), 1e-6)
            << "H(" << a + 1 << ", " << b + 1 << "): analytic " << h[PackedOffset(a, b)] << ", finite difference "
            << fd;
      }
    }
    // The same Hessian from central differences of the final entry's gradient, as
    // the robust errors of the other variants take it.
    const GradientFunction gradient_at = [&](std::span<double> point, std::span<double> gradient) {
      std::vector<double> at_point(point.begin(), point.end());
      const EntryOutput out = RunEntry(deck, at_point, 3, 2);
      std::copy(out.gradient.begin(), out.gradient.begin() + n, gradient.begin());
      std::copy(out.x.begin(), out.x.begin() + n, point.begin());
      return out.status.allowed();
    };
    const NumericalHessian numerical = ComputeNumericalHessian(g.x, gradient_at);
    ASSERT_TRUE(numerical.computed);
    for (std::size_t i = 0; i < h.size(); ++i) {
      // The roles are turned round here: the analytic h, already verified above, is the reference
      // and the numerical Hessian is under test.
      EXPECT_LT(Relative(numerical.packed[i], h[i], 1e-3 * largest_h), 1e-6) << "packed entry " << i;
    }
  }
  {
    // The sum over observations of the outer products of their gradients, each taken
    // from an evaluation of that observation alone: the second moments of the
    // variants other than LOGIT, the middle of every variant's robust covariance.
    std::vector<double> expected(h.size(), 0.0);
    std::vector<double> x = g.x;
    x.resize(kMaxParameters, 0.0);
    const std::size_t length = evaluator->record_length();
    for (int t_obs = 0; t_obs < deck.nobs; ++t_obs) {
      LikelihoodEvaluator& single = *evaluator;
      // Begin, one AddObservation and Finish form a complete evaluation of a single record, so the
      // accumulator read after Finish holds that observation's gradient alone. It must be read
      // before the next Begin.
      ASSERT_TRUE(single.Begin(deck.Model(), x, 2, 2));
      ASSERT_TRUE(single.AddObservation(deck.records.data() + static_cast<std::size_t>(t_obs) * length));
      std::vector<double> gradient(kMaxParameters);
      double f = 1e300;
      ASSERT_TRUE(single.Finish(gradient, f).allowed());
      const std::span<const double> go = single.gradient_accumulator();
      for (int a = 0; a < n; ++a) {
        for (int b = 0; b <= a; ++b) expected[static_cast<std::size_t>(PackedOffset(a, b))] += go[a] * go[b];
      }
    }
    // The loop above reused the evaluator for single observations; this run over the whole deck
    // restores the sums to be compared.
    RunEntry(deck, *evaluator, g.x, 3, 2);
    const std::span<const double> products = evaluator->gradient_products();
    const std::span<const double> h_again = evaluator->second_moments();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(products[i], expected[i], 1e-11 * std::max(1.0, std::fabs(expected[i]))) << "packed entry " << i;
      if (c.variant != Variant::kLogit) {
        // Exact equality, because for these variants the second moments are the same products and
        // not a second computation of them.
        EXPECT_EQ(h_again[i], products[i]) << "packed entry " << i;
      }
    }
  }
}

// The evaluation is sized for the model, not for the classic deck's 120 parameters:
// a GENERALIZED DOGIT of ten alternatives with 35 generic columns has 125. Its
// gradient against central differences, and the final entry's outer products
// against those of the observations evaluated one by one.
TEST(LikelihoodGradient, MoreParametersThanTheDeckAllows) {
  constexpr int kAlternatives = 10;
  constexpr int kColumns = 35;
  auto deck = std::make_unique<TestDeck>(Variant::kGeneralizedDogit, kAlternatives, kColumns, 31);
  deck->structure.ngv = kColumns;
  for (int j = 0; j < kColumns; ++j) {
    // Variables run from 2 to 31, so variable 1, the constant, is not used. Columns ten apart hold
    // the same variables (3 * 10 = 30); that makes their gradient entries equal, which does not
    // matter to a comparison of derivatives.
    for (int k = 0; k < kAlternatives; ++k) deck->SetColumn(k, j, 2 + (3 * j + k) % 30);
  }
  ExtraParameterTables& t = deck->tables;
  std::vector<double> x;
  for (int j = 0; j < kColumns; ++j) x.push_back(0.05 * ((j % 7) - 3));
  int next = 0;
  for (int i = 0; i < kAlternatives; ++i) {
    for (int m = 0; m < kAlternatives; ++m) {
      t.theta_pair_index[i][m] = i == m ? 0 : ++next;
      // Pushed in the same order as the indices are given out, so pair index q has its value at
      // x[kColumns + q - 1]. The values lie between 0.10 and 0.22.
      if (i != m) x.push_back(0.1 + 0.01 * (next % 13));
    }
  }
  // Ten alternatives give 10 * 9 = 90 pairs. The count must be set before Finish computes the
  // layout.
  t.n_theta = next;
  deck->Finish();
  const int n = deck->layout.free_count;
  ASSERT_EQ(n, kColumns + 90);
  ASSERT_EQ(static_cast<int>(x.size()), n);
  std::mt19937 random(20270104);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int t_obs = 0; t_obs < 30; ++t_obs) {
    std::vector<double> raw(31, 1.0);
    for (int v = 1; v < 31; ++v) raw[static_cast<std::size_t>(v)] = 2 * uniform(random);
    std::vector<double> d(kAlternatives, 0.0);
    if (t_obs % 4 == 1) d[static_cast<std::size_t>(t_obs % kAlternatives)] = -1;
    // The chosen index differs from the withdrawn one by 6 * t_obs + 3, an odd number and so never
    // a multiple of ten; the choice does not overwrite the -1. At t_obs = 5, alternative index 5
    // is withdrawn and 8 is chosen.
    d[static_cast<std::size_t>((t_obs * 7 + 3) % kAlternatives)] = 1;
    deck->AddObservation(raw, d);
  }

  const EntryOutput at = RunEntry(*deck, x, 2, 2);
  ASSERT_TRUE(at.status.allowed()) << DescribeUnallowedPoint(at.status);
  double largest = 0;
  for (int p = 0; p < n; ++p) largest = std::max(largest, std::fabs(at.gradient[p]));
  for (int p = 0; p < n; ++p) {
    // The step grows with the parameter once its magnitude exceeds 1; all values here are smaller,
    // so it is 1e-5.
    const double h = 1e-5 * std::max(1.0, std::fabs(x[p]));
    std::vector<double> up = x, down = x;
    up[p] += h;
    down[p] -= h;
    const double fd = (RunEntry(*deck, up, 4, 2).f - RunEntry(*deck, down, 4, 2).f) / (2 * h);
    EXPECT_LT(Relative(at.gradient[p], fd, 1e-3 * largest), 1e-6)
        << "parameter " << p + 1 << ": analytic " << at.gradient[p] << ", finite difference " << fd;
  }

  LikelihoodEvaluator evaluator;
  // Lower triangle with its diagonal, 125 * 126 / 2 = 7875 entries.
  std::vector<double> expected(static_cast<std::size_t>(n) * (n + 1) / 2, 0.0);
  std::vector<double> point = x;
  std::vector<double> gradient(static_cast<std::size_t>(n));
  // The evaluator is new, so a full run comes first to give it this model before its record length
  // is used as the stride through the records.
  ASSERT_TRUE(RunEntry(*deck, evaluator, x, 2, 2).status.allowed());
  const std::size_t length = evaluator.record_length();
  for (int t_obs = 0; t_obs < deck->nobs; ++t_obs) {
    ASSERT_TRUE(evaluator.Begin(deck->Model(), point, 2, 2));
    ASSERT_TRUE(evaluator.AddObservation(deck->records.data() + static_cast<std::size_t>(t_obs) * length));
    double f = 1e300;
    ASSERT_TRUE(evaluator.Finish(gradient, f).allowed());
    const std::span<const double> go = evaluator.gradient_accumulator();
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b <= a; ++b) expected[static_cast<std::size_t>(PackedOffset(a, b))] += go[a] * go[b];
    }
  }
  const EntryOutput final_entry = RunEntry(*deck, evaluator, x, 3, 2);
  ASSERT_TRUE(final_entry.status.allowed());
  // For this variant the second moments are the outer products themselves, so they are compared
  // directly with the sum built above.
  const std::span<const double> h = evaluator.second_moments();
  ASSERT_EQ(h.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(h[i], expected[i], 1e-11 * std::max(1.0, std::fabs(expected[i]))) << "packed entry " << i;
  }
}

// A scaled run's final entry turns the betas into raw units before it evaluates: the
// Hessian from its gradient differences, taken over the scaled vector, comes out
// with respect to the raw betas, as the exact one does.
TEST(NumericalHessian, OfAScaledFinalEntryIsInRawUnits) {
  GradientDeck g = MakeDeck({"LogitLambdasScaled", Variant::kLogit, true, Choices::kOneChosen, true});
  TestDeck& deck = *g.deck;
  const int n = deck.layout.free_count;
  auto evaluator = std::make_unique<LikelihoodEvaluator>();
  const EntryOutput final_entry = RunEntry(deck, *evaluator, g.x, 3, 2);
  ASSERT_TRUE(final_entry.status.allowed());
  // Entry 3 is the time beta, whose column has the factor 0.5. If it stayed the same, agreement
  // below would say nothing about units.
  ASSERT_NE(final_entry.x[3], g.x[3]);  // the conversion moved the betas
  const std::span<const double> exact = evaluator->second_moments();
  double largest = 0;
  for (double value : exact) largest = std::max(largest, std::fabs(value));

  const GradientFunction gradient_at = [&](std::span<double> point, std::span<double> gradient) {
    const EntryOutput out = RunEntry(deck, std::vector<double>(point.begin(), point.end()), 3, 2);
    std::copy(out.gradient.begin(), out.gradient.begin() + n, gradient.begin());
    // Hands the converted point back along with the raw-unit gradient. Without it, gradient
    // differences in raw units would be set against steps in scaled units.
    std::copy(out.x.begin(), out.x.begin() + n, point.begin());
    return out.status.allowed();
  };
  const NumericalHessian numerical = ComputeNumericalHessian(g.x, gradient_at);
  ASSERT_TRUE(numerical.computed);
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b <= a; ++b) {
      const double e = exact[PackedOffset(a, b)];
      EXPECT_LT(Relative(numerical.packed[PackedOffset(a, b)], e, 1e-3 * largest), 1e-6)
          << "H(" << a + 1 << ", " << b + 1 << ")";
    }
  }
}

// Each row becomes one test named by its first field, so names must be unique and made of
// characters GoogleTest accepts in test names. A new variant or deck option is exercised here only
// once it has a row.
INSTANTIATE_TEST_SUITE_P(
    Variants, LikelihoodGradientTest,
    ::testing::Values(GradientCase{"Logit", Variant::kLogit, false, Choices::kOneChosen},
                      GradientCase{"LogitUnusualChoices", Variant::kLogit, false, Choices::kUnusual},
                      GradientCase{"LogitLambdas", Variant::kLogit, true, Choices::kOneChosen},
                      GradientCase{"LogitLambdasUnusualChoices", Variant::kLogit, true, Choices::kUnusual},
                      GradientCase{"StandardDogit", Variant::kStandardDogit, false, Choices::kOneChosen},
                      GradientCase{"StandardDogitLambdas", Variant::kStandardDogit, true, Choices::kOneChosen},
                      GradientCase{"StandardDogitUnusualChoices", Variant::kStandardDogit, true, Choices::kUnusual},
                      GradientCase{"GeneralizedDogit", Variant::kGeneralizedDogit, false, Choices::kOneChosen},
                      GradientCase{"GeneralizedDogitLambdas", Variant::kGeneralizedDogit, true, Choices::kOneChosen},
                      GradientCase{"GeneralizedDogitUnusualChoices", Variant::kGeneralizedDogit, true,
                                   Choices::kUnusual},
                      GradientCase{"LinIpt", Variant::kLinIptLogit, false, Choices::kOneChosen},
                      GradientCase{"LinIptLambdas", Variant::kLinIptLogit, true, Choices::kOneChosen},
                      GradientCase{"LinIptUnusualChoices", Variant::kLinIptLogit, true, Choices::kUnusual},
                      GradientCase{"BtIpt", Variant::kBtIptLogit, false, Choices::kOneChosen},
                      GradientCase{"BtIptLambdas", Variant::kBtIptLogit, true, Choices::kOneChosen},
                      GradientCase{"BtIptUnusualChoices", Variant::kBtIptLogit, true, Choices::kUnusual}),
    [](const ::testing::TestParamInfo<GradientCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace choicefit::testing
