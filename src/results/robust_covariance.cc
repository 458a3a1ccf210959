/*
 * Forms V = A B A, the robust covariance of the estimates, and prints its standard errors and
 * t-values. Both entry points bring A, the inverse Hessian, to a full matrix in the units of the
 * reported parameters and then share one multiplication routine. A Hessian that cannot be inverted
 * yields a result with a reason and NaN figures in place of a covariance. The report writer
 * accepts either kind of result.
 */
#include "results/robust_covariance.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "common/field_layout.h"
#include "common/packed_matrix.h"
#include "common/text_channel.h"
#include "results/covariance_matrices.h"

namespace choicefit {
namespace {

// Fills both triangles from the one stored, so the multiplication loops can index any (row,
// column) directly.
std::vector<double> Unpacked(std::span<const double> packed, int n) {
  const auto m = static_cast<std::size_t>(n);
  std::vector<double> full(m * m);
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) full[static_cast<std::size_t>(a) * m + b] = packed[PackedOffset(a, b)];
  }
  return full;
}

// V = A B A for symmetric A and B, packed.
RobustCovariance Sandwich(const std::vector<double>& a, std::span<const double> products,
                          std::span<const double> values, int n, std::string method) {
  const auto m = static_cast<std::size_t>(n);
  const std::vector<double> b = Unpacked(products, n);
  std::vector<double> ab(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t k = 0; k < m; ++k) {
      const double aik = a[i * m + k];
      for (std::size_t j = 0; j < m; ++j) ab[i * m + j] += aik * b[k * m + j];
    }
  }
  RobustCovariance r;
  // Set whatever the figures turn out to be: NaN in A passes through the products into a result
  // that still counts as computed.
  r.computed = true;
  r.method = std::move(method);
  r.parameter_count = n;
  r.packed.assign(m * (m + 1) / 2, 0.0);
  r.std_error.resize(m);
  r.t_value.resize(m);
  for (std::size_t i = 0; i < m; ++i) {
    // V is symmetric, so j stops at the diagonal; n = 3 gives 6 stored entries, not 9.
    for (std::size_t j = 0; j <= i; ++j) {
      double sum = 0;
      for (std::size_t k = 0; k < m; ++k) sum += ab[i * m + k] * a[k * m + j];
      r.packed[static_cast<std::size_t>(PackedOffset(static_cast<int>(i), static_cast<int>(j)))] = sum;
    }
  }
  for (int p = 0; p < n; ++p) {
    // The diagonal holds the variances. A negative one gives NaN here, and the t-value below
    // inherits it.
    r.std_error[p] = std::sqrt(r.packed[PackedOffset(p, p)]);
    r.t_value[p] = values[p] / r.std_error[p];
  }
  return r;
}

}  // namespace

// Both vectors get n entries although nothing was computed, because the report indexes them for
// each parameter; packed stays empty.
RobustCovariance UnavailableRobustCovariance(int n, std::string reason) {
  RobustCovariance r;
  r.parameter_count = n;
  r.unavailable = std::move(reason);
  r.std_error.assign(static_cast<std::size_t>(n), std::numeric_limits<double>::quiet_NaN());
  r.t_value.assign(static_cast<std::size_t>(n), std::numeric_limits<double>::quiet_NaN());
  return r;
}

RobustCovariance SandwichFromInverse(std::span<const double> hessian_inverse, std::span<const double> products,
                                     std::span<const double> values, int n, std::string method) {
  return Sandwich(Unpacked(hessian_inverse, n), products, values, n, std::move(method));
}

RobustCovariance SandwichFromHessian(std::span<const double> hessian, std::span<const double> products,
                                     std::span<const double> theta_factor, std::span<const double> values, int n,
                                     std::string method) {
  // Works on a copy because the inversion overwrites its argument, while the caller's Hessian is
  // read-only.
  std::vector<double> inverse(hessian.begin(), hessian.begin() + static_cast<std::ptrdiff_t>(n * (n + 1) / 2));
  if (InvertSymmetric(inverse, n, kCovarianceInversionTolerance) < 0) {
    return UnavailableRobustCovariance(n, "the numerical Hessian could not be inverted");
  }
  // From the vector entries to the reported values: dtheta/dx on both sides.
  std::vector<double> a = Unpacked(inverse, n);
  const auto m = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < m; ++i) {
    // A covariance takes the factor once per index. With x = 3, theta = 9 and factor 6, the
    // variance grows 36 times, and the covariance with a parameter of factor 1 grows 6 times. The
    // products are not scaled, being in reported units already.
    for (std::size_t j = 0; j < m; ++j) a[i * m + j] *= theta_factor[i] * theta_factor[j];
  }
  return Sandwich(a, products, values, n, std::move(method));
}

void WriteRobustReport(const RobustCovariance& robust, std::span<const std::string> labels,
                       std::span<const double> values, TextChannel& report) {
  static const FieldLayout kHeading("(/,1x,'robust (sandwich) standard errors',3x,a,/)");
  static const FieldLayout kColumns("(/,1x,'parameter',t27,'estimate',t42,'std.error',t61,'t-value',/)");
  static const FieldLayout kLine("(1x,a24,d15.7,d15.7,f15.4)");
  static const FieldLayout kRule("(1x,80('='))");
  // The heading shows the reason when there is no result; the parameter lines still follow, with
  // NaN errors.
  report.Put(kHeading, robust.computed ? robust.method : robust.unavailable);
  report.Put(kColumns);
  for (int p = 0; p < robust.parameter_count; ++p) {
    report.Put(kLine, labels[p], values[p], robust.std_error[p], robust.t_value[p]);
  }
  report.Put(kRule);
}

}  // namespace choicefit
