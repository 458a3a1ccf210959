// Utility bounds, the limiting cases of phi, theta at zero, the mu derivative, the
// unallowed points of the full-model pass, and the bookkeeping of an entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/block_runner.h"
#include "common/exact_constants.h"
#include "common/io_error.h"
#include "common/scratch_file.h"
#include "families/family_factory.h"
#include "model/utility_bounds.h"
#include "likelihood_test_deck.h"

namespace choicefit::testing {
namespace {

// Prefilled into the gradient through the last argument of RunEntry. A refused entry must leave it
// there, and an allowed entry must overwrite it.
constexpr double kSentinel = 42.0;

// Two alternatives, one generic attribute (variables 2 and 3) with beta 1, so that
// the utilities are the attribute values; variable 4 is the weight.
std::unique_ptr<TestDeck> AttributeDeck(Variant variant) {
  auto deck = std::make_unique<TestDeck>(variant, 2, 1, 4);
  deck->structure.ngv = 1;
  // Alternatives and columns count from 0, variables from 1. The row {1, 675, 0, 1} therefore
  // gives alternative 1 the utility 675, alternative 2 the utility 0, and the weight 1.
  deck->SetColumn(0, 0, 2);
  deck->SetColumn(1, 0, 3);
  deck->nwt = 4;
  // Handed back before Finish, so that a test can still fill in the phi, mu or theta tables. Each
  // caller has to call Finish before it adds observations.
  return deck;
}

TEST(UtilityBounds, CeilingIsAllowedUpToItsValueAndTheFloorRaisesTheUtility) {
  {
    auto deck = AttributeDeck(Variant::kLogit);
    deck->Finish();
    deck->AddObservation({1, 675, 0, 1}, {1, 0});
    auto evaluator = std::make_unique<LikelihoodEvaluator>();
    const EntryOutput out = RunEntry(*deck, *evaluator, {1.0}, 2, 2);
    ASSERT_TRUE(out.status.allowed());
    EXPECT_EQ(evaluator->observation().v[0], 675.0);
    // In double arithmetic e^675 + 1 is e^675 again, so the probability is exactly 1 and its
    // logarithm 0. The exact value, about 7e-294, would already lie outside this tolerance.
    EXPECT_NEAR(out.f, 0.0, 1e-300);  // -ln(1 / (1 + e^-675))
  }
  {
    auto deck = AttributeDeck(Variant::kLogit);
    deck->Finish();
    // An allowed observation comes first, so the refusal has to name the second one. The status
    // counts observations from 1 but alternatives from 0.
    deck->AddObservation({1, 0, 0, 1}, {1, 0});
    // The smallest double above 675, which shows that the ceiling has no slack.
    deck->AddObservation({1, std::nextafter(675.0, 1000.0), 0, 1}, {1, 0});
    auto evaluator = std::make_unique<LikelihoodEvaluator>();
    const EntryOutput out = RunEntry(*deck, *evaluator, {1.0}, 2, 2, 3.5, nullptr, kSentinel);
    EXPECT_EQ(out.status.test, UnallowedTest::kUtilityAboveCeiling);
    EXPECT_EQ(out.status.observation, 2);
    EXPECT_EQ(out.status.alternative, 0);
    // Twice the incoming 3.5. A refusal returns this in place of a likelihood, and the part
    // already summed for observation 1 does not show in it.
    EXPECT_EQ(out.f, 7.0);
    EXPECT_EQ(out.gradient[0], kSentinel);
    EXPECT_NE(DescribeUnallowedPoint(out.status).find("observation 2"), std::string::npos);
    // At the first call of a pass the incoming value is 1e300.
    EXPECT_EQ(RunEntry(*deck, {1.0}, 4, 2).f, 2e300);
  }
  {
    // -700 is raised to -675; the probability comes from the raised value and the
    // floored alternative's attribute no longer moves the gradient.
    auto deck = AttributeDeck(Variant::kLogit);
    deck->Finish();
    deck->AddObservation({1, -700, 0.5, 2}, {1, 0});
    auto evaluator = std::make_unique<LikelihoodEvaluator>();
    const EntryOutput out = RunEntry(*deck, *evaluator, {1.0}, 2, 2);
    ASSERT_TRUE(out.status.allowed());
    const ObservationArrays& o = evaluator->observation();
    EXPECT_EQ(o.v[0], -675.0);
    EXPECT_EQ(o.e[0], std::exp(-675.0));
    const double p1 = std::exp(-675.0) / (std::exp(-675.0) + std::exp(0.5));
    // The probability is about 4e-294, so only a tolerance relative to it can tell a right value
    // from 0.
    EXPECT_NEAR(o.p[0], p1, 1e-12 * p1);
    EXPECT_NEAR(out.f, -2 * std::log(p1), 1e-12 * out.f);
    // Only alternative 2 contributes: weight 2, times d - P = -(1 - p1), times its attribute 0.5,
    // which is about -1 and becomes +1 after the change of sign. Had the raised utility still
    // counted as beta times -700, alternative 1 would add a term of about -1400 to the
    // log-likelihood derivative.
    EXPECT_NEAR(out.gradient[0], -(2 * (0 - (1 - p1)) * 0.5), 1e-12);
  }
}

// One observation, alternative 1 chosen, phi of both alternatives free, mu fixed at
// 0.2 (LIN) or 0.5 (BT); utilities 0.7 and 0.2.
struct PhiCase {
  const char* name;
  Variant variant;
  // The phi of alternative 1 only. Alternative 2 keeps 0.5 in every case, so its numerator takes
  // the ordinary form throughout.
  double phi;
  bool limiting_numerator;   // the numerator takes the limiting form
  bool limiting_derivative;  // the phi derivative takes the limiting form
};

// googletest finds this overload by argument-dependent lookup and prints the case name in a
// failure instead of the bytes of the struct.
void PrintTo(const PhiCase& c, std::ostream* os) { *os << c.name; }

class PhiLimitTest : public ::testing::TestWithParam<PhiCase> {};

// Recomputes both numerators and the phi derivative from closed forms and compares them with what
// one entry leaves in the evaluator. The two flags of the case choose which closed form is
// expected, so a shifted tolerance or a swapped comparison shows up as a different number.
TEST_P(PhiLimitTest, NumeratorAndDerivativeAtTheTolerance) {
  const PhiCase& c = GetParam();
  auto deck = AttributeDeck(c.variant);
  deck->tables.n_phi = 2;
  deck->tables.phi_index = {1, 2};
  deck->tables.n_mu = 0;
  const double mu = c.variant == Variant::kLinIptLogit ? 0.2 : 0.5;
  // With n_mu at 0 the mu values come from this table and take no place in x, which then holds
  // beta, phi of alternative 1 and phi of alternative 2.
  deck->tables.mu = {mu, mu};
  deck->Finish();
  deck->AddObservation({1, 0.7, 0.2, 1}, {1, 0});
  auto evaluator = std::make_unique<LikelihoodEvaluator>();
  const EntryOutput out = RunEntry(*deck, *evaluator, {1.0, c.phi, 0.5}, 2, 2);
  ASSERT_TRUE(out.status.allowed());

  const double e1 = std::exp(0.7), e2 = std::exp(0.2);
  double n1, n2, dn1;
  if (c.variant == Variant::kLinIptLogit) {
    // The general form (1 + phi e)^(1/phi) - mu at phi = 0.5, where the exponent is 2. With e2 =
    // 1.2214 this is 1.6107^2 - 0.2, about 2.394.
    n2 = std::pow(1 + 0.5 * e2, 2.0) - mu;
    if (c.limiting_numerator) {
      // As phi goes to 0, (1 + phi E)^(1/phi) tends to exp(E). With E = e^0.7 = 2.0138 the
      // numerator is about 7.491 - 0.2 = 7.291.
      n1 = std::exp(e1) - mu;
      dn1 = -0.5 * e1 * std::exp(e1) * e1;  // -0.5 D E with G = 1, Y = exp(E)
    } else {
      const double g = 1 + c.phi * e1, y = std::pow(g, 1 / c.phi);
      n1 = y - mu;
      // The derivative of g^(1/phi) with respect to phi, with g itself depending on phi. Near phi
      // = 0 both terms approach e1 y, so their difference is small before it is divided by phi;
      // that is why a limiting form is needed at all.
      dn1 = (e1 * y / g - y * std::log(g) / c.phi) / c.phi;
    }
  } else {
    const double g1 = e1 + mu, g2 = e2 + mu;
    n2 = std::exp((std::pow(g2, 0.5) - 1) / 0.5);
    // The limit of (g^phi - 1) / phi is ln g, so the exponential gives back g itself: e^0.7 + 0.5,
    // about 2.514.
    n1 = c.limiting_numerator ? g1 : std::exp((std::pow(g1, c.phi) - 1) / c.phi);
    // Tested apart from the numerator's flag, because at exactly plus or minus 1e-5 BT-IPT
    // combines the power numerator with the limiting derivative.
    if (c.limiting_derivative) {
      // Expanding in phi, (g^phi - 1) / phi = ln g + phi (ln g)^2 / 2 + ..., whose slope at 0 is
      // half the squared logarithm.
      dn1 = 0.5 * n1 * std::log(g1) * std::log(g1);
    } else {
      const double q = std::pow(g1, c.phi);
      dn1 = (q * std::log(g1) - (q - 1) / c.phi) * n1 / c.phi;
    }
  }
  const ObservationArrays& o = evaluator->observation();
  EXPECT_NEAR(o.n[0], n1, 1e-12 * n1);
  EXPECT_NEAR(o.n[1], n2, 1e-12 * n2);
  const double s = n1 + n2;
  // The log-likelihood of the observation is ln n1 - ln s, and phi of alternative 1 moves n1 both
  // by itself and inside s. The entry returns the gradient of minus the log-likelihood, hence the
  // leading sign.
  const double expected_gradient = -(1 / n1 - 1 / s) * dn1;
  // Looser than the 1e-12 of the numerators: at phi = 2e-5 the derivative subtracts nearly equal
  // terms and divides by phi, which magnifies rounding.
  EXPECT_NEAR(out.gradient[1], expected_gradient, 1e-10 * std::fabs(expected_gradient));
  // A free phi in the limiting case is set to 0 in x and in the tables.
  EXPECT_EQ(out.x[1], c.limiting_numerator ? 0.0 : c.phi);
  // The write follows the numerator's case, not the derivative's: BT-IPT at exactly 1e-5 uses the
  // limiting derivative and still keeps its phi.
  EXPECT_EQ(deck->tables.phi[0], c.limiting_numerator ? 0.0 : c.phi);
}

// The tolerance 1e-5 belongs to the limiting numerator for LIN-IPT but not for BT-IPT. Only BT-IPT
// has a case below zero, since LIN-IPT refuses a negative phi.
INSTANTIATE_TEST_SUITE_P(BothIptVariants, PhiLimitTest,
                         ::testing::Values(PhiCase{"LinAtTolerance", Variant::kLinIptLogit, 1e-5, true, true},
                                           PhiCase{"LinBelowTolerance", Variant::kLinIptLogit, 5e-6, true, true},
                                           PhiCase{"LinAboveTolerance", Variant::kLinIptLogit, 2e-5, false, false},
                                           // BT takes the power form at exactly 1e-5 but the limiting derivative.
                                           PhiCase{"BtAtTolerance", Variant::kBtIptLogit, 1e-5, false, true},
                                           PhiCase{"BtAtMinusTolerance", Variant::kBtIptLogit, -1e-5, false, true},
                                           PhiCase{"BtBelowTolerance", Variant::kBtIptLogit, 5e-6, true, true},
                                           PhiCase{"BtAboveTolerance", Variant::kBtIptLogit, 2e-5, false, false}),
                         [](const ::testing::TestParamInfo<PhiCase>& info) { return std::string(info.param.name); });

// A free phi at its limit is written as 0 only for the alternatives some observation
// offers (alternative 2 is offered by none here), and the same whether the blocks
// run in one thread or in two.
TEST(PhiLimit, ZeroIsWrittenForTheOfferedAlternativesWithAnyNumberOfThreads) {
  for (const Variant variant : {Variant::kLinIptLogit, Variant::kBtIptLogit}) {
    SCOPED_TRACE(static_cast<int>(variant));
    auto deck = AttributeDeck(variant);
    deck->tables.n_phi = 2;
    deck->tables.phi_index = {1, 2};
    deck->tables.n_mu = 0;
    deck->tables.mu = {0.2, 0.2};
    deck->Finish();
    // Ten more than one block holds, so there is a second block for the second thread to work on.
    const int observations = kObservationsPerBlock + 10;
    // The -1 makes alternative 2 unavailable in each observation, so its phi is never used
    // although it lies inside the tolerance too.
    for (int t = 0; t < observations; ++t) deck->AddObservation({1, 0.01 * (t % 50), 0.3, 1}, {1, -1});
    ScratchFile file(2);
    // The records lie one after another with equal length, so the total size divided by the number
    // of observations gives the length of one.
    const std::size_t length = deck->records.size() / static_cast<std::size_t>(deck->nobs);
    for (int t = 0; t < deck->nobs; ++t) {
      file.Write(std::span<const double>(deck->records).subspan(static_cast<std::size_t>(t) * length, length));
    }
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(threads);
      BlockRunner runner(threads);
      // Rebuilt for each thread count because the entry writes into x. Kept from the first run,
      // x[1] would already be 0 and the check below would prove nothing about two threads.
      std::vector<double> x = {1.0, 5e-6, 5e-6};
      x.resize(kMaxParameters, 0.0);
      std::vector<double> gradient(kMaxParameters);
      double f = 1e300;
      auto evaluator = std::make_unique<LikelihoodEvaluator>();
      ASSERT_TRUE(
          evaluator->Evaluate(file, deck->nobs, deck->Model(), x, gradient, f, 2, 2, nullptr, &runner).allowed());
      EXPECT_EQ(x[1], 0.0);
      EXPECT_EQ(x[2], 5e-6);
      EXPECT_EQ(deck->tables.phi[0], 0.0);
      // Had the zero been written for each free phi inside the tolerance, instead of for the
      // offered alternatives only, this one would be 0 as well.
      EXPECT_EQ(deck->tables.phi[1], 5e-6);
    }
  }
}

// LIN-IPT phi = 1, mu = 1 and BT-IPT phi = 0, mu = 0 are the logit; so is STANDARD
// DOGIT with every theta 0.
TEST(ChoiceNumerators, SpecialValuesGiveTheLogit) {
  for (Variant variant : {Variant::kStandardDogit, Variant::kLinIptLogit, Variant::kBtIptLogit}) {
    ObservationArrays o;
    // The third alternative is unavailable. Its 7.0 must stay out of the sum, which is 2 + 0.5 +
    // 1.5 = 4 and not 11.
    o.d = {1, 0, -1, 0};
    o.e = {2.0, 0.5, 7.0, 1.5};
    ExtraParameterTables t;
    // For LIN-IPT (1 + e)^1 - 1 = e, and for BT-IPT the limiting form is e + 0. STANDARD DOGIT
    // reads its thetas, which are not set here and must start at 0 for the expected result.
    const double value = variant == Variant::kLinIptLogit ? 1.0 : 0.0;
    t.phi.fill(value);
    t.mu.fill(value);
    ASSERT_TRUE(FamilyOf(variant).Numerators(4, t, o));
    EXPECT_NEAR(o.s, 4.0, 1e-14);
    EXPECT_NEAR(o.n[0], 2.0, 1e-14);
    EXPECT_NEAR(o.n[1], 0.5, 1e-14);
    EXPECT_NEAR(o.n[3], 1.5, 1e-14);
  }
}

// STANDARD DOGIT, one observation with weight 2 and alternative 1 chosen: at theta = 0
// the model is the logit and dLL/dtheta(k) = w (d(k)/P(k) - 1); at x = 0 the returned
// gradient is -0.002 times that, at x = 0.5 (theta 0.25) it is minus dLL/dtheta.
TEST(ThetaChainRule, ZeroAndOneHalf) {
  // Theta is the square of its parameter, so the plain chain rule factor 2x vanishes at x = 0 and
  // would hide the slope in theta. The first half checks the replacement factor used there, the
  // second half the ordinary factor on both sides of zero.
  auto deck = AttributeDeck(Variant::kStandardDogit);
  deck->tables.n_theta = 2;
  deck->tables.theta_index = {1, 2};
  deck->Finish();
  deck->AddObservation({1, 0.4, -0.3, 2}, {1, 0});
  const double e1 = std::exp(0.4), e2 = std::exp(-0.3), w = 2;

  const EntryOutput at_zero = RunEntry(*deck, {1.0, 0.0, 0.0}, 2, 2);
  const double p1 = e1 / (e1 + e2);
  EXPECT_NEAR(at_zero.gradient[1], -kSingleTwoThousandths * w * (1 / p1 - 1), 1e-14);
  EXPECT_NEAR(at_zero.gradient[2], -kSingleTwoThousandths * w * (0 - 1), 1e-14);
  // The factor is 0.002 rounded to single precision, about 9.5e-11 above the double. With weight 2
  // a double 0.002 would miss the gradients above by about 2e-10, far outside 1e-14.
  EXPECT_EQ(kSingleTwoThousandths, static_cast<double>(0.002f));

  const EntryOutput at_half = RunEntry(*deck, {1.0, 0.5, -0.5}, 2, 2);
  // Each numerator is e(k) + theta(k) t, so the sum is t (1 + 0.25 + 0.25). At x = 0.5 the factor
  // 2x is 1, and the gradient is just minus the derivative in theta.
  const double t = e1 + e2, n1 = e1 + 0.25 * t, s = 1.5 * t;
  EXPECT_NEAR(at_half.gradient[1], -w * (t / n1 - t / s), 1e-13);
  // x = -0.5 gives theta 0.25 too, and dtheta/dx = 2x = -1.
  EXPECT_NEAR(at_half.gradient[2], w * (0 - t / s), 1e-13);
}

// LIN-IPT: the mu derivative of an observation is w (1/S - 1/N(k)) for a mu tied to
// the chosen alternative k alone and w/S for a mu tied to another available one.
TEST(LinIptMuDerivative, ChosenAndOtherAlternative) {
  TestDeck deck(Variant::kLinIptLogit, 3, 1, 5);
  deck.structure.ngv = 1;
  for (int k = 0; k < 3; ++k) deck.SetColumn(k, 0, 2 + k);
  deck.nwt = 5;
  deck.tables.n_phi = 0;
  deck.tables.phi = {0.5, 0.5, 0.5};
  deck.tables.n_mu = 2;
  // Index 0 marks a fixed mu, read from the table as 0.1. The other two come from x as 0.25 and
  // -0.4; LIN-IPT bounds mu only from above, so the negative one is allowed.
  deck.tables.mu_index = {1, 2, 0};
  deck.tables.mu = {0, 0, 0.1};
  deck.Finish();
  deck.AddObservation({1, 0.3, 0.8, -0.2, 1.5}, {1, 0, 0});
  auto evaluator = std::make_unique<LikelihoodEvaluator>();
  const EntryOutput out = RunEntry(deck, *evaluator, {1.0, 0.25, -0.4}, 2, 2);
  ASSERT_TRUE(out.status.allowed());
  const ObservationArrays& o = evaluator->observation();
  EXPECT_NEAR(o.n[0], std::pow(1 + 0.5 * std::exp(0.3), 2.0) - 0.25, 1e-12);
  // Mu enters its numerator with slope -1 and lowers the sum by as much. For the chosen
  // alternative both effects count; for another one only the sum changes, which leaves the single
  // term checked next.
  EXPECT_NEAR(out.gradient[1], -1.5 * (1 / o.s - 1 / o.n[0]), 1e-14);
  EXPECT_NEAR(out.gradient[2], -1.5 / o.s, 1e-14);
}

// Two alternatives: a generic attribute (variables 2, 3; beta 1) and a column of
// alternative 2 alone (variable 4, value 1, beta 0.1) with an estimated lambda.
struct UnallowedCase {
  const char* name;
  Variant variant;
  double attribute;  // utility of alternative 1
  // When false, the column with the estimated lambda is used by no observation, and a lambda
  // beyond its limit must then be accepted.
  bool second_available;
  std::vector<double> extra;  // LIN: phi1, phi2, mu1, mu2; BT: phi1, phi2, mu1 (mu2 fixed)
  double lambda;
  double fixed_mu2;  // BT only
  UnallowedTest expected;
};

void PrintTo(const UnallowedCase& c, std::ostream* os) { *os << c.name; }

class UnallowedPointTest : public ::testing::TestWithParam<UnallowedCase> {};

// The incoming value is 3.5, so a refusal must return 7 and leave the whole gradient at the
// sentinel. The allowed cases sit just inside a limit and prove the opposite: a finite value other
// than 7 and a gradient that was written.
TEST_P(UnallowedPointTest, RefusesWithTwiceTheIncomingValue) {
  const UnallowedCase& c = GetParam();
  TestDeck deck(c.variant, 2, 2, 4);
  deck.structure.nsv = {0, 1};
  deck.structure.ngv = 1;
  deck.SetColumn(1, 0, 4);
  deck.SetColumn(0, 1, 2);
  deck.SetColumn(1, 1, 3);
  deck.SetLambdaGroup(0, 1);
  deck.SetLambda(1, 1, 1.0);
  if (c.variant == Variant::kLinIptLogit) {
    deck.tables.n_phi = 2;
    deck.tables.phi_index = {1, 2};
    deck.tables.n_mu = 2;
    deck.tables.mu_index = {1, 2};
  } else if (c.variant == Variant::kBtIptLogit) {
    deck.tables.n_phi = 2;
    deck.tables.phi_index = {1, 2};
    deck.tables.n_mu = 1;
    // Only the first mu is estimated. The second is fixed, which lets a case give it a value that
    // would be refused in an estimated one.
    deck.tables.mu_index = {1, 0};
    deck.tables.mu = {0, c.fixed_mu2};
  }
  deck.Finish();
  deck.AddObservation({1, 0.3, 0.5, 1.0}, {1, c.second_available ? 0.0 : -1.0});
  // Only this second observation carries the attribute of the case, so a refusal caused by a
  // utility comes after an observation that was accepted.
  deck.AddObservation({1, c.attribute, 0.5, 1.0}, {1, c.second_available ? 0.0 : -1.0});
  // The order is the beta of alternative 2's own column, the generic beta, the family's extra
  // parameters, and the lambda last.
  std::vector<double> x = {0.1, 1.0};
  x.insert(x.end(), c.extra.begin(), c.extra.end());
  x.push_back(c.lambda);

  auto evaluator = std::make_unique<LikelihoodEvaluator>();
  const EntryOutput out = RunEntry(deck, *evaluator, x, 2, 2, 3.5, nullptr, kSentinel);
  EXPECT_EQ(out.status.test, c.expected) << DescribeUnallowedPoint(out.status);
  if (c.expected == UnallowedTest::kNone) {
    EXPECT_TRUE(std::isfinite(out.f));
    EXPECT_NE(out.f, 7.0);
    EXPECT_NE(out.gradient[0], kSentinel);
  } else {
    EXPECT_EQ(out.f, 7.0);
    for (int p = 0; p < deck.layout.free_count; ++p) EXPECT_EQ(out.gradient[p], kSentinel);
    EXPECT_FALSE(DescribeUnallowedPoint(out.status).empty());
  }
}

const std::vector<double> kLin = {0.5, 0.5, 0.2, 0.2};
// With the second mu fixed at -5 the shifted value is e^0.5 - 5, about -3.35, which has no real
// power or logarithm.
const std::vector<double> kBt = {0.5, 0.5, 0.2};

INSTANTIATE_TEST_SUITE_P(
    FullModelPass, UnallowedPointTest,
    ::testing::Values(
        UnallowedCase{"LambdaTwentyAllowed", Variant::kLogit, 0.3, true, {}, 20.0, 0, UnallowedTest::kNone},
        UnallowedCase{
            "LambdaBeyondTwentyInUse", Variant::kLogit, 0.3, true, {}, -20.5, 0, UnallowedTest::kLambdaAboveLimit},
        UnallowedCase{"LambdaBeyondTwentyUnused", Variant::kLogit, 0.3, false, {}, -20.5, 0, UnallowedTest::kNone},
        UnallowedCase{
            "UtilityAboveCeiling", Variant::kLogit, 675.5, true, {}, 1.0, 0, UnallowedTest::kUtilityAboveCeiling},
        UnallowedCase{"LinNegativePhi",
                      Variant::kLinIptLogit,
                      0.3,
                      true,
                      {0.5, -0.1, 0.2, 0.2},
                      1.0,
                      0,
                      UnallowedTest::kNegativePhi},
        UnallowedCase{
            "LinMuOneAllowed", Variant::kLinIptLogit, 0.3, true, {0.5, 0.5, 1.0, 0.2}, 1.0, 0, UnallowedTest::kNone},
        UnallowedCase{"LinMuAboveOne",
                      Variant::kLinIptLogit,
                      0.3,
                      true,
                      {0.5, 0.5, 1.0000001, 0.2},
                      1.0,
                      0,
                      UnallowedTest::kMuAboveOne},
        UnallowedCase{"LinLimitingExponentialAboveCeiling",
                      Variant::kLinIptLogit,
                      6.6,
                      true,
                      {0.0, 0.5, 0.2, 0.2},
                      1.0,
                      0,
                      UnallowedTest::kLimitingExponentialAboveCeiling},
        UnallowedCase{"LinNumeratorNotPositive",
                      Variant::kLinIptLogit,
                      -700,
                      true,
                      {0.5, 0.5, 1.0, 0.2},
                      1.0,
                      0,
                      UnallowedTest::kNumeratorNotPositive},
        UnallowedCase{
            "BtMuZeroAllowed", Variant::kBtIptLogit, 0.3, true, {0.5, 0.5, 0.0}, 1.0, 0, UnallowedTest::kNone},
        UnallowedCase{
            "BtNegativeMu", Variant::kBtIptLogit, 0.3, true, {0.5, 0.5, -1e-9}, 1.0, 0, UnallowedTest::kNegativeMu},
        UnallowedCase{"BtShiftedUtilityNotPositive", Variant::kBtIptLogit, 0.3, true, kBt, 1.0, -5.0,
                      UnallowedTest::kShiftedUtilityNotPositive},
        UnallowedCase{"BtExponentAboveCeiling",
                      Variant::kBtIptLogit,
                      6.6,
                      true,
                      {1.0, 0.5, 0.2},
                      1.0,
                      0,
                      UnallowedTest::kExponentAboveCeiling},
        // (1 + 0.005 e^10)^200 overflows: the log-likelihood is not a number.
        UnallowedCase{"NonFiniteLikelihood",
                      Variant::kLinIptLogit,
                      10.0,
                      true,
                      {0.005, 0.5, 0.2, 0.2},
                      1.0,
                      0,
                      UnallowedTest::kNonFiniteLikelihood}),
    [](const ::testing::TestParamInfo<UnallowedCase>& info) { return std::string(info.param.name); });

TEST(EntryBookkeeping, ObservationWithoutAvailableAlternativeAddsNothing) {
  auto make = [](bool with_empty) {
    auto deck = AttributeDeck(Variant::kStandardDogit);
    deck->tables.n_theta = 2;
    deck->tables.theta_index = {1, 2};
    deck->Finish();
    deck->AddObservation({1, 0.4, -0.3, 2}, {1, 0});
    // Attributes of 9 and a weight of 5 would visibly change the results if any part of this
    // observation were counted. It stands between the other two, so the pass must also go on after
    // it.
    if (with_empty) deck->AddObservation({1, 9, 9, 5}, {-1, -1});
    deck->AddObservation({1, 0.1, 0.2, 1}, {0, 1});
    return deck;
  };
  auto plain = make(false), with_empty = make(true);
  auto e1 = std::make_unique<LikelihoodEvaluator>(), e2 = std::make_unique<LikelihoodEvaluator>();
  const EntryOutput a = RunEntry(*plain, *e1, {1.0, 0.3, 0.2}, 3, 2);
  const EntryOutput b = RunEntry(*with_empty, *e2, {1.0, 0.3, 0.2}, 3, 2);
  // Compared exactly: skipping the empty observation leaves the same additions in the same order,
  // so even the last bit must agree.
  EXPECT_EQ(a.f, b.f);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(a.gradient[p], b.gradient[p]);
  for (std::size_t i = 0; i < e1->second_moments().size(); ++i) {
    EXPECT_EQ(e1->second_moments()[i], e2->second_moments()[i]);
  }
}

TEST(EntryBookkeeping, ShortChannelTwoIsAnInputOutputError) {
  auto deck = AttributeDeck(Variant::kLogit);
  deck->Finish();
  deck->AddObservation({1, 0.4, -0.3, 2}, {1, 0});
  auto evaluator = std::make_unique<LikelihoodEvaluator>();
  MemoryRecords source(deck->records);
  std::vector<double> x(kMaxParameters, 1.0), gradient(kMaxParameters);
  double f = 0;
  try {
    // Announces two observations while the records hold one, so the source runs out during the
    // pass.
    evaluator->Evaluate(source, 2, deck->Model(), x, gradient, f, 2, 2);
    FAIL() << "no error";
  } catch (const IoError& error) {
    // The error names channel 2 even though this source reads from memory, and its text tells how
    // many observations were found out of those expected.
    EXPECT_EQ(error.place().channel, "channel 2");
    EXPECT_NE(std::string(error.what()).find("1 of 2"), std::string::npos) << error.what();
  }
}

TEST(EntryBookkeeping, WeightVariableOutsideTheVariablesIsRefusedBeforeReading) {
  auto deck = AttributeDeck(Variant::kLogit);
  deck->Finish();
  // The deck has four variables, so 5 is the first number out of range. It is set after Finish,
  // which leaves the check to the evaluator.
  deck->nwt = 5;
  std::vector<double> x(kMaxParameters, 1.0);
  LikelihoodEvaluator evaluator;
  // Begin receives the model and x but no record source, so the refusal can rest on the model
  // alone.
  EXPECT_THROW(evaluator.Begin(deck->Model(), x, 2, 2), std::invalid_argument);
}

}  // namespace
}  // namespace choicefit::testing
