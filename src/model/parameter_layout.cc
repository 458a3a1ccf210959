/*
 * Sizes the parameter vector: the niv column betas, then the extra parameters the chosen model
 * has, then the estimated lambdas.
 */
#include "model/parameter_layout.h"

namespace choicefit {

ParameterLayout ComputeParameterLayout(const ModelStructure& structure, const ExtraParameterTables& tables) {
  ParameterLayout layout;
  layout.niv = structure.niv;
  switch (structure.nopt) {
    case 2:
    case 3:
      layout.nextra = tables.n_theta;
      break;
    case 4:
    case 5:
      layout.nextra = tables.n_phi + tables.n_mu;
      break;
    case 6:
      layout.nextra = tables.n_nest_lambda;
      break;
    case 7:
      layout.nextra = tables.n_random;
      break;
    default:
      layout.nextra = 0;
      break;
  }
  layout.lambda_offset = layout.niv + layout.nextra;
  // Fixed lambdas take no place: niv 5, nextra 2, nlam 3 and nfl 1 give 9.
  layout.free_count = layout.lambda_offset + structure.nlam - structure.nfl;
  return layout;
}

}  // namespace choicefit
