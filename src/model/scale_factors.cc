#include "model/scale_factors.h"

#include <algorithm>
#include <cmath>

namespace choicefit {

double ScaleFactorFor(double largest_magnitude) {
  if (!(largest_magnitude > 0)) return 1.0;
  const int n = static_cast<int>(std::trunc(std::log10(largest_magnitude)));
  // 10^-n written so that both directions are exact powers of ten.
  return n >= 0 ? 1.0 / std::pow(10.0, n) : std::pow(10.0, -n);
}

void ComputeScaleFactors(const ModelStructure& s, int nscale, ColumnStatistics& st) {
  for (int j = 0; j < s.niv; ++j) {
    st.scale_factor[j] = 1.0;
    if (nscale == 0) continue;
    // An alternative that is never available keeps its start extremes of +-1e300,
    // which say nothing about the column.
    double largest = 0;
    for (int k = 0; k < s.ndv; ++k) {
      if (s.variable[k][j] == 0 || st.availability_count[k] == 0) continue;
      largest = std::max({largest, std::fabs(st.minimum[k][j]), std::fabs(st.maximum[k][j])});
    }
    st.scale_factor[j] = ScaleFactorFor(largest);
  }
}

}  // namespace choicefit
