#pragma once
// Residuals d - P against the estimated probabilities P of one alternative, kept
// for a picture of the final entry: a fixed grid of counts over residual [-1, 1]
// by probability [0, 1], and the exact points as long as there are few of them.
// Memory is fixed when the object is made; adding a point never allocates, so the
// accumulator can sit in the per-observation loop of any sample size.
#include <array>
#include <cstddef>
#include <vector>

namespace choicefit {

inline constexpr int kResidualBins = 50;               // along each axis
inline constexpr std::size_t kMaxExactResidualPoints = 2000;

struct ResidualPoint {
  float probability = 0;
  float residual = 0;
};

class ResidualDensity {
 public:
  ResidualDensity();

  // One observation in which the alternative is available. A point off the grid
  // (residual outside [-1, 1], probability outside [0, 1], or not a number) is
  // counted as outside and not drawn.
  void Add(double probability, double residual);

  long count() const { return count_; }      // points on the grid
  long outside() const { return outside_; }  // points off it
  // True while every point on the grid is also kept exactly.
  bool exact() const { return count_ <= static_cast<long>(kMaxExactResidualPoints); }
  const std::vector<ResidualPoint>& points() const { return points_; }
  // Count of the cell at residual bin r (0 = residual -1) and probability bin p (0 = probability 0).
  long Bin(int r, int p) const { return bins_[static_cast<std::size_t>(r * kResidualBins + p)]; }

  // The bin of a residual or a probability on its axis; the upper edge belongs to the last bin.
  static int ResidualBin(double residual);
  static int ProbabilityBin(double probability);

 private:
  std::array<long, kResidualBins * kResidualBins> bins_{};
  std::vector<ResidualPoint> points_;  // capacity kMaxExactResidualPoints from the start
  long count_ = 0;
  long outside_ = 0;
};

}  // namespace choicefit
