#include "families/logit/logit_family.h"

#include <span>

#include "families/choice_probabilities.h"
#include "model/utility_bounds.h"

namespace choicefit {

bool LogitFamily::Numerators(int ndv, const ExtraParameterTables&, ObservationArrays& obs, UnallowedPoint*) const {
  double s = 0;
  for (int k = 0; k < ndv; ++k) {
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

// The arithmetic of Numerators, AddChoiceProbabilities and UtilityGradientWeights step
// for step (the same operations on the same values in the same order), on the
// available alternatives packed in front.
bool LogitFamily::SearchLikelihood(int, const ExtraParameterTables&, const SearchEntry&, const SearchObservation& in,
                                   double& log_likelihood, AltValues&, AltValues& alpha, double*,
                                   UnallowedPoint*) const {
  ObservationArrays& o = in.obs;
  const int count = in.count;
  const int* available = in.available;
  const double w = o.w;
  AltValues v;
  AltValues e;
  for (int a = 0; a < count; ++a) v[a] = o.v[available[a]];
  const auto size = static_cast<std::size_t>(count);
  ExpUtilities(std::span<const double>(v.data(), size), std::span<double>(e.data(), size));
  double s = 0;
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    o.e[k] = e[a];
    o.n[k] = e[a];
    s += e[a];
  }
  o.s = s;
  AltValues p;
  double sum = log_likelihood;
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    p[a] = e[a] / s;  // P(k) = N(k) / S
    o.p[k] = p[a];
    o.r[k] = o.d[k] - p[a];
    const double wd = w * o.d[k];
    if (wd != 0) sum += wd * LogProbability(e[a], s, p[a]);
  }
  log_likelihood = sum;
  if (!in.gradient) return true;
  for (int a = 0; a < count; ++a) alpha[available[a]] = w * (o.d[available[a]] - in.d_sum * p[a]);
  return true;
}

void LogitFamily::UnboundedNumerators(int ndv, const ExtraParameterTables&, const AltValues& e, const AltFlags& take,
                                      NumeratorPoint& out) const {
  out.s = 0;
  for (int i = 0; i < ndv; ++i) {
    out.factor[i] = 1.0;
    if (!take[i]) continue;
    out.n[i] = e[i];
    out.s += e[i];
  }
}

void LogitFamily::NumeratorChanges(int ndv, const ExtraParameterTables&, const NumeratorPoint&, const AltValues& de,
                                   const AltFlags& take, AltValues& dn) const {
  for (int i = 0; i < ndv; ++i) dn[i] = take[i] ? de[i] : 0;
}

}  // namespace choicefit
