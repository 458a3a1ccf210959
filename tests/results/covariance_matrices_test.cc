/*
 * Checks the covariance matrices and standard errors computed from a packed symmetric matrix H,
 * using inputs small or regular enough to invert by hand. ComputeCovarianceMatrices overwrites H
 * with the unconditional matrix and fills a CovarianceMatrices with a status and standard errors
 * for each of the two matrices. WriteCovarianceMessages then turns that result into report lines,
 * so it has to run after the computation. The tests go from success through failure of one matrix
 * and of both to refused sizes and a large model.
 */
#include "results/covariance_matrices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "results/captured_channel.h"

namespace choicefit {
namespace {

using testing::CapturedChannel;

TEST(CovarianceMatricesTest, WithoutLambdasBothMatricesAgree) {
  // Packed storage holds one triangle: these three values are [[4, 2], [2, 3]]. The determinant is
  // 4 * 3 - 2 * 2 = 8, so the inverse is [[3, -2], [-2, 4]] / 8, or 0.375, -0.25 and 0.5.
  std::vector<double> h = {4.0, 2.0, 3.0};
  CovarianceMatrices c;
  ComputeCovarianceMatrices(h, ParameterLayout{2, 0, 2, 2}, c);
  EXPECT_EQ(c.conditional_status, 0);
  EXPECT_EQ(c.unconditional_status, 0);
  EXPECT_DOUBLE_EQ(h[0], 0.375);  // V_u overwrites H
  EXPECT_DOUBLE_EQ(h[1], -0.25);
  EXPECT_DOUBLE_EQ(h[2], 0.5);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(c.conditional[p], h[p]);
  EXPECT_DOUBLE_EQ(c.std_error[0], std::sqrt(0.375));
  EXPECT_DOUBLE_EQ(c.std_error[1], std::sqrt(0.5));
  EXPECT_EQ(c.conditional_std_error[0], c.std_error[0]);
  EXPECT_EQ(c.conditional_std_error[1], c.std_error[1]);

  CapturedChannel report;
  WriteCovarianceMessages(c, report.channel());
  EXPECT_TRUE(report.Lines().empty());
}

TEST(CovarianceMatricesTest, OneParameter) {
  std::vector<double> h = {4.0};
  CovarianceMatrices c;
  ComputeCovarianceMatrices(h, ParameterLayout{1, 0, 1, 1}, c);
  // The inverse of 4 is 0.25, and its square root is 0.5.
  EXPECT_DOUBLE_EQ(c.std_error[0], 0.5);
}

TEST(CovarianceMatricesTest, LambdaWithoutInfluenceFailsOnlyTheUnconditionalMatrix) {
  // Betas block [[4, 2], [2, 3]]; the third parameter, an estimated lambda, has a zero row.
  std::vector<double> h = {4.0, 2.0, 3.0, 0.0, 0.0, 0.0};
  CovarianceMatrices c;
  // The conditional matrix covers the first 2 parameters and the unconditional one all 3, so the
  // zero row spoils only the latter.
  ComputeCovarianceMatrices(h, ParameterLayout{2, 0, 2, 3}, c);
  EXPECT_EQ(c.conditional_status, 0);
  EXPECT_EQ(c.unconditional_status, -1);
  EXPECT_DOUBLE_EQ(c.conditional_std_error[0], std::sqrt(0.375));
  EXPECT_DOUBLE_EQ(c.conditional_std_error[1], std::sqrt(0.5));
  for (int p = 0; p < 3; ++p) EXPECT_TRUE(std::isnan(c.std_error[p])) << p;
  for (double v : h) EXPECT_TRUE(std::isnan(v));  // no half-factored figures left for later reports

  CapturedChannel report;
  WriteCovarianceMessages(c, report.channel());
  EXPECT_EQ(report.Lines(), std::vector<std::string>{" Unable to compute the unconditional covariance matrix ..."});
}

TEST(CovarianceMatricesTest, SingularBetaBlockFailsBothWithTheirMessagesInOrder) {
  // This is [[1, 2], [2, 4]], whose second row is twice the first: the determinant is 1 * 4 - 2 *
  // 2 = 0 and no inverse exists.
  std::vector<double> h = {1.0, 2.0, 4.0};
  CovarianceMatrices c;
  ComputeCovarianceMatrices(h, ParameterLayout{2, 0, 2, 2}, c);
  EXPECT_TRUE(c.conditional_failed());
  EXPECT_TRUE(c.unconditional_failed());
  EXPECT_TRUE(std::isnan(c.conditional_std_error[0]));
  EXPECT_TRUE(std::isnan(c.std_error[1]));
  CapturedChannel report;
  WriteCovarianceMessages(c, report.channel());
  const std::vector<std::string> expected = {" Unable to compute the conditional covariance matrix ...",
                                             " Unable to compute the unconditional covariance matrix ..."};
  EXPECT_EQ(report.Lines(), expected);
}

TEST(CovarianceMatricesTest, LayoutBeyondTheStorageIsRefused) {
  // Three parameters need 3 * 4 / 2 = 6 packed values, one more than there are here.
  std::vector<double> h(5, 1.0);
  CovarianceMatrices c;
  EXPECT_THROW(ComputeCovarianceMatrices(h, ParameterLayout{2, 0, 2, 3}, c), std::length_error);
  EXPECT_THROW(ComputeCovarianceMatrices(h, ParameterLayout{2, 0, 2, 1}, c), std::length_error);  // n_c > n
}

// The matrices are sized for the model, not for the classic deck's 120 parameters:
// 150 parameters, diagonal H = diag(1, 4, 9, ...), give se(p) = 1 / (p + 1).
TEST(CovarianceMatricesTest, MoreParametersThanTheDeckAllows) {
  const int n = 150;
  // A packed triangle of 150 parameters takes 150 * 151 / 2 = 11325 values.
  std::vector<double> h(static_cast<std::size_t>(n) * (n + 1) / 2, 0.0);
  for (int p = 0; p < n; ++p) h[static_cast<std::size_t>(PackedOffset(p, p))] = (p + 1.0) * (p + 1.0);
  CovarianceMatrices c;
  // The last ten parameters lie outside the conditional matrix, so the two results differ in
  // length.
  ComputeCovarianceMatrices(h, ParameterLayout{140, 0, 140, n}, c);
  ASSERT_EQ(c.std_error.size(), static_cast<std::size_t>(n));
  ASSERT_EQ(c.conditional_std_error.size(), 140u);
  for (int p = 0; p < n; ++p) EXPECT_DOUBLE_EQ(c.std_error[p], 1.0 / (p + 1)) << p;
  // The last conditional entry: parameter 139 has H = 140 * 140, hence 1 / 140.
  EXPECT_DOUBLE_EQ(c.conditional_std_error[139], 1.0 / 140);
}

}  // namespace
}  // namespace choicefit
