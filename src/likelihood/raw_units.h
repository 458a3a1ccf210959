#pragma once
// Going back from the scaled data to the units of the raw data: the betas at the
// final entry of a scaled run, through the ScaleShiftPlan of the model floor.
#include <span>

#include "model/model_structure.h"

namespace choicefit {

// In: the betas x[0..niv) in the units of the scaled data, the scale factor of every
// column, the current lambda of every group (structure.lambda_value). Out: x[0..niv)
// in the units of the raw data, such that for positive variable values every
// utility difference between alternatives is what it was:
//  - an untransformed column j: x(j) := s_j x(j);
//  - a Box-Cox column: BC(s x) = s^lambda BC(x) + BC(s), so x(j) := s^lambda x(j)
//    (factor 1 in the logarithmic form, ln(s x) = ln x + ln s), and the shift
//    c_j = BC(s_j) x(j) moves into the constants: into the dummy column linked to
//    column j (once per distinct dummy column), or into the constant column of each
//    alternative that uses column j, less the shift of the last alternative without
//    a constant (once per distinct constant column).
void ConvertBetasToRawUnits(const ModelStructure& structure, std::span<const double> scale_factor, std::span<double> x);

}  // namespace choicefit
