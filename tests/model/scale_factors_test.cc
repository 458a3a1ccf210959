#include "model/scale_factors.h"

#include <gtest/gtest.h>

#include "model/column_statistics_accumulator.h"

namespace choicefit {
namespace {

TEST(ScaleFactors, PowerOfTenFromTheLargestMagnitude) {
  struct Case {
    double magnitude;
    double factor;
  };
  for (const Case& c : {Case{12345, 1e-4}, Case{10, 0.1}, Case{9.99, 1}, Case{1, 1}, Case{0.5, 1}, Case{0.05, 10},
                        Case{0.009, 100}, Case{0, 1}, Case{3.2e7, 1e-7}}) {
    EXPECT_EQ(ScaleFactorFor(c.magnitude), c.factor) << c.magnitude;
  }
}

TEST(ScaleFactors, ColumnsOfTheStatistics) {
  ModelStructure s;
  s.ndv = 3;
  s.niv = 4;
  // Column 0: extremes -12345 and 10 in two alternatives; column 1: all zero;
  // column 2: entered only by alternative 2, never available; column 3: 0.05 in
  // alternative 0, and alternative 2 (never available) would give 1e300.
  s.variable[0] = {2, 3, 0, 5};
  s.variable[1] = {2, 3, 0, 0};
  s.variable[2] = {0, 0, 4, 5};
  ColumnStatistics st;
  ResetColumnStatistics(st);
  st.availability_count = {5, 5, 0};
  st.minimum[0][0] = -12345;
  st.maximum[0][0] = 3;
  st.minimum[1][0] = 1;
  st.maximum[1][0] = 10;
  st.minimum[0][1] = st.maximum[0][1] = 0;
  st.minimum[1][1] = st.maximum[1][1] = 0;
  st.minimum[0][3] = 0.01;
  st.maximum[0][3] = 0.05;

  ComputeScaleFactors(s, 0, st);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(st.scale_factor[j], 1.0);

  ComputeScaleFactors(s, 1, st);
  EXPECT_EQ(st.scale_factor[0], 1e-4);
  EXPECT_EQ(st.scale_factor[1], 1.0);
  EXPECT_EQ(st.scale_factor[2], 1.0);
  EXPECT_EQ(st.scale_factor[3], 10.0);
  ComputeScaleFactors(s, 2, st);  // any non-zero NSCALE scales
  EXPECT_EQ(st.scale_factor[0], 1e-4);
}

}  // namespace
}  // namespace choicefit
