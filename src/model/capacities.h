#pragma once
// Fixed capacities of the model tables, checked where the input is read.
#include "common/packed_matrix.h"

namespace choicefit {

inline constexpr int kMaxAlternatives = 10;       // model alternatives (NDV)
inline constexpr int kMaxColumns = 80;            // columns = betas (niv)
inline constexpr int kMaxChoiceFields = 20;       // NALT
inline constexpr int kMaxVariables = 300;         // nvar = NVAX + nad
inline constexpr int kMaxLambdaGroups = 10;       // NLAM
inline constexpr int kMaxListedDummies = 50;
inline constexpr int kMaxAssociatedDummies = 50;  // nad
inline constexpr int kMaxSocioEconomic = 300;
inline constexpr int kMaxParameters = kMaxFreeParameters;  // free parameters
inline constexpr int kNameLength = 10;
inline constexpr int kNoColumn = -1;              // "no column" in 0-based column tables

// A column holds one beta: the columns fit the parameter vector.
static_assert(kMaxColumns <= kMaxParameters);

}  // namespace choicefit
