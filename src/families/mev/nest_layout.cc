/*
 * Builds the per-entry nest tables in one pass over the nests and one over the alternatives.
 */
#include "families/mev/nest_layout.h"

namespace choicefit {

void BuildNestLayout(int ndv, const ExtraParameterTables& tables, NestLayout& layout) {
  layout.n_nests = tables.n_nests;
  layout.any_free = false;
  layout.loose = 0;
  for (int m = 0; m < tables.n_nests; ++m) {
    const double lambda = tables.nest_lambda[m];
    // The count is also the next free slot below, so it must restart at 0 when a layout is
    // refilled.
    layout.member_count[m] = 0;
    layout.lambda[m] = lambda;
    layout.inverse_lambda[m] = 1.0 / lambda;
    layout.within_factor[m] = (lambda - 1) / lambda;
    layout.entropy_factor[m] = 1 - 1 / lambda;
    layout.free_index[m] = tables.nest_lambda_index[m];
    if (layout.free_index[m] > 0) layout.any_free = true;
  }
  for (int k = 0; k < ndv; ++k) {
    const int m = tables.nest[k];
    if (m == 0) {
      layout.loose |= 1u << k;
      continue;
    }
    // Nest numbers start at 1, rows at 0: nest 2 fills members[1].
    layout.members[m - 1][layout.member_count[m - 1]++] = k;
  }
}

}  // namespace choicefit
