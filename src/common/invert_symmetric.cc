// Inversion of a packed symmetric positive definite matrix through its Cholesky
// factor. Packed storage is the lower triangle by rows, which is also the upper
// triangle by columns, so U(i, k) (i <= k) of the factor sits where A(k, i) was and
// the factor and its inverse can overwrite the input element by element.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/packed_matrix.h"

namespace choicefit {
namespace {

// U = upper triangular Cholesky factor, A = UᵀU, written over A row by row.
// Returns -1 at a pivot that is not positive or not finite, else the precision status.
int CholeskyFactor(std::span<double> a, int m, double eps) {
  int status = 0;
  for (int i = 0; i < m; ++i) {
    const double tol = std::fabs(eps * a[PackedOffset(i, i)]);
    double pivot_factor = 0;
    for (int k = i; k < m; ++k) {
      // s = A(i, k) - sum_{l < i} U(l, i) U(l, k)
      double s = a[PackedOffset(i, k)];
      for (int l = 0; l < i; ++l) s -= a[PackedOffset(l, i)] * a[PackedOffset(l, k)];
      if (k == i) {
        // A non-finite pivot (a matrix holding infinities or NaN) fails too: its
        // "inverse" would carry no meaning.
        if (!std::isfinite(s)) return -1;
        if (s <= tol) {
          if (s <= 0) return -1;
          if (status == 0) status = i;  // precision lost at row i + 1; row 1 leaves no trace
        }
        const double root = std::sqrt(s);
        a[PackedOffset(i, i)] = root;
        pivot_factor = 1.0 / root;
      } else {
        a[PackedOffset(i, k)] = s * pivot_factor;
      }
    }
  }
  return status;
}

// R = U⁻¹ in place, from the last row upwards; within a row the columns run from
// the right so that U(i, l), l < k, is still there when R(i, k) is formed.
void InvertFactor(std::span<double> a, int m) {
  for (int i = m - 1; i >= 0; --i) {
    const double r_ii = 1.0 / a[PackedOffset(i, i)];
    a[PackedOffset(i, i)] = r_ii;
    for (int k = m - 1; k > i; --k) {
      // R(i, k) = -R(i, i) * sum_{l = i+1..k} U(i, l) R(l, k)
      double sum = 0;
      for (int l = i + 1; l <= k; ++l) sum += a[PackedOffset(i, l)] * a[PackedOffset(l, k)];
      a[PackedOffset(i, k)] = -r_ii * sum;
    }
  }
}

// A⁻¹ = R Rᵀ: element (i, k), i <= k, is sum_{l >= k} R(i, l) R(k, l). Rows are
// finished in increasing order and, within a row, columns in increasing order, so
// every R element still needed is intact when it is read.
void MultiplyByTranspose(std::span<double> a, int m) {
  for (int i = 0; i < m; ++i) {
    for (int k = i; k < m; ++k) {
      double sum = 0;
      for (int l = k; l < m; ++l) sum += a[PackedOffset(i, l)] * a[PackedOffset(k, l)];
      a[PackedOffset(i, k)] = sum;
    }
  }
}

}  // namespace

int InvertSymmetric(std::span<double> packed, int m, double eps) {
  if (m < 1) return -1;
  const std::size_t size = static_cast<std::size_t>(m) * static_cast<std::size_t>(m + 1) / 2;
  if (size > packed.size()) {
    throw std::length_error("InvertSymmetric: a packed matrix of order " + std::to_string(m) + " needs " +
                            std::to_string(size) + " elements, the storage holds " +
                            std::to_string(packed.size()));
  }
  const std::span<double> a = packed.first(size);
  const int status = CholeskyFactor(a, m, eps);
  if (status < 0) {
    // The factor stopped part-way: nothing left in the matrix means anything.
    for (double& value : a) value = std::numeric_limits<double>::quiet_NaN();
    return status;
  }
  InvertFactor(a, m);
  MultiplyByTranspose(a, m);
  return status;
}

}  // namespace choicefit
