#pragma once
// P(k) = N(k) / S of an observation's available alternatives and the weighted sum of
// the chosen log-probabilities, the same for every family.
#include <cfloat>
#include <cmath>

#include "families/observation_arrays.h"

namespace choicefit {

// ln(N/S); through the logarithms when the quotient underflows, so that a
// representable log-probability never becomes -infinity.
inline double LogProbability(double numerator, double sum, double probability) {
  if (probability >= DBL_MIN) return std::log(probability);
  return std::log(numerator) - std::log(sum);
}

// Fills obs.p and obs.r = d - p of the available alternatives (count entries of
// `available`) and adds w d(k) ln P(k) to log_likelihood. With log_numerators a
// probability that underflows takes ln N(k) from obs.log_n, which the family keeps
// where N(k) itself may underflow.
inline void AddChoiceProbabilities(ObservationArrays& o, const int* available, int count, bool log_numerators,
                                   double& log_likelihood) {
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    const double p = o.n[k] / o.s;
    o.p[k] = p;
    o.r[k] = o.d[k] - p;
    const double wd = o.w * o.d[k];
    if (wd == 0) continue;
    if (log_numerators && !(p >= DBL_MIN)) {
      log_likelihood += wd * (o.log_n[k] - std::log(o.s));
    } else {
      log_likelihood += wd * LogProbability(o.n[k], o.s, p);
    }
  }
}

}  // namespace choicefit
