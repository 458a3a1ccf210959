#pragma once
// Numerators of the five variants for the available alternatives of one observation.
#include <span>

#include "likelihood/observation_arrays.h"
#include "likelihood/unallowed_point.h"
#include "model/extra_parameters.h"
#include "model/model_structure.h"

namespace choicefit {

// Reads obs.d and obs.e; fills obs.n for every available alternative, obs.s, and
// obs.t (STANDARD DOGIT) or obs.g, obs.y (the IPT variants). In the limiting
// cases of phi a free phi entry is set to 0 in both the tables and x (x is the
// 0-based parameter vector, phi entry m at x[niv + m - 1]). Returns false when
// the point is unallowed; `refusal`, when given, then names the failed test, the
// alternative and the value (its observation number is left to the caller).
// Also fills obs.q and obs.exponent_floored for BT-IPT-LOGIT, which its
// derivatives need.
bool ChoiceNumerators(Variant variant, int ndv, int niv, ExtraParameterTables& tables, std::span<double> x,
                      ObservationArrays& obs, UnallowedPoint* refusal = nullptr);

}  // namespace choicefit
