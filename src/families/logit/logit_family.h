#pragma once
// LOGIT: N(k) = E(k) = exp V(k). No parameters of its own; its final entry gives the
// exact Hessian. The mixed logit runs this family under its person layer.
#include "families/choice_family.h"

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
  bool SearchLikelihood(int ndv, const ExtraParameterTables& tables, const SearchEntry& entry,
                        const SearchObservation& in, double& log_likelihood, AltValues& gamma, AltValues& alpha,
                        double* own, UnallowedPoint* refusal) const override;
  void UnboundedNumerators(int ndv, const ExtraParameterTables& tables, const AltValues& e, const AltFlags& take,
                           NumeratorPoint& out) const override;
  void NumeratorChanges(int ndv, const ExtraParameterTables& tables, const NumeratorPoint& point, const AltValues& de,
                        const AltFlags& take, AltValues& dn) const override;
};

}  // namespace choicefit
