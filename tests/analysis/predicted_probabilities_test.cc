/*
 * Checks ProbabilityPredictor against probabilities and derivatives obtained by a separate route.
 * A raw record goes through Availability and Reference to give the expected probabilities;
 * NumericGradient repeats that with each free parameter shifted by MoveParameter, and
 * QuadraticForm joins the gradient with a covariance matrix into the expected variance. The
 * parameterized test applies this to a list of variants, and the remaining tests fix the tie rule,
 * the limits on a utility and the recovery after an observation that cannot be computed.
 */
#include "analysis/predicted_probabilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/exact_constants.h"
#include "common/packed_matrix.h"
#include "analysis/small_model.h"

namespace choicefit {
namespace {

using analysis_test::MakeSmallModel;
using analysis_test::RawColumnValue;
using analysis_test::RawRecord;
using analysis_test::ReferenceProbabilities;
using analysis_test::SmallModel;

// After the nvar variables a raw record holds one choice entry per alternative, found through its
// code, which counts from 1: code 1 reads raw[nvar]. A negative entry means unavailable, while 0
// and 1 both mean available.
std::array<bool, 3> Availability(const SmallModel& s, const std::vector<double>& raw) {
  std::array<bool, 3> available{};
  for (int i = 0; i < 3; ++i) available[i] = raw[s.model.nvar + s.model.alternative_code[i] - 1] >= 0;
  return available;
}

std::array<double, 3> Reference(const SmallModel& s, const std::vector<double>& raw) {
  return ReferenceProbabilities(s, [&](int i, int k) { return RawColumnValue(s, raw, i, k); }, Availability(s, raw));
}

// Moves free parameter q by h in the model's own terms: a beta in x, an extra
// parameter as theta, phi or mu itself (every entry tied to it), a lambda in its group.
void MoveParameter(SmallModel& s, int q, double h) {
  // The free parameters are ordered as betas in [0, niv), then extra parameters up to
  // lambda_offset, then the estimated lambdas. The branches below depend on that order.
  const int niv = s.layout.niv;
  ExtraParameterTables& t = s.tables;
  if (q < niv) {
    s.x[q] += h;
  } else if (q >= s.layout.lambda_offset) {
    // estimated_lambda_groups holds group numbers counted from 1, hence the - 1 when indexing
    // lambda_value.
    s.model.lambda_value[s.model.estimated_lambda_groups[q - s.layout.lambda_offset] - 1] += h;
  } else {
    // The index tables count the extra parameters from 1, so q = niv becomes index 1.
    const int index = q - niv + 1;
    for (int i = 0; i < 3; ++i) {
      switch (s.model.variant()) {
        case Variant::kStandardDogit:
          if (t.theta_index[i] == index) t.theta[i] += h;
          break;
        case Variant::kGeneralizedDogit:
          for (int m = 0; m < 3; ++m) {
            if (t.theta_pair_index[i][m] == index) t.theta_pair[i][m] += h;
          }
          break;
        case Variant::kNestedLogit:
          // Only the first n_nests entries belong to nests, so the loop over three alternatives
          // must not touch the rest.
          if (i < t.n_nests && t.nest_lambda_index[i] == index) t.nest_lambda[i] += h;
          break;
        default:
          if (t.phi_index[i] == index) t.phi[i] += h;
          // The mu parameters are numbered after the phi parameters: with n_phi = 2, index 3 is
          // compared with mu_index 1.
          if (t.mu_index[i] == index - t.n_phi) t.mu[i] += h;
          break;
      }
    }
  }
}

// Central-difference gradient of the reference probabilities: gradient[q][i].
std::vector<std::array<double, 3>> NumericGradient(const SmallModel& s, const std::vector<double>& raw) {
  std::vector<std::array<double, 3>> gradient(s.layout.free_count);
  for (int q = 0; q < s.layout.free_count; ++q) {
    // The truncation error of a central difference shrinks with h squared while its rounding error
    // grows with 1/h. At 1e-6 both stay small against the tolerances used below.
    const double h = 1e-6;
    // Both shifts start from fresh copies, so s stays unchanged and no shift carries over to the
    // next parameter.
    SmallModel up = s;
    SmallModel down = s;
    MoveParameter(up, q, h);
    MoveParameter(down, q, -h);
    const auto pu = Reference(up, raw);
    const auto pd = Reference(down, raw);
    for (int i = 0; i < 3; ++i) gradient[q][i] = (pu[i] - pd[i]) / (2 * h);
  }
  return gradient;
}

// A random symmetric positive definite matrix, packed by rows.
std::vector<double> RandomCovariance(int p, unsigned seed) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> a(p * p);
  for (double& v : a) v = uniform(engine);
  std::vector<double> packed(p * (p + 1) / 2);
  for (int r = 0; r < p; ++r) {
    for (int c = 0; c <= r; ++c) {
      // The product of a with its transpose is only guaranteed to be semidefinite. Adding 0.5 on
      // the diagonal keeps the eigenvalues away from zero, at 0.005 or more after the scaling by
      // 1e-2.
      double sum = r == c ? 0.5 : 0.0;
      for (int k = 0; k < p; ++k) sum += a[r * p + k] * a[c * p + k];
      packed[PackedOffset(r, c)] = sum * 1e-2;
    }
  }
  return packed;
}

// Gives g' V g for alternative i, the delta-method variance whose square root is the standard
// error. The loops visit both triangles, so PackedOffset has to return the same offset for (q, r)
// and (r, q).
double QuadraticForm(const std::vector<double>& packed, const std::vector<std::array<double, 3>>& g, int i) {
  const int p = static_cast<int>(g.size());
  double sum = 0;
  for (int q = 0; q < p; ++q) {
    for (int r = 0; r < p; ++r) sum += g[q][i] * packed[PackedOffset(q, r)] * g[r][i];
  }
  return sum;
}

struct PredictionCase {
  Variant variant;
  bool lambdas;
  int nscale;
};

// googletest finds this overload through the namespace of PredictionCase and uses it to show the
// parameter in its messages instead of raw bytes.
void PrintTo(const PredictionCase& c, std::ostream* out) {
  *out << "NOPT " << static_cast<int>(c.variant) << (c.lambdas ? " with lambdas" : "") << " NSCALE " << c.nscale;
}

class PredictionVariantTest : public ::testing::TestWithParam<PredictionCase> {};

// The delta-method standard error of every variant agrees with a finite-difference
// gradient of P(i) over the free parameters combined with V_u: for a random
// covariance matrix, and for each parameter alone (V_u = e_q e_q' gives |dP/dq|).
TEST_P(PredictionVariantTest, StandardErrorsMatchFiniteDifferenceGradient) {
  SmallModel s = MakeSmallModel(GetParam().variant, GetParam().lambdas);
  s.settings.nscale = GetParam().nscale;
  // Scale factors are set only for a nonzero NSCALE, which in the list below is the second
  // generalized dogit case.
  if (s.settings.nscale != 0) s.stats.scale_factor = {1, 1, 0.1, 0.01, 0.01, 1, 0.1};
  const AnalysisInputs in = s.Inputs();
  const int p = s.layout.free_count;

  // The three records cover a full choice set, one without alternative 2 and one without
  // alternative 0. The -2 in the last shows that an unavailable entry need not be exactly -1.
  const std::vector<std::vector<double>> records = {
      RawRecord(30, 20, 15, 40, 1, 1.0, {0, 0, 0}),
      RawRecord(25, 22, 18, 55, 0, 2.0, {0, 0, -1}),
      RawRecord(45, 12, 9, 35, 2, 1.0, {-2, 0, 0}),
  };
  const std::vector<double> covariance = RandomCovariance(p, 7);
  // One predictor serves all three records, so state left over from an earlier observation would
  // show up as a mismatch in a later one.
  ProbabilityPredictor predictor(in, covariance);
  for (std::size_t o = 0; o < records.size(); ++o) {
    const std::vector<double>& raw = records[o];
    PredictedObservation out;
    predictor.Predict(raw, static_cast<int>(o) + 11, out);
    ASSERT_TRUE(out.computed);
    EXPECT_EQ(out.number, static_cast<int>(o) + 11);
    const auto available = Availability(s, raw);
    const auto reference = Reference(s, raw);
    const auto gradient = NumericGradient(s, raw);
    for (int i = 0; i < 3; ++i) {
      const std::string what = "observation " + std::to_string(o) + " alternative " + std::to_string(i);
      if (!available[i]) {
        EXPECT_EQ(out.probability[i], -1.0) << what;
        EXPECT_EQ(out.standard_error[i], -1.0) << what;
        EXPECT_EQ(out.lower[i], -1.0) << what;
        EXPECT_EQ(out.upper[i], -1.0) << what;
        continue;
      }
      EXPECT_NEAR(out.probability[i], reference[i], 1e-13) << what;
      const double se = std::sqrt(QuadraticForm(covariance, gradient, i));
      EXPECT_NEAR(out.standard_error[i], se, 1e-6 * se) << what;
      // The factor is 1.96 rounded to single precision and widened to double. The comparison is
      // exact, so a predictor using the double 1.96 would miss it in the later digits.
      EXPECT_EQ(out.lower[i], out.probability[i] - 1.9600000381469727 * out.standard_error[i]) << what;
      EXPECT_EQ(out.upper[i], out.probability[i] + 1.9600000381469727 * out.standard_error[i]) << what;
    }
    for (int q = 0; q < p; ++q) {
      std::vector<double> unit(p * (p + 1) / 2, 0.0);
      unit[PackedOffset(q, q)] = 1.0;
      ProbabilityPredictor single(in, unit);
      PredictedObservation one;
      single.Predict(raw, 1, one);
      for (int i = 0; i < 3; ++i) {
        if (!available[i]) continue;
        const double expected = std::fabs(gradient[q][i]);
        // The floor of 1e-4 keeps the tolerance above zero when a parameter has no effect on the
        // alternative: an expected 0 is allowed 1e-10, an expected 0.02 is allowed 2e-8.
        EXPECT_NEAR(one.standard_error[i], expected, 1e-6 * std::max(expected, 1e-4))
            << "parameter " << q << " observation " << o << " alternative " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, PredictionVariantTest,
                         ::testing::Values(PredictionCase{Variant::kLogit, false, 0},
                                           PredictionCase{Variant::kLogit, true, 0},
                                           PredictionCase{Variant::kStandardDogit, true, 0},
                                           PredictionCase{Variant::kGeneralizedDogit, true, 0},
                                           PredictionCase{Variant::kLinIptLogit, true, 0},
                                           PredictionCase{Variant::kBtIptLogit, true, 0},
                                           PredictionCase{Variant::kGeneralizedDogit, true, 2},
                                           PredictionCase{Variant::kNestedLogit, true, 0},
                                           PredictionCase{Variant::kNestedLogit, false, 0}));

TEST(PredictionTest, HighestProbabilityGoesToTheFirstOfEqualMaxima) {
  SmallModel s = MakeSmallModel(Variant::kLogit, false);
  std::fill(s.x.begin(), s.x.end(), 0.0);  // every utility 0: equal probabilities
  const AnalysisInputs in = s.Inputs();
  const std::vector<double> covariance(s.layout.free_count * (s.layout.free_count + 1) / 2, 0.0);
  ProbabilityPredictor predictor(in, covariance);
  PredictedObservation out;

  // Three equal probabilities of 1/3 mark alternative 0. In the next call alternative 0 is
  // unavailable, the other two share 1/2 each, and the mark moves to alternative 1.
  predictor.Predict(RawRecord(30, 20, 15, 40, 1, 1.0, {0, 0, 0}), 1, out);
  EXPECT_EQ(out.highest, 0);
  predictor.Predict(RawRecord(30, 20, 15, 40, 1, 1.0, {-1, 0, 0}), 2, out);
  EXPECT_EQ(out.highest, 1);
  EXPECT_DOUBLE_EQ(out.probability[1], 0.5);

  // No alternative available: -1 everywhere and no mark.
  predictor.Predict(RawRecord(30, 20, 15, 40, 1, 1.0, {-1, -1, -1}), 3, out);
  // An empty choice set is not a numerical failure: computed stays true and the -1 codes carry the
  // information. Since out is reused, the codes must also overwrite the values of the previous
  // call.
  EXPECT_TRUE(out.computed);
  EXPECT_EQ(out.highest, -1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out.probability[i], -1.0);
    EXPECT_EQ(out.standard_error[i], -1.0);
    EXPECT_EQ(out.lower[i], -1.0);
    EXPECT_EQ(out.upper[i], -1.0);
  }
}

TEST(PredictionTest, UtilityBounds) {
  SmallModel s = MakeSmallModel(Variant::kLogit, false);
  std::fill(s.x.begin(), s.x.end(), 0.0);
  const std::vector<double> raw = RawRecord(30, 20, 15, 40, 1, 1.0, {0, 0, 0});
  const std::vector<double> covariance(s.layout.free_count * (s.layout.free_count + 1) / 2, 0.0);
  PredictedObservation out;

  s.x[0] = 675.0;  // the constant of alternative 0: a utility of exactly 675 is accepted
  {
    // x changes between the blocks, so each block builds a new predictor from new Inputs().
    ProbabilityPredictor predictor(s.Inputs(), covariance);
    predictor.Predict(raw, 1, out);
    EXPECT_TRUE(out.computed);
    EXPECT_EQ(out.highest, 0);
  }
  s.x[0] = 675.5;
  {
    ProbabilityPredictor predictor(s.Inputs(), covariance);
    predictor.Predict(raw, 1, out);
    EXPECT_FALSE(out.computed);
  }
  // Below the floor the utility is raised to -675 before exponentiation.
  s.x[0] = -700.0;
  {
    ProbabilityPredictor predictor(s.Inputs(), covariance);
    predictor.Predict(raw, 1, out);
    ASSERT_TRUE(out.computed);
    // The other two utilities are 0 and add exp(0) = 1 each, which gives the 2. Without the floor
    // the result would be smaller by a factor of exp(25), far outside the tolerance.
    EXPECT_DOUBLE_EQ(out.probability[0], std::exp(-675.0) / (std::exp(-675.0) + 2.0));
  }
}

// Numerators that refuse the point (a LIN-IPT numerator that is not positive) give
// the failure record, and the next observation is predicted as usual.
TEST(PredictionTest, RefusedNumeratorsFailOnlyTheirObservation) {
  SmallModel s = MakeSmallModel(Variant::kLinIptLogit, false);
  s.tables.mu = {0.2, 0.2, 5.0};  // Y(2) - mu(2) < 0 for a small E(2)
  const std::vector<double> covariance(s.layout.free_count * (s.layout.free_count + 1) / 2, 0.0);
  ProbabilityPredictor predictor(s.Inputs(), covariance);
  PredictedObservation out;
  predictor.Predict(RawRecord(30, 20, 15, 40, 1, 1.0, {0, 0, 0}), 1, out);
  EXPECT_FALSE(out.computed);
  // Only the availability of alternative 2 differs from the first record, so its refused numerator
  // no longer counts and the other two probabilities share the whole.
  predictor.Predict(RawRecord(30, 20, 15, 40, 1, 1.0, {0, 0, -1}), 2, out);
  EXPECT_TRUE(out.computed);
  EXPECT_NEAR(out.probability[0] + out.probability[1], 1.0, 1e-15);
}

}  // namespace
}  // namespace choicefit
