#include "likelihood/residual_density.h"

#include <algorithm>
#include <cmath>

namespace choicefit {

ResidualDensity::ResidualDensity() { points_.reserve(kMaxExactResidualPoints); }

int ResidualDensity::ResidualBin(double residual) {
  return std::min(kResidualBins - 1, static_cast<int>(std::floor((residual + 1) / 2 * kResidualBins)));
}

int ResidualDensity::ProbabilityBin(double probability) {
  return std::min(kResidualBins - 1, static_cast<int>(std::floor(probability * kResidualBins)));
}

void ResidualDensity::Add(double probability, double residual) {
  // The negated comparisons also send NaN off the grid.
  if (!(residual >= -1 && residual <= 1 && probability >= 0 && probability <= 1)) {
    ++outside_;
    return;
  }
  ++bins_[static_cast<std::size_t>(ResidualBin(residual) * kResidualBins + ProbabilityBin(probability))];
  ++count_;
  // Within the reserved capacity: no allocation. Past it the picture is drawn from the grid.
  if (points_.size() < kMaxExactResidualPoints) {
    points_.push_back({static_cast<float>(probability), static_cast<float>(residual)});
  }
}

}  // namespace choicefit
