// The residual grid of the final entry: where points fall, what stays off it, and
// the switch from exact points to bins without allocating after construction.
#include "likelihood/residual_density.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace choicefit {
namespace {

TEST(ResidualDensity, PointsFallInTheirBinsAndTheEdgesBelongToTheLastBin) {
  struct Case {
    double probability, residual;
    int r, p;
  };
  // The expected bins follow from cutting the residual range -1 to 1 and the probability range 0
  // to 1 into 50 parts each and rounding down: residual 0.7 gives (0.7 + 1) * 25 = 42.5, bin 42,
  // and probability 0.3 gives 0.3 * 50 = 15. The upper ends 1.0 would give 50 and are held in bin
  // 49.
  const Case cases[] = {
      {0.0, -1.0, 0, 0}, {1.0, 1.0, 49, 49}, {0.3, 0.7, 42, 15},  // chosen: residual 1 - p
      {0.3, -0.3, 17, 15}, {0.019999, 0.0, 25, 0}, {0.02, -0.000001, 24, 1},
  };
  ResidualDensity density;
  for (const Case& c : cases) {
    EXPECT_EQ(ResidualDensity::ResidualBin(c.residual), c.r) << c.residual;
    EXPECT_EQ(ResidualDensity::ProbabilityBin(c.probability), c.p) << c.probability;
    density.Add(c.probability, c.residual);
  }
  long total = 0;
  for (int r = 0; r < kResidualBins; ++r) {
    for (int p = 0; p < kResidualBins; ++p) total += density.Bin(r, p);
  }
  EXPECT_EQ(total, 6);
  EXPECT_EQ(density.Bin(42, 15), 1);
  EXPECT_EQ(density.count(), 6);
  ASSERT_EQ(density.points().size(), 6u);
  EXPECT_FLOAT_EQ(density.points()[2].probability, 0.3f);
  EXPECT_FLOAT_EQ(density.points()[2].residual, 0.7f);
}

TEST(ResidualDensity, PointsOffTheGridAreCountedApart) {
  ResidualDensity density;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each pair breaks one condition alone: residual above 1, probability above 1 or below 0, NaN in
  // either place. Ordered comparisons with NaN are false, so a check that only rejects values too
  // small or too large would let it through.
  for (const auto& [p, r] : {std::pair{0.5, 1.5}, {1.2, -0.2}, {-0.1, 0.1}, {nan, 0.0}, {0.5, nan}}) density.Add(p, r);
  EXPECT_EQ(density.outside(), 5);
  EXPECT_EQ(density.count(), 0);
  EXPECT_TRUE(density.points().empty());
}

TEST(ResidualDensity, KeepsExactPointsUpToItsCapacityThenOnlyBins) {
  ResidualDensity density;
  const auto* storage = density.points().data();
  const std::size_t capacity = density.points().capacity();
  ASSERT_GE(capacity, kMaxExactResidualPoints);
  for (std::size_t i = 0; i < kMaxExactResidualPoints; ++i) density.Add(0.25, -0.25);
  EXPECT_TRUE(density.exact());
  // The point past the capacity falls in other bins (residual 31, probability 37), so the bin
  // checked below holds exactly the capacity while count() runs one ahead of points().
  density.Add(0.75, 0.25);
  EXPECT_FALSE(density.exact());
  EXPECT_EQ(density.points().size(), kMaxExactResidualPoints);
  EXPECT_EQ(density.points().data(), storage);  // never reallocated
  EXPECT_EQ(density.Bin(ResidualDensity::ResidualBin(-0.25), ResidualDensity::ProbabilityBin(0.25)),
            static_cast<long>(kMaxExactResidualPoints));
  EXPECT_EQ(density.count(), static_cast<long>(kMaxExactResidualPoints) + 1);
}

}  // namespace
}  // namespace choicefit
