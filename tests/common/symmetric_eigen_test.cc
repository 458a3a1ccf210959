/*
 * Runs SymmetricEigen on matrices with a known spectrum, on random ones and on degenerate input.
 * The solver works in place: a full symmetric matrix is packed, the packed copy goes in, and its
 * diagonal comes back holding the eigenvalues in ascending order, with the vectors in the columns
 * of r. The full matrix is kept beside the packed one because the residual check needs it after
 * the solver has overwritten its input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/packed_matrix.h"

namespace choicefit {
namespace {

// Packed lower triangle of a full row-major symmetric matrix.
std::vector<double> Pack(const std::vector<double>& full, int m) {
  std::vector<double> packed(static_cast<std::size_t>(m * (m + 1) / 2));
  for (int i = 0; i < m; ++i) {
    // Rows of the lower triangle lie one after another: for m = 3 the order is (0,0), (1,0),
    // (1,1), (2,0), (2,1), (2,2), with the diagonal at offsets 0, 2 and 5.
    for (int j = 0; j <= i; ++j) packed[PackedOffset(i, j)] = full[i * m + j];
  }
  return packed;
}

std::vector<double> Diagonal(const std::vector<double>& packed, int m) {
  std::vector<double> d(m);
  for (int i = 0; i < m; ++i) d[i] = packed[PackedOffset(i, i)];
  return d;
}

// Checks A v_j = lambda_j v_j, orthonormality of the columns of r and the order.
void ExpectEigenSystem(const std::vector<double>& full, const std::vector<double>& lambda,
                       const std::vector<double>& r, int m, double tolerance) {
  double scale = 0;
  // Rounding in A v grows with the elements of A, so that tolerance is relative to the largest
  // one; the dot products of unit vectors take it unscaled.
  for (double v : full) scale = std::max(scale, std::fabs(v));
  for (int j = 0; j < m; ++j) {
    if (j > 0) {
      EXPECT_LE(lambda[j - 1], lambda[j]) << "order at " << j;
    }
    for (int i = 0; i < m; ++i) {
      double av = 0;
      for (int k = 0; k < m; ++k) av += full[i * m + k] * r[k + j * m];
      EXPECT_NEAR(av, lambda[j] * r[i + j * m], tolerance * scale) << "row " << i << " vector " << j;
    }
    for (int l = 0; l <= j; ++l) {
      double dot = 0;
      for (int k = 0; k < m; ++k) dot += r[k + j * m] * r[k + l * m];
      EXPECT_NEAR(dot, l == j ? 1.0 : 0.0, tolerance) << "columns " << j << ", " << l;
    }
  }
}

TEST(SymmetricEigenTest, DiagonalMatrixIsSortedWithItsUnitVectors) {
  const int m = 4;
  std::vector<double> a = Pack({3, 0, 0, 0, 0, -1, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0.5}, m);
  // The fill of 99 would show up in any element the solver failed to write, zeros included.
  std::vector<double> r(m * m, 99.0);
  SymmetricEigen(a, r, m, true);
  EXPECT_EQ(Diagonal(a, m), (std::vector<double>{-1, 0.5, 3, 7}));
  // Eigenvalue -1 belongs to unit vector 2, 0.5 to 4, 3 to 1, 7 to 3.
  const int unit[] = {1, 3, 0, 2};
  for (int j = 0; j < m; ++j) {
    for (int i = 0; i < m; ++i) EXPECT_EQ(r[i + j * m], i == unit[j] ? 1.0 : 0.0);
  }
}

TEST(SymmetricEigenTest, TwoByTwoMatchesClosedForm) {
  struct Case {
    double a, b, c;
  };
  // Equal diagonals, a negative off-diagonal, widely different sizes, a singular matrix (0 and 2)
  // and one with eigenvalues of +-1e-12.
  const Case cases[] = {{2, 1, 2}, {4, -3, 1}, {1e-3, 5, 1e3}, {1, 1, 1}, {0, 1e-12, 0}};
  for (const Case& k : cases) {
    std::vector<double> full{k.a, k.b, k.b, k.c};
    std::vector<double> a = Pack(full, 2);
    std::vector<double> r(4);
    SymmetricEigen(a, r, 2, true);
    // The eigenvalues are mid - radius and mid + radius: {4, -3, 1} gives 2.5 and hypot(1.5, -3),
    // so about -0.854 and 5.854.
    const double mid = (k.a + k.c) / 2;
    const double radius = std::hypot((k.a - k.c) / 2, k.b);
    const double scale = std::max({std::fabs(k.a), std::fabs(k.b), std::fabs(k.c)});
    EXPECT_NEAR(a[0], mid - radius, 1e-13 * scale) << k.a << " " << k.b << " " << k.c;
    EXPECT_NEAR(a[2], mid + radius, 1e-13 * scale);
    ExpectEigenSystem(full, {a[0], a[2]}, r, 2, 1e-12);
  }
}

TEST(SymmetricEigenTest, RandomSymmetricMatricesSatisfyTheEigenEquation) {
  std::mt19937 generator(20240611);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  for (int m : {3, 7, 12, 40, 80}) {
    std::vector<double> full(m * m);
    for (int i = 0; i < m; ++i) {
      // One draw fills both mirror elements, which keeps the matrix exactly symmetric; the weight
      // lets magnitudes grow toward the last corner, with a bound of 159 for m = 80.
      for (int j = 0; j <= i; ++j) full[i * m + j] = full[j * m + i] = uniform(generator) * (1 + i + j);
    }
    std::vector<double> a = Pack(full, m);
    std::vector<double> r(m * m);
    SymmetricEigen(a, r, m, true);
    const std::vector<double> lambda = Diagonal(a, m);
    ExpectEigenSystem(full, lambda, r, m, 1e-10);
    // The trace equals the sum of the eigenvalues, a check that needs no vectors.
    double trace = 0, sum = 0;
    for (int i = 0; i < m; ++i) {
      trace += full[i * m + i];
      sum += lambda[i];
    }
    EXPECT_NEAR(sum, trace, 1e-10 * m * m) << "m = " << m;
  }
}

TEST(SymmetricEigenTest, RankOneMatrixHasZeroEigenvaluesAndAnOrthonormalBasis) {
  // The all-ones matrix of order 5: eigenvalues 0 (four times) and 5; the scaled
  // cross-products of five copies of one variable look like this.
  const int m = 5;
  std::vector<double> full(m * m, 1.0);
  std::vector<double> a = Pack(full, m);
  std::vector<double> r(m * m);
  SymmetricEigen(a, r, m, true);
  const std::vector<double> lambda = Diagonal(a, m);
  // The fourfold eigenvalue 0 does not fix its vectors, so no particular ones are expected.
  for (int j = 0; j < m - 1; ++j) EXPECT_NEAR(lambda[j], 0.0, 1e-14);
  EXPECT_NEAR(lambda[m - 1], 5.0, 1e-14);
  ExpectEigenSystem(full, lambda, r, m, 1e-12);
}

TEST(SymmetricEigenTest, WithoutVectorsGivesTheSameEigenvaluesAndLeavesRAlone) {
  const int m = 3;
  std::vector<double> full{2, -1, 0, -1, 2, -1, 0, -1, 2};
  std::vector<double> a = Pack(full, m);
  std::vector<double> r(m * m, 7.0);
  SymmetricEigen(a, r, m, false);
  const double root2 = std::sqrt(2.0);
  EXPECT_NEAR(a[PackedOffset(0, 0)], 2 - root2, 1e-14);
  EXPECT_NEAR(a[PackedOffset(1, 1)], 2.0, 1e-14);
  EXPECT_NEAR(a[PackedOffset(2, 2)], 2 + root2, 1e-14);
  for (double v : r) EXPECT_EQ(v, 7.0);
}

TEST(SymmetricEigenTest, NonFiniteOrExtremeInputEndsAfterBoundedWork) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A NaN or infinity among the off-diagonal elements: the solver returns without rotating.
  for (double bad : {nan, inf}) {
    // In packed order bad is element (1,0). The diagonal is already ascending, so sorting would
    // not move it either.
    std::vector<double> a{1, bad, 2, 0.5, 0.25, 3};
    std::vector<double> r(9);
    SymmetricEigen(a, r, 3, true);
    EXPECT_EQ(a[PackedOffset(0, 0)], 1.0);
    EXPECT_EQ(a[PackedOffset(1, 1)], 2.0);
    EXPECT_EQ(a[PackedOffset(2, 2)], 3.0);
  }
  // Elements spanning 600 orders of magnitude still converge.
  std::vector<double> full{1e300, 1e-300, 1e150, 1e-300, 1e-300, 0, 1e150, 0, 1};
  std::vector<double> a = Pack(full, 3);
  std::vector<double> r(9);
  SymmetricEigen(a, r, 3, true);
  EXPECT_TRUE(std::isfinite(a[PackedOffset(2, 2)]));
  // The bound 1e286 is a relative error of 1e-14. The square of 1e300 overflows a double, so
  // forming it unscaled would spoil the result.
  EXPECT_NEAR(a[PackedOffset(2, 2)], 1e300, 1e286);
  for (double v : r) EXPECT_TRUE(std::isfinite(v));
}

TEST(SymmetricEigenTest, OrderOneAndZero) {
  std::vector<double> a{-4.5};
  std::vector<double> r(1, 0.0);
  SymmetricEigen(a, r, 1, true);
  EXPECT_EQ(a[0], -4.5);
  EXPECT_EQ(r[0], 1.0);
  SymmetricEigen(std::span<double>(), std::span<double>(), 0, true);
}

}  // namespace
}  // namespace choicefit
