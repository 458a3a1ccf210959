#include "likelihood/raw_units.h"

#include "model/scale_shift_plan.h"

namespace choicefit {

void ConvertBetasToRawUnits(const ModelStructure& structure, std::span<const double> scale_factor,
                            std::span<double> x) {
  ScaleShiftPlan(structure, scale_factor).ToRawUnits(x);
}

}  // namespace choicefit
