#pragma once
// The nests of a NESTED LOGIT entry as the observations read them: each nest's
// members in alternative order and the factors of its coefficient that are the same
// in every observation, taken once per entry. Each factor is the operation the
// per-observation formulas apply (1/l, (l - 1)/l, 1 - 1/l), so it has their bits.
#include <array>

#include "model/capacities.h"
#include "model/extra_parameters.h"

namespace choicefit {

struct NestLayout {
  int n_nests = 0;
  bool any_free = false;  // some nest coefficient is estimated
  unsigned loose = 0;     // bit k: alternative k is in no nest
  std::array<int, kMaxAlternatives> member_count{};
  std::array<std::array<int, kMaxAlternatives>, kMaxAlternatives> members{};  // ascending
  std::array<double, kMaxAlternatives> lambda{};
  std::array<double, kMaxAlternatives> inverse_lambda{};  // 1/l
  std::array<double, kMaxAlternatives> within_factor{};   // (l - 1)/l
  std::array<double, kMaxAlternatives> entropy_factor{};  // 1 - 1/l
  std::array<int, kMaxAlternatives> free_index{};         // 1-based among the extra parameters, 0 fixed
};

void BuildNestLayout(int ndv, const ExtraParameterTables& tables, NestLayout& layout);

}  // namespace choicefit
