// Written directly from the logit formulas, sharing nothing with the program:
// P(k) = exp(x_k b) / sum_m exp(x_m b); gradient sum_t (x_chosen - xbar);
// minus the Hessian sum_t sum_k P(k) (x_k - xbar)(x_k - xbar)'.
#include "e2e/newton_logit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace choicefit::testing {
namespace {

using Matrix = std::vector<std::vector<double>>;

// The inverse of a symmetric positive definite matrix by Gauss-Jordan elimination.
Matrix Inverse(Matrix a) {
  // `a` is the function's own copy and is reduced in place. Each row operation is applied to
  // `inverse` too, so once `a` has become the identity, `inverse` holds the result.
  const std::size_t n = a.size();
  Matrix inverse(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) inverse[i][i] = 1;
  for (std::size_t c = 0; c < n; ++c) {
    // Picks the largest entry on or below the diagonal as pivot, which keeps the division below
    // from magnifying rounding errors.
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    if (a[pivot][c] == 0) throw std::runtime_error("singular Hessian");
    std::swap(a[c], a[pivot]);
    std::swap(inverse[c], inverse[pivot]);
    // Copied first because the loop overwrites a[c][c] with 1 when j reaches c; `factor` below is
    // copied for the same reason.
    const double scale = a[c][c];
    for (std::size_t j = 0; j < n; ++j) {
      a[c][j] /= scale;
      inverse[c][j] /= scale;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double factor = a[r][c];
      for (std::size_t j = 0; j < n; ++j) {
        a[r][j] -= factor * a[c][j];
        inverse[r][j] -= factor * inverse[c][j];
      }
    }
  }
  return inverse;
}

}  // namespace

std::vector<double> LogitProbabilities(const LogitObservation& observation, const std::vector<double>& beta) {
  const std::size_t k_count = observation.x.size();
  std::vector<double> p(k_count, 0.0);
  double total = 0;
  for (std::size_t k = 0; k < k_count; ++k) {
    // An unavailable alternative keeps probability 0 and stays out of `total`: two available ones
    // with equal utilities get 0.5 each, whatever the third holds.
    if (observation.choice[k] < 0) continue;
    double v = 0;
    for (std::size_t q = 0; q < beta.size(); ++q) v += observation.x[k][q] * beta[q];
    p[k] = std::exp(v);
    total += p[k];
  }
  for (double& value : p) value /= total;
  return p;
}

LogitFit FitLogit(const std::vector<LogitObservation>& observations, int parameters) {
  const auto n = static_cast<std::size_t>(parameters);
  LogitFit fit;
  fit.beta.assign(n, 0.0);
  for (fit.iterations = 1; fit.iterations <= 100; ++fit.iterations) {
    std::vector<double> gradient(n, 0.0);
    Matrix information(n, std::vector<double>(n, 0.0));
    // Restarted on each pass, so the returned log-likelihood and covariance belong to the beta
    // before the last step, which moved no coefficient by 1e-12 or more.
    fit.log_likelihood = 0;
    for (const LogitObservation& o : observations) {
      const std::vector<double> p = LogitProbabilities(o, fit.beta);
      std::vector<double> mean(n, 0.0);
      for (std::size_t k = 0; k < o.x.size(); ++k) {
        // Unavailable alternatives add nothing here, yet their rows are read and must hold n
        // values.
        for (std::size_t q = 0; q < n; ++q) mean[q] += p[k] * o.x[k][q];
      }
      for (std::size_t k = 0; k < o.x.size(); ++k) {
        if (o.choice[k] < 0) continue;
        // The logarithm is taken for positive choices only, since 0 * log(0) would turn the sum
        // into NaN.
        if (o.choice[k] > 0) fit.log_likelihood += o.choice[k] * std::log(p[k]);
        for (std::size_t q = 0; q < n; ++q) {
          const double dq = o.x[k][q] - mean[q];
          // With choices summing to 1 this adds up to x_chosen - xbar. For p = (0.7, 0.3), x = (2,
          // 5) and the first chosen: 0.3 * 2 - 0.3 * 5 = -0.9 = 2 - 2.9.
          gradient[q] += (o.choice[k] - p[k]) * o.x[k][q];
          for (std::size_t r = 0; r < n; ++r) information[q][r] += p[k] * dq * (o.x[k][r] - mean[r]);
        }
      }
    }
    fit.covariance = Inverse(information);
    double largest_step = 0;
    for (std::size_t q = 0; q < n; ++q) {
      double step = 0;
      // `information` is minus the Hessian, so the Newton step is added to beta, not subtracted.
      for (std::size_t r = 0; r < n; ++r) step += fit.covariance[q][r] * gradient[r];
      fit.beta[q] += step;
      largest_step = std::max(largest_step, std::fabs(step));
    }
    if (largest_step < 1e-12) return fit;
  }
  throw std::runtime_error("Newton-Raphson did not converge");
}

}  // namespace choicefit::testing
