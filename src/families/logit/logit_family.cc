/*
 * Logit numerators equal E itself, so each step is a copy or a sum. Numerators leaves n and s in
 * obs; obs.p must be filled from them before UtilityGradientWeights reads it. The last two methods
 * do the same from a given E and its changes.
 */
#include "families/logit/logit_family.h"


namespace choicefit {

bool LogitFamily::Numerators(int ndv, const ExtraParameterTables&, ObservationArrays& obs, UnallowedPoint*) const {
  double s = 0;
  for (int k = 0; k < ndv; ++k) {
    // A negative d marks an unavailable alternative; its n keeps its old content.
    if (obs.d[k] < 0) continue;
    obs.n[k] = obs.e[k];
    s += obs.n[k];
  }
  obs.s = s;
  return true;
}

void LogitFamily::UtilityGradientWeights(const ExtraParameterTables&, const ObservationArrays& obs,
                                         const int* available, int count, double d_sum, AltValues&,
                                         AltValues& alpha) const {
  const double w = obs.w;
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    alpha[k] = w * (obs.d[k] - d_sum * obs.p[k]);
  }
}

void LogitFamily::UnboundedNumerators(int ndv, const ExtraParameterTables&, const AltValues& e, const AltFlags& take,
                                      NumeratorPoint& out) const {
  out.s = 0;
  for (int i = 0; i < ndv; ++i) {
    out.factor[i] = 1.0;
    if (!take[i]) continue;
    // Untaken entries of out.n are left unwritten.
    out.n[i] = e[i];
    out.s += e[i];
  }
}

void LogitFamily::NumeratorChanges(int ndv, const ExtraParameterTables&, const NumeratorPoint&, const AltValues& de,
                                   const AltFlags& take, AltValues& dn) const {
  for (int i = 0; i < ndv; ++i) dn[i] = take[i] ? de[i] : 0;
}

}  // namespace choicefit
