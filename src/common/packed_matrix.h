#pragma once
// Symmetric matrices in packed storage and the two routines on them.
// Indices follow the documented 1-based convention of the program's tables.
#include <span>

namespace choicefit {

// The most free parameters of a run: the one home of the capacity that the
// parameter vector, the minimizer and every packed matrix over the parameters share.
inline constexpr int kMaxFreeParameters = 120;
inline constexpr int kMaxPacked = kMaxFreeParameters * (kMaxFreeParameters + 1) / 2;  // 7260
static_assert(kMaxPacked == 7260);

// Position (1-based) of element (i, j): mode 1 lower triangle by rows, mode >= 2
// diagonal storage (0 off the diagonal), mode <= 0 full column-major with leading n.
inline int PackedIndex(int i, int j, int mode, int n) {
  if (mode == 1) {
    const int hi = i > j ? i : j;
    const int lo = i > j ? j : i;
    return hi * (hi - 1) / 2 + lo;
  }
  if (mode >= 2) return i == j ? i : 0;
  return i + (j - 1) * n;
}

// 0-based offset of (a, b), a and b 0-based, in a packed lower triangle.
inline int PackedOffset(int a, int b) {
  const int hi = a > b ? a : b;
  const int lo = a > b ? b : a;
  return hi * (hi + 1) / 2 + lo;
}

// Inverts the packed symmetric positive definite matrix of order m in place
// through its Cholesky factor. Returns -1 when it is not inverted, 0 when clean,
// k > 0 when precision was lost at row k + 1 (s <= |eps * diagonal|).
// When it returns -1 the m(m + 1)/2 elements are set to NaN, so that no figure
// drawn from a half-factored matrix can look valid. m < 1 returns -1 untouched;
// storage smaller than m(m + 1)/2 throws std::length_error.
int InvertSymmetric(std::span<double> packed, int m, double eps);

// Eigenvalues of the packed symmetric matrix a (order m) left on its diagonal in
// increasing order; eigenvectors in the columns of r (m x m, column-major) when
// wanted. No non-finite value may be passed.
void SymmetricEigen(std::span<double> a, std::span<double> r, int m, bool vectors);

}  // namespace choicefit
