#pragma once
// Where each kind of parameter sits in the parameter vector.
#include "model/extra_parameters.h"
#include "model/model_structure.h"

namespace choicefit {

// In: the structure (nopt, niv, nlam, nfl) and the extra-parameter counts.
// Out: niv, nextra (n_theta for NOPT 2 and 3, n_phi + n_mu for NOPT 4 and 5, else 0),
// the offset of the estimated lambdas L = niv + nextra and the free-parameter count
// N = L + NLAM - NFL. The caller checks N against the capacity.
ParameterLayout ComputeParameterLayout(const ModelStructure& structure, const ExtraParameterTables& tables);

}  // namespace choicefit
