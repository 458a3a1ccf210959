#pragma once
// LOGIT: N(k) = E(k) = exp V(k). No parameters of its own; its final entry gives the
// exact Hessian. The mixed logit runs this family under its person layer.
#include <span>

#include "families/choice_family.h"
#include "families/choice_probabilities.h"
#include "model/utility_bounds.h"

namespace choicefit {

class LogitFamily final : public ChoiceFamily {
 public:
  std::string_view Name() const override { return "LOGIT"; }
  FamilyCapabilities capabilities() const override { return {.exact_hessian = true}; }
  bool Numerators(int ndv, const ExtraParameterTables& tables, ObservationArrays& obs,
                  UnallowedPoint* refusal = nullptr) const override;
  // alpha(k) = w (d(k) - sum d P(k)); gamma is not used.
  void UtilityGradientWeights(const ExtraParameterTables& tables, const ObservationArrays& obs, const int* available,
                              int count, double d_sum, AltValues& gamma, AltValues& alpha) const override;
  // The whole observation in one place: one exponential per alternative, P = E / S.
  // Defined here so that a loop compiled for this family (WithSearchType) inlines it.
  bool SearchLikelihood(int ndv, const ExtraParameterTables& tables, const SearchEntry& entry,
                        const SearchObservation& in, double& log_likelihood, AltValues& gamma, AltValues& alpha,
                        double* own, UnallowedPoint* refusal) const override;
  void UnboundedNumerators(int ndv, const ExtraParameterTables& tables, const AltValues& e, const AltFlags& take,
                           NumeratorPoint& out) const override;
  void NumeratorChanges(int ndv, const ExtraParameterTables& tables, const NumeratorPoint& point, const AltValues& de,
                        const AltFlags& take, AltValues& dn) const override;
};

// The arithmetic of Numerators, AddChoiceProbabilities and UtilityGradientWeights step
// for step (the same operations on the same values in the same order), on the
// available alternatives packed in front.
inline bool LogitFamily::SearchLikelihood(int, const ExtraParameterTables&, const SearchEntry&, const SearchObservation& in,
                                   double& log_likelihood, AltValues&, AltValues& alpha, double*,
                                   UnallowedPoint*) const {
  ObservationArrays& o = in.obs;
  const int count = in.count;
  const int* available = in.available;
  const double w = o.w;
  AltValues e;
  const auto size = static_cast<std::size_t>(count);
  ExpUtilities(std::span<const double>(in.v, size), std::span<double>(e.data(), size));
  double s = 0;
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    o.e[k] = e[a];
    o.n[k] = e[a];
    s += e[a];
  }
  o.s = s;
  double sum = log_likelihood;
  const double d_sum = in.d_sum;
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    const double p = e[a] / s;  // P(k) = N(k) / S
    const double d = o.d[k];
    o.p[k] = p;
    o.r[k] = d - p;
    alpha[k] = w * (d - d_sum * p);  // dLL/dV(k), read only with the gradient
    const double wd = w * d;
    if (wd != 0) sum += wd * LogProbability(e[a], s, p);
  }
  log_likelihood = sum;
  return true;
}

}  // namespace choicefit
