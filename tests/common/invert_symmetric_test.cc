#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/packed_matrix.h"

namespace choicefit {
namespace {

constexpr double kEps = 1e-30;

TEST(InvertSymmetricTest, OneByOne) {
  std::array<double, 1> a{4.0};
  EXPECT_EQ(InvertSymmetric(a, 1, kEps), 0);
  EXPECT_DOUBLE_EQ(a[0], 0.25);
  EXPECT_DOUBLE_EQ(std::sqrt(a[0]), 0.5);
}

TEST(InvertSymmetricTest, PackedTwoByTwo) {
  // Elements (1,1), (2,1), (2,2) of [[4, 2], [2, 3]]; the inverse is [[3, -2], [-2, 4]] / 8.
  std::array<double, 3> a{4.0, 2.0, 3.0};
  EXPECT_EQ(InvertSymmetric(a, 2, kEps), 0);
  EXPECT_DOUBLE_EQ(a[0], 0.375);
  EXPECT_DOUBLE_EQ(a[1], -0.25);
  EXPECT_DOUBLE_EQ(a[2], 0.5);
}

TEST(InvertSymmetricTest, SingularMatrixFailsAndLeavesOnlyNaN) {
  // [[1, 2], [2, 4]] has rank 1: the second pivot is exactly 0.
  std::array<double, 3> a{1.0, 2.0, 4.0};
  EXPECT_EQ(InvertSymmetric(a, 2, kEps), -1);
  for (double v : a) EXPECT_TRUE(std::isnan(v));
}

TEST(InvertSymmetricTest, NonFiniteMatrixFailsInsteadOfPassingNaNAsAnInverse) {
  // An infinite second moment (a huge data value) makes a pivot NaN or infinite;
  // the inversion must report failure so the report says so.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const std::array<double, 3>& input : {std::array<double, 3>{inf, 1.0, 2.0}, std::array<double, 3>{4.0, inf, 2.0},
                                             std::array<double, 3>{4.0, nan, 2.0}}) {
    std::array<double, 3> a = input;
    EXPECT_EQ(InvertSymmetric(a, 2, kEps), -1) << input[0] << " " << input[1];
  }
}

TEST(InvertSymmetricTest, NegativeDefiniteFailsAtFirstRow) {
  std::array<double, 3> a{-1.0, 0.0, 2.0};
  EXPECT_EQ(InvertSymmetric(a, 2, kEps), -1);
}

TEST(InvertSymmetricTest, EmptyOrderFailsWithoutTouchingTheMatrix) {
  std::array<double, 1> a{7.0};
  EXPECT_EQ(InvertSymmetric(a, 0, kEps), -1);
  EXPECT_EQ(a[0], 7.0);
}

TEST(InvertSymmetricTest, StorageTooSmallIsRefused) {
  std::array<double, 5> a{};
  EXPECT_THROW(InvertSymmetric(a, 3, kEps), std::length_error);
}

TEST(InvertSymmetricTest, ZeroLambdaRowLeavesTheLeadingBlockInvertible) {
  // Betas block [[2, 1], [1, 2]], third parameter (an estimated lambda) without influence.
  const std::array<double, 6> h{2.0, 1.0, 2.0, 0.0, 0.0, 0.0};
  std::array<double, 6> whole = h;
  EXPECT_EQ(InvertSymmetric(whole, 3, kEps), -1);
  std::array<double, 6> leading = h;
  EXPECT_EQ(InvertSymmetric(leading, 2, kEps), 0);
  EXPECT_DOUBLE_EQ(leading[0], 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(leading[1], -1.0 / 3.0);
  EXPECT_DOUBLE_EQ(leading[2], 2.0 / 3.0);
  EXPECT_EQ(leading[3], 0.0);  // elements beyond the block are not touched
}

TEST(InvertSymmetricTest, PrecisionLossIsReportedWithItsRow) {
  // Second pivot s = 2^-52 is positive but below |1e-10 * A(2,2)|: status 1 (row 2),
  // and the inverse is still formed.
  const double a22 = 1.0 + std::ldexp(1.0, -52);
  std::array<double, 3> a{1.0, 1.0, a22};
  EXPECT_EQ(InvertSymmetric(a, 2, 1e-10), 1);
  const double det = a22 - 1.0;
  EXPECT_NEAR(a[0], a22 / det, 1e-6 * a22 / det);
  EXPECT_NEAR(a[1], -1.0 / det, 1e-6 / det);
  // The same loss at row 1 leaves no trace.
  std::array<double, 1> b{1e-20};
  EXPECT_EQ(InvertSymmetric(b, 1, 2.0), 0);
  EXPECT_DOUBLE_EQ(b[0], 1e20);
}

// Inverse of a dense matrix by Gauss-Jordan elimination with partial pivoting.
std::vector<std::vector<double>> DirectInverse(std::vector<std::vector<double>> a) {
  const int m = static_cast<int>(a.size());
  std::vector<std::vector<double>> inv(m, std::vector<double>(m, 0.0));
  for (int i = 0; i < m; ++i) inv[i][i] = 1.0;
  for (int c = 0; c < m; ++c) {
    int pivot = c;
    for (int r = c + 1; r < m; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    std::swap(inv[c], inv[pivot]);
    const double p = a[c][c];
    for (int k = 0; k < m; ++k) {
      a[c][k] /= p;
      inv[c][k] /= p;
    }
    for (int r = 0; r < m; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (int k = 0; k < m; ++k) {
        a[r][k] -= f * a[c][k];
        inv[r][k] -= f * inv[c][k];
      }
    }
  }
  return inv;
}

TEST(InvertSymmetricTest, RandomPositiveDefiniteMatchesDirectSolve) {
  for (int m : {3, 9, 25}) {
    std::mt19937 generator(20240601u + static_cast<unsigned>(m));
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<std::vector<double>> b(m, std::vector<double>(m));
    for (auto& row : b)
      for (double& v : row) v = uniform(generator);
    // A = B Bᵀ + 0.1 I, positive definite with a moderate condition number.
    std::vector<std::vector<double>> a(m, std::vector<double>(m, 0.0));
    for (int i = 0; i < m; ++i)
      for (int k = 0; k < m; ++k) {
        for (int l = 0; l < m; ++l) a[i][k] += b[i][l] * b[k][l];
        if (i == k) a[i][k] += 0.1;
      }
    std::vector<double> packed(static_cast<std::size_t>(m * (m + 1) / 2));
    for (int i = 0; i < m; ++i)
      for (int k = 0; k <= i; ++k) packed[PackedOffset(i, k)] = a[i][k];
    ASSERT_EQ(InvertSymmetric(packed, m, kEps), 0) << "order " << m;
    const auto expected = DirectInverse(a);
    double scale = 0;
    for (const auto& row : expected)
      for (double v : row) scale = std::max(scale, std::fabs(v));
    for (int i = 0; i < m; ++i)
      for (int k = 0; k <= i; ++k)
        EXPECT_NEAR(packed[PackedOffset(i, k)], expected[i][k], 1e-10 * scale)
            << "order " << m << " element (" << i + 1 << ", " << k + 1 << ")";
  }
}

}  // namespace
}  // namespace choicefit
