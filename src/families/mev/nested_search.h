#pragma once
// The nested logit's observation on the search path (see nested_search.cc): the same
// bits as the general path, with less work.
#include "families/choice_family.h"
#include "families/mev/nest_layout.h"

namespace choicefit {

bool NestedSearchLikelihood(const ExtraParameterTables& tables, const NestLayout& nests, const SearchObservation& in,
                            double& log_likelihood, AltValues& alpha, double* own);

}  // namespace choicefit
