#pragma once
// The bounds of a utility and the exponentials of an observation's utilities, the same
// for every family: the likelihood evaluation, the predictions and the elasticities
// take them before a family turns the utilities into numerators.
#include <cmath>
#include <span>

#include "common/exact_constants.h"

namespace choicefit {

enum class UtilityClamp { kInRange, kFloored, kAboveCeiling };

// A utility above the ceiling is left as it is (the caller refuses the point or the
// observation); one below the floor is raised to it and no longer moves with the
// parameters. A utility that is not a number passes as in range.
inline UtilityClamp ClampUtility(double& v) {
  if (v > kUtilityCeiling) return UtilityClamp::kAboveCeiling;
  if (v < kUtilityFloor) {
    v = kUtilityFloor;
    return UtilityClamp::kFloored;
  }
  return UtilityClamp::kInRange;
}

// e[i] = exp(v[i]) for the utilities of one observation, taken in one call so that a
// vector exponential can replace the loop here alone. v and e have the same length
// and may be the same array.
inline void ExpUtilities(std::span<const double> v, std::span<double> e) {
  const std::size_t count = v.size();
  for (std::size_t i = 0; i < count; ++i) e[i] = std::exp(v[i]);
}

}  // namespace choicefit
