// Recovery of known parameters from simulated nested-logit choices, with the
// evaluator itself as the likelihood: two nests of two alternatives with
// coefficients 0.5 and 0.8. A Newton search on the analytic gradient, with the
// Hessian from its central differences (as the program takes it for its standard
// errors), finds the estimates; 100,000 observations put every estimate within 3
// standard errors of the truth, and over 200 samples of 1,000 observations the
// standard errors agree with the spread of the estimates within 20 % (the spread of
// 200 estimates is itself uncertain by about 5 %).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "common/packed_matrix.h"
#include "likelihood/numerical_hessian.h"
#include "nested_logit_deck.h"

namespace choicefit::testing {
namespace {

const NestedSetup kSetup{{1, 1, 2, 2}, {1, 2}, {0.5, 0.8}};
const std::vector<double> kTruth = {0.4, -0.3, 0.2, 0.15, -0.8, -0.5, 0.5, 0.8};

// Uniform numbers from a 64-bit Mersenne twister with a conversion of our own, so
// that a seed gives the same sample with every standard library.
class Uniform {
 public:
  explicit Uniform(std::uint64_t seed) : engine_(seed) {}
  double operator()() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  double operator()(double low, double high) { return low + (high - low) * (*this)(); }

 private:
  std::mt19937_64 engine_;
};

// Choices drawn from the nested probabilities written out here.
void Simulate(TestDeck& deck, int observations, std::uint64_t seed) {
  Uniform uniform(seed);
  const std::vector<double>& b = kTruth;
  for (int t = 0; t < observations; ++t) {
    std::vector<double> raw(kNestedDeckVariables);
    raw[0] = 1;
    raw[1] = uniform(1, 5);
    for (int k = 0; k < 4; ++k) raw[2 + k] = uniform(0.2, 3);
    for (int k = 0; k < 4; ++k) raw[6 + k] = uniform(0.2, 4);
    raw[10] = 1;
    double v[4];
    for (int k = 0; k < 4; ++k) v[k] = (k < 3 ? b[k] : b[3] * raw[1]) + b[4] * raw[2 + k] + b[5] * raw[6 + k];
    double numerator[4];
    double total = 0;
    for (int nest = 0; nest < 2; ++nest) {
      const double l = b[6 + nest];
      const double s = std::exp(v[2 * nest] / l) + std::exp(v[2 * nest + 1] / l);
      for (int k = 2 * nest; k < 2 * nest + 2; ++k) {
        numerator[k] = std::exp(v[k] / l) * std::pow(s, l - 1);
        total += numerator[k];
      }
    }
    const double u = uniform() * total;
    int pick = 0;
    for (double cumulative = numerator[0]; pick < 3 && u >= cumulative; cumulative += numerator[++pick]) {
    }
    std::vector<double> d(4, 0.0);
    d[static_cast<std::size_t>(pick)] = 1;
    deck.AddObservation(raw, d);
  }
}

struct Fit {
  bool converged = false;
  std::vector<double> estimate;
  std::vector<double> std_error;
};

// Newton on f = -LL from the truth: H step = -g, the step halved until f falls. H
// comes from central differences of the gradient (2n gradients), taken at the start,
// again whenever a full step does not lower f or the promised fall shrinks by less
// than 10 times, and at the estimate, whose inverse gives the standard errors; in
// between the steps reuse it (the truth lies close to the estimate, where H hardly
// changes).
Fit NewtonFit(TestDeck& deck) {
  const int n = deck.layout.free_count;
  const auto size = static_cast<std::size_t>(n);
  LikelihoodEvaluator evaluator;
  const GradientFunction gradient_at = [&](std::span<double> point, std::span<double> gradient) {
    const EntryOutput out = RunEntry(deck, evaluator, std::vector<double>(point.begin(), point.end()), 2, 2);
    std::copy_n(out.gradient.begin(), n, gradient.begin());
    return out.status.allowed();
  };
  std::vector<double> inverse;
  const auto hessian_at = [&](const std::vector<double>& point) {
    const NumericalHessian h = ComputeNumericalHessian(point, gradient_at);
    inverse = h.packed;
    return h.computed && InvertSymmetric(inverse, n, 1e-30) >= 0;
  };
  Fit fit;
  std::vector<double> x = kTruth;
  if (!hessian_at(x)) return fit;
  double last_decrement = HUGE_VAL;
  for (int iteration = 0; iteration < 40; ++iteration) {
    const EntryOutput at = RunEntry(deck, evaluator, x, 2, 2);
    if (!at.status.allowed()) return fit;
    std::vector<double> step(size, 0.0);
    for (int a = 0; a < n; ++a) {
      for (int c = 0; c < n; ++c) step[a] -= inverse[PackedOffset(std::max(a, c), std::min(a, c))] * at.gradient[c];
    }
    // The Newton decrement g' H^-1 g / 2, the fall of f the step promises: below 1e-10
    // the estimate is within about 1e-5 standard errors of the maximum, and the
    // rounding of f (about 1e3 here) decides whether a shorter step lowers it.
    double decrement = 0;
    for (int a = 0; a < n; ++a) decrement -= at.gradient[a] * step[a] / 2;
    if (decrement < 1e-10) {
      fit.converged = hessian_at(x);
      break;
    }
    double t = 1;
    std::vector<double> trial(size);
    for (int halving = 0; halving < 40; ++halving, t /= 2) {
      for (int a = 0; a < n; ++a) trial[a] = x[a] + t * step[a];
      const EntryOutput out = RunEntry(deck, evaluator, trial, 4, 2);
      if (out.status.allowed() && out.f <= at.f) break;
    }
    x = trial;
    if ((t < 1 || decrement > last_decrement / 10) && !hessian_at(x)) return fit;
    last_decrement = decrement;
  }
  fit.estimate = x;
  for (int a = 0; a < n; ++a) fit.std_error.push_back(std::sqrt(inverse[PackedOffset(a, a)]));
  return fit;
}

// The statistics need the optimized build: under the sanitizers the 200 fits take
// minutes, and the code they run is the kernel the other nested tests run there too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(NestedRecovery, EstimatesFromAHundredThousandObservationsLieNearTheTruth) {
  if (kSanitized) GTEST_SKIP() << "statistical check: runs in the optimized build";
  auto deck = MakeNestedDeck(kSetup);
  Simulate(*deck, 100000, 2026);
  const Fit fit = NewtonFit(*deck);
  ASSERT_TRUE(fit.converged);
  for (std::size_t p = 0; p < kTruth.size(); ++p) {
    EXPECT_LE(std::fabs(fit.estimate[p] - kTruth[p]), 3 * fit.std_error[p])
        << "parameter " << p + 1 << ": estimate " << fit.estimate[p] << ", truth " << kTruth[p] << ", s.e. "
        << fit.std_error[p];
  }
  // The coefficients are told apart from 1 (the logit) and from each other.
  EXPECT_LT(fit.estimate[6] + 3 * fit.std_error[6], 1.0);
  EXPECT_LT(fit.estimate[7] + 3 * fit.std_error[7], 1.0);
}

TEST(NestedRecovery, StandardErrorsMatchTheSpreadOverRepeatedSamples) {
  if (kSanitized) GTEST_SKIP() << "statistical check: runs in the optimized build";
  constexpr int kSamples = 200;
  const std::size_t n = kTruth.size();
  std::vector<double> sum(n, 0.0), sum_squares(n, 0.0), error_sum(n, 0.0);
  for (int r = 0; r < kSamples; ++r) {
    auto deck = MakeNestedDeck(kSetup);
    Simulate(*deck, 1000, 1000 + static_cast<std::uint64_t>(r));
    const Fit fit = NewtonFit(*deck);
    ASSERT_TRUE(fit.converged) << "sample " << r;
    for (std::size_t p = 0; p < n; ++p) {
      sum[p] += fit.estimate[p];
      sum_squares[p] += fit.estimate[p] * fit.estimate[p];
      error_sum[p] += fit.std_error[p];
    }
  }
  for (std::size_t p = 0; p < n; ++p) {
    const double mean = sum[p] / kSamples;
    const double spread = std::sqrt((sum_squares[p] - kSamples * mean * mean) / (kSamples - 1));
    const double error = error_sum[p] / kSamples;
    EXPECT_NEAR(error / spread, 1.0, 0.2) << "parameter " << p + 1 << ": mean s.e. " << error << ", spread "
                                          << spread << ", mean estimate " << mean << ", truth " << kTruth[p];
  }
}

}  // namespace
}  // namespace choicefit::testing
