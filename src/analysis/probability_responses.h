#pragma once
// The three measures of one elasticity row for every alternative i.
#include <array>

#include "model/capacities.h"

namespace choicefit {

struct ProbabilityResponses {
  std::array<double, kMaxAlternatives> elasticity{};
  std::array<double, kMaxAlternatives> change{};
  std::array<double, kMaxAlternatives> derivative{};
};

}  // namespace choicefit
