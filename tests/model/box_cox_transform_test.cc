/*
 * Checks a transform that writes its value and its first two derivatives in lambda through
 * reference arguments, with an order argument choosing which of them are filled. A small wrapper
 * presets the three outputs with a marker, so a test can tell a written result from one left
 * alone. Expected figures come from closed forms and from central differences.
 */
#include "model/box_cox_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace choicefit {
namespace {

constexpr double kSentinel = 12345.678;

struct Outputs {
  double value = kSentinel;
  double first = kSentinel;
  double second = kSentinel;
};

Outputs Transform(double x, double lambda, int order) {
  Outputs o;
  BoxCoxTransform(x, lambda, o.value, o.first, o.second, order);
  return o;
}

TEST(BoxCoxTransform, NonPositiveOrNanArgumentZeroesAllThreeOutputsForEveryOrder) {
  // NaN needs its own case because it compares false with everything: a guard written as x <= 0
  // would let it through, while one written as !(x > 0) stops it.
  for (double x : {0.0, -0.0, -3.5, std::numeric_limits<double>::quiet_NaN()}) {
    for (int order : {1, 2, 3, 4}) {
      const Outputs o = Transform(x, 0.7, order);
      EXPECT_EQ(o.value, 0) << "x=" << x << " order=" << order;
      EXPECT_EQ(o.first, 0) << "x=" << x << " order=" << order;
      EXPECT_EQ(o.second, 0) << "x=" << x << " order=" << order;
    }
  }
}

TEST(BoxCoxTransform, LambdaZeroUsesTheLogarithmicLimit) {
  const double x = 7.5;
  const double l = std::log(x);
  const Outputs o = Transform(x, 0.0, 3);
  EXPECT_DOUBLE_EQ(o.value, l);
  // In powers of lambda the transform is l + lambda * l^2 / 2 + lambda^2 * l^3 / 6 + ..., so at
  // lambda 0 the derivatives are l^2 / 2 and l^3 / 3.
  EXPECT_DOUBLE_EQ(o.first, l * l / 2);
  EXPECT_DOUBLE_EQ(o.second, l * l * l / 3);
}

TEST(BoxCoxTransform, ThresholdIsStrictAtOneTenThousandth) {
  const double x = 3.0;
  const double l = std::log(x);
  // Just below the threshold: the logarithmic form, exactly.
  for (double lambda : {0.99999e-4, -0.99999e-4}) {
    const Outputs o = Transform(x, lambda, 3);
    EXPECT_EQ(o.value, l) << lambda;
    EXPECT_EQ(o.first, l * l / 2) << lambda;
  }
  // At the threshold: the power form, which differs from ln x in the fifth digit.
  for (double lambda : {1e-4, -1e-4}) {
    const Outputs o = Transform(x, lambda, 3);
    EXPECT_DOUBLE_EQ(o.value, (std::pow(x, lambda) - 1) / lambda) << lambda;
    // The two forms differ by about lambda * l * l / 2, here 6e-5, far above rounding, so
    // comparing with l shows which branch ran.
    EXPECT_NE(o.value, l) << lambda;
  }
}

TEST(BoxCoxTransform, LambdaOneGivesShiftedValueAndClosedFormDerivatives) {
  const double x = 4.0;
  const double l = std::log(x);
  const Outputs o = Transform(x, 1.0, 3);
  EXPECT_DOUBLE_EQ(o.value, x - 1);
  // Follows from T' = (x^lambda * l - T) / lambda and T'' = (x^lambda * l^2 - 2 T') / lambda at
  // lambda 1.
  const double first = x * l - (x - 1);
  EXPECT_DOUBLE_EQ(o.first, first);
  EXPECT_DOUBLE_EQ(o.second, x * l * l - 2 * first);
}

TEST(BoxCoxTransform, UnitArgumentGivesZerosForEveryLambda) {
  for (double lambda : {-2.0, -1e-5, 0.0, 0.5, 3.0}) {
    const Outputs o = Transform(1.0, lambda, 3);
    EXPECT_EQ(o.value, 0) << lambda;
    EXPECT_EQ(o.first, 0) << lambda;
    EXPECT_EQ(o.second, 0) << lambda;
  }
}

TEST(BoxCoxTransform, OutputsNotAskedForKeepTheirContent) {
  for (double lambda : {0.0, 0.4}) {
    const Outputs value_only = Transform(2.5, lambda, 4);
    EXPECT_EQ(value_only.first, kSentinel);
    EXPECT_EQ(value_only.second, kSentinel);
    for (int order : {1, 2}) {
      const Outputs first_only = Transform(2.5, lambda, order);
      EXPECT_NE(first_only.first, kSentinel);
      EXPECT_EQ(first_only.second, kSentinel);
    }
  }
}

// The derivatives in lambda against central differences of the value, on both
// sides of the threshold and for negative lambdas.
TEST(BoxCoxTransform, DerivativesMatchCentralDifferences) {
  for (double x : {0.3, 1.7, 45.0}) {
    for (double lambda : {-1.3, -0.2, 0.35, 1.0, 2.2}) {
      const Outputs o = Transform(x, lambda, 3);
      const double h = 1e-5;
      const double first_fd = (BoxCoxValue(x, lambda + h) - BoxCoxValue(x, lambda - h)) / (2 * h);
      double up = 0, down = 0, unused = 0;
      BoxCoxTransform(x, lambda + h, unused, up, unused, 1);
      BoxCoxTransform(x, lambda - h, unused, down, unused, 1);
      // Differencing the first derivative divides by h once; a second difference of the value
      // would divide rounding error by h squared.
      const double second_fd = (up - down) / (2 * h);
      EXPECT_NEAR(o.first, first_fd, 1e-7 * (1 + std::fabs(first_fd))) << x << " " << lambda;
      EXPECT_NEAR(o.second, second_fd, 1e-6 * (1 + std::fabs(second_fd))) << x << " " << lambda;
    }
  }
}

}  // namespace
}  // namespace choicefit
