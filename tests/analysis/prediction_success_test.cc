#include "analysis/prediction_success.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace choicefit {
namespace {

// Two observations worked by hand:
//   w = 2, chose 0, P = (0.7, 0.2, 0.1)
//   w = 1, chose 1, alternative 2 unavailable, P = (0.4, 0.6, -)
TEST(PredictionSuccessTableTest, CellsTotalsSharesAndIndicesByHand) {
  PredictionSuccessTable table(3);
  const std::array<double, 3> p1 = {0.7, 0.2, 0.1};
  const std::array<double, 3> d1 = {1, 0, 0};
  const std::array<double, 3> p2 = {0.4, 0.6, 0.0};
  const std::array<double, 3> d2 = {0, 1, -1};
  table.Accumulate(2.0, p1, d1);
  table.Accumulate(1.0, p2, d2);
  table.Finish(3.0);

  const auto& c = table.cells;
  // Observed row 0: 2 * (0.7, 0.2, 0.1); row 1: 1 * (0.4, 0.6, 0); row 2: nothing.
  EXPECT_DOUBLE_EQ(c[0][0], 1.4);
  EXPECT_DOUBLE_EQ(c[0][1], 0.4);
  EXPECT_DOUBLE_EQ(c[0][2], 0.2);
  EXPECT_DOUBLE_EQ(c[1][0], 0.4);
  EXPECT_DOUBLE_EQ(c[1][1], 0.6);
  EXPECT_DOUBLE_EQ(c[1][2], 0.0);  // unavailable: neither observed nor predicted
  EXPECT_DOUBLE_EQ(c[2][0], 0.0);
  // Observed counts and shares.
  EXPECT_DOUBLE_EQ(c[0][3], 2.0);
  EXPECT_DOUBLE_EQ(c[1][3], 1.0);
  EXPECT_DOUBLE_EQ(c[0][4], 2.0 / 3.0);
  // Predicted counts and shares; the grand total is W, the observed shares sum to 1.
  EXPECT_DOUBLE_EQ(c[3][0], 1.8);
  EXPECT_DOUBLE_EQ(c[3][1], 1.0);
  EXPECT_DOUBLE_EQ(c[3][2], 0.2);
  EXPECT_DOUBLE_EQ(c[3][3], 3.0);
  EXPECT_DOUBLE_EQ(c[3][4], 1.0);
  EXPECT_DOUBLE_EQ(c[4][0], 0.6);
  EXPECT_DOUBLE_EQ(c[4][3], 1.0);
  // p.s.p. divides by the predicted count, not the observed count.
  EXPECT_DOUBLE_EQ(table.proportion_predicted[0], 1.4 / 1.8);
  EXPECT_DOUBLE_EQ(table.proportion_predicted[1], 0.6 / 1.0);
  EXPECT_DOUBLE_EQ(table.success_index[0], 1.4 / 1.8 - 0.6);
  EXPECT_DOUBLE_EQ(table.share_error[0], 0.6 - 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(table.overall_proportion_predicted, 2.0 / 3.0);
  const double shares = 0.6 * 0.6 + (1.0 / 3.0) * (1.0 / 3.0) + (0.2 / 3.0) * (0.2 / 3.0);
  EXPECT_DOUBLE_EQ(table.overall_success_index, 2.0 / 3.0 - shares);
  // Alternative 2 is never observed: its p.s.p. is 0 / 0.2, defined; its observed share 0.
  EXPECT_DOUBLE_EQ(table.proportion_predicted[2], 0.0);
}

TEST(PredictionSuccessTableTest, NeverPredictedAlternativeGivesNonFiniteIndex) {
  PredictionSuccessTable table(2);
  const std::array<double, 2> p = {1.0, 0.0};
  const std::array<double, 2> d = {1, 0};
  table.Accumulate(1.0, p, d);
  table.Finish(1.0);
  EXPECT_TRUE(std::isnan(table.proportion_predicted[1]));
  EXPECT_TRUE(std::isnan(table.success_index[1]));
}

}  // namespace
}  // namespace choicefit
