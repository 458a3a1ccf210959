#pragma once
// Accumulates the counters and per-column statistics of the estimation sample, one
// observation at a time, and finishes them into means, std-errors and shares.
//
// In: the structure, and for each estimation observation its extended record
// (nvar variables with the associated dummies built, then nalt choice values).
// Out: every field of ColumnStatistics except the scale factors. Unavailable
// alternatives (choice value < 0) are left out of that alternative's sums; a
// soc.eco. column's column sum and null count run over all estimation observations.
#include <span>
#include <vector>

#include "model/column_statistics.h"
#include "model/model_structure.h"

namespace choicefit {

// The statistics as the reading starts: counts and sums 0, minima +1e300, maxima -1e300,
// scale factors 1.
void ResetColumnStatistics(ColumnStatistics& statistics);

class ColumnStatisticsAccumulator {
 public:
  // Resets `statistics` and keeps references to both arguments.
  ColumnStatisticsAccumulator(const ModelStructure& structure, ColumnStatistics& statistics);

  void Add(std::span<const double> record);
  // Shares, means, std-errors and the choice-set excess. The std-error numerator is
  // taken as 0 when rounding makes it slightly negative.
  void Finish();

 private:
  struct PresentColumn {
    int alternative = 0;
    int column = 0;
    int variable_index = 0;  // 0-based position of the variable in the record
    bool socio_economic = false;
  };

  const ModelStructure& structure_;
  ColumnStatistics& statistics_;
  std::vector<PresentColumn> present_;  // in the order alternatives, then columns
  int available_pairs_ = 0;
  std::array<bool, kMaxAlternatives> available_{};
  // Over the observations in which the alternative is available: the plain sum of x,
  // and sums of x - origin and its square (origin = the first such value), which keep
  // the variance free of the cancellation that sums of raw squares suffer.
  AltColumnTable<double> available_sum_{};
  AltColumnTable<double> origin_{};
  AltColumnTable<double> shifted_sum_{};
  AltColumnTable<double> shifted_squares_{};
};

}  // namespace choicefit
