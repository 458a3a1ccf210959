#pragma once
// gamma(k) = w (d(k)/N(k) - sum d / S) of the available alternatives: dLL/dN(k) of an
// observation, shared by the families whose numerators are not the exponentials
// themselves (dLL/dp = sum_k gamma(k) dN(k)/dp).
#include "families/choice_family.h"

namespace choicefit {

inline void NumeratorShareWeights(const ObservationArrays& o, const int* available, int count, double d_sum,
                                  AltValues& gamma) {
  const double w = o.w;
  const double share = d_sum / o.s;
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    gamma[k] = w * o.d[k] != 0 ? w * (o.d[k] / o.n[k] - share) : -w * share;
  }
}

}  // namespace choicefit
