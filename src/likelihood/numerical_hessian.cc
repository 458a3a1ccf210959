#include "likelihood/numerical_hessian.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/packed_matrix.h"

namespace choicefit {
namespace {

// Solves A X = B in place for X (A n x n, B n x n, both row-major) by Gaussian
// elimination with partial pivoting; false when A is singular.
bool Solve(std::vector<double>& a, std::vector<double>& b, std::size_t n) {
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) pivot = r;
    }
    if (!(std::fabs(a[pivot * n + c]) > 0)) return false;
    if (pivot != c) {
      for (std::size_t k = 0; k < n; ++k) {
        std::swap(a[c * n + k], a[pivot * n + k]);
        std::swap(b[c * n + k], b[pivot * n + k]);
      }
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double factor = a[r * n + c] / a[c * n + c];
      if (factor == 0) continue;
      for (std::size_t k = 0; k < n; ++k) {
        a[r * n + k] -= factor * a[c * n + k];
        b[r * n + k] -= factor * b[c * n + k];
      }
    }
  }
  for (std::size_t r = 0; r < n; ++r) {
    const double d = a[r * n + r];
    for (std::size_t k = 0; k < n; ++k) b[r * n + k] /= d;
  }
  return true;
}

}  // namespace

NumericalHessian ComputeNumericalHessian(std::span<const double> x, const GradientFunction& gradient_at) {
  const std::size_t n = x.size();
  NumericalHessian result;
  // Row p of each: the differences along parameter p (rows of D^T and J^T).
  std::vector<double> gradient_step(n * n);
  std::vector<double> point_step(n * n);
  std::vector<double> plus(n), minus(n), g_plus(n), g_minus(n);
  bool mapped = false;
  for (std::size_t p = 0; p < n; ++p) {
    const double h = kNumericalHessianStep * std::max(std::fabs(x[p]), 1.0);
    std::copy(x.begin(), x.end(), plus.begin());
    std::copy(x.begin(), x.end(), minus.begin());
    plus[p] += h;
    minus[p] -= h;
    const double width = plus[p] - minus[p];  // the step as represented
    const std::vector<double> plus_given = plus;
    const std::vector<double> minus_given = minus;
    if (!gradient_at(plus, g_plus) || !gradient_at(minus, g_minus)) {
      result.failed_parameter = static_cast<int>(p);
      return result;
    }
    mapped = mapped || plus != plus_given || minus != minus_given;
    for (std::size_t q = 0; q < n; ++q) {
      gradient_step[p * n + q] = (g_plus[q] - g_minus[q]) / width;
      point_step[p * n + q] = (plus[q] - minus[q]) / width;
    }
  }
  // H J = D, so J^T H = D^T (H symmetric): solve for H when the points were mapped.
  if (mapped && !Solve(point_step, gradient_step, n)) return result;
  result.packed.assign(n * (n + 1) / 2, 0.0);
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b <= a; ++b) {
      result.packed[static_cast<std::size_t>(PackedOffset(static_cast<int>(a), static_cast<int>(b)))] =
          0.5 * (gradient_step[a * n + b] + gradient_step[b * n + a]);
    }
  }
  result.computed = true;
  return result;
}

}  // namespace choicefit
