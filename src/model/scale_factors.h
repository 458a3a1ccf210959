#pragma once
// Scale factors of the columns: a power of ten that brings the column's largest
// magnitude into [1, 10) (magnitudes of 1 and above) or (0.1, 1] (below 1).
#include "model/column_statistics.h"
#include "model/model_structure.h"

namespace choicefit {

// 1 / 10^n with n the integer part, toward zero, of log10(largest_magnitude):
// 12345 -> 1e-4, 10 -> 0.1, 1 and 0.5 -> 1, 0.05 -> 10. A magnitude of 0 (a column
// that is 0 wherever it is observed) gives 1.
double ScaleFactorFor(double largest_magnitude);

// Sets statistics.scale_factor for every column: 1 when nscale = 0; otherwise from
// the largest |minimum| and |maximum| over the alternatives holding the column that
// are available at least once (a column used only by never-available alternatives
// gets 1). Needs the extremes of the finished statistics.
void ComputeScaleFactors(const ModelStructure& structure, int nscale, ColumnStatistics& statistics);

}  // namespace choicefit
