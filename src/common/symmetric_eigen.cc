#include <cmath>
#include <cstddef>
#include <span>
#include <utility>

#include "common/packed_matrix.h"

namespace choicefit {

namespace {

// Rotations stop once every off-diagonal element lies below this fraction of the
// Frobenius norm of the off-diagonal part (divided by m). Going down to the rounding
// level, rather than stopping at a loose threshold, keeps the eigenvectors accurate
// to the precision of the data: the variance-decomposition proportions are squares
// of eigenvector elements and are compared against 0.99999.
constexpr double kFinalThresholdFraction = 1e-15;

// Guards against a sweep level that never settles (it cannot happen in exact
// arithmetic: every rotation lowers the off-diagonal norm by at least 2 theta^2).
constexpr int kMaxSweepsPerThreshold = 50;

// Square root of twice the sum of squares of the strict lower triangle, scaled
// against overflow and underflow.
double OffDiagonalNorm(std::span<const double> a, int m) {
  double largest = 0;
  for (int p = 1; p < m; ++p) {
    for (int q = 0; q < p; ++q) {
      const double v = std::fabs(a[PackedOffset(p, q)]);
      if (v > largest) largest = v;
    }
  }
  if (!(largest > 0) || !std::isfinite(largest)) return largest;
  double sum = 0;
  for (int p = 1; p < m; ++p) {
    for (int q = 0; q < p; ++q) {
      const double v = a[PackedOffset(p, q)] / largest;
      sum += v * v;
    }
  }
  return largest * std::sqrt(2 * sum);
}

// Rotates rows and columns p and q (p < q) so that a(p, q) becomes 0, with the
// numerically stable form of the Jacobi rotation:
//   theta = (a_qq - a_pp) / (2 a_pq), t = sgn(theta) / (|theta| + sqrt(theta^2 + 1)),
//   c = 1 / sqrt(t^2 + 1), s = t c, tau = s / (1 + c);
//   a_pp -= t a_pq, a_qq += t a_pq, and for r != p, q:
//   a_rp -= s (a_rq + tau a_rp), a_rq += s (a_rp - tau a_rq).
void Rotate(std::span<double> a, std::span<double> r, int m, int p, int q, bool vectors) {
  const int pq = PackedOffset(p, q);
  const double apq = a[pq];
  const double app = a[PackedOffset(p, p)];
  const double aqq = a[PackedOffset(q, q)];
  const double theta = (aqq - app) / (2 * apq);
  double t = 1 / (std::fabs(theta) + std::hypot(theta, 1.0));
  if (theta < 0) t = -t;
  const double c = 1 / std::sqrt(t * t + 1);
  const double s = t * c;
  const double tau = s / (1 + c);

  a[PackedOffset(p, p)] = app - t * apq;
  a[PackedOffset(q, q)] = aqq + t * apq;
  a[pq] = 0;
  for (int k = 0; k < m; ++k) {
    if (k == p || k == q) continue;
    const int kp = PackedOffset(k, p);
    const int kq = PackedOffset(k, q);
    const double g = a[kp];
    const double h = a[kq];
    a[kp] = g - s * (h + g * tau);
    a[kq] = h + s * (g - h * tau);
  }
  if (vectors) {
    double* column_p = r.data() + static_cast<std::ptrdiff_t>(p) * m;
    double* column_q = r.data() + static_cast<std::ptrdiff_t>(q) * m;
    for (int k = 0; k < m; ++k) {
      const double g = column_p[k];
      const double h = column_q[k];
      column_p[k] = g - s * (h + g * tau);
      column_q[k] = h + s * (g - h * tau);
    }
  }
}

}  // namespace

void SymmetricEigen(std::span<double> a, std::span<double> r, int m, bool vectors) {
  if (m <= 0) return;
  if (vectors) {
    for (int j = 0; j < m; ++j) {
      for (int i = 0; i < m; ++i) r[i + j * m] = i == j ? 1.0 : 0.0;
    }
  }

  const double norm = OffDiagonalNorm(a, m);
  // A NaN or infinite norm fails these tests and leaves the matrix as it is.
  if (norm > 0 && std::isfinite(norm)) {
    const double final_threshold = norm * kFinalThresholdFraction / m;
    double threshold = norm;
    do {
      threshold /= m;
      for (int sweep = 0; sweep < kMaxSweepsPerThreshold; ++sweep) {
        bool rotated = false;
        for (int p = 0; p < m - 1; ++p) {
          for (int q = p + 1; q < m; ++q) {
            // Written as "at least the threshold" so that a NaN never rotates.
            if (std::fabs(a[PackedOffset(p, q)]) >= threshold) {
              Rotate(a, r, m, p, q, vectors);
              rotated = true;
            }
          }
        }
        if (!rotated) break;
      }
    } while (threshold > final_threshold);
  }

  // Increasing order, the eigenvector columns moving with their eigenvalues.
  for (int i = 0; i < m - 1; ++i) {
    int smallest = i;
    for (int j = i + 1; j < m; ++j) {
      if (a[PackedOffset(j, j)] < a[PackedOffset(smallest, smallest)]) smallest = j;
    }
    if (smallest == i) continue;
    std::swap(a[PackedOffset(i, i)], a[PackedOffset(smallest, smallest)]);
    if (vectors) {
      for (int k = 0; k < m; ++k) std::swap(r[k + i * m], r[k + smallest * m]);
    }
  }
}

}  // namespace choicefit
