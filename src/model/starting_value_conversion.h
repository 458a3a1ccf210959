#pragma once
// Conversion of starting betas given in the units of the raw data into the units of
// the scaled data, so that every utility difference stays the same for positive
// variable values.
#include <span>

#include "model/model_structure.h"

namespace choicefit {

// In: the structure (A, lambda groups and values, constant columns, associated-dummy
// links), the scale factor s_j of each column, and x whose entries 0..niv-1 hold raw
// betas. Out: those entries in scaled units:
//  - a column that holds the constant variable in no alternative: beta / s_j without
//    a lambda, beta / s_j^lambda with one, beta unchanged in the logarithmic branch
//    (|lambda| < 1e-4, where ln(s x) = ln x + ln s);
//  - each Box-Cox column j picks up the shift w_j = (s_j^lambda - 1) beta_j / lambda
//    (ln(s_j) beta_j in the logarithmic branch), which is taken back once: from the
//    dummy column it is linked to (at the first alternative with a link), otherwise
//    through the constants: each constant column c moves by -S_k + t, once, with S_k
//    the sum of the unlinked shifts of the first alternative whose constant column is
//    c and t that sum for the last alternative without a constant (0 when none).
void ConvertStartingBetas(const ModelStructure& structure, std::span<const double> scale_factor, std::span<double> x);

}  // namespace choicefit
