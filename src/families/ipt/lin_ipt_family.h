#pragma once
// LIN-IPT LOGIT: N(k) = (1 + phi E)^(1/phi) - mu, at the limit phi -> 0 exp(E) - mu.
// Region: phi >= 0 and mu <= 1; N must be > 0 and, at the limit, E at most the ceiling.
// Working arrays: obs.g = 1 + phi E (1 at the limit), obs.y = G^(1/phi) (exp E).
#include "families/choice_family.h"

namespace choicefit {

class LinIptFamily final : public ChoiceFamily {
 public:
  std::string_view Name() const override { return "LIN-IPT LOGIT"; }
  FamilyCapabilities capabilities() const override { return {}; }
  bool InRegion(std::span<const double> x, int niv, const ExtraParameterTables& tables,
                UnallowedPoint& refusal) const override;
  unsigned HoldLimitingParameters(int ndv, ExtraParameterTables& tables) const override;
  bool Numerators(int ndv, const ExtraParameterTables& tables, ObservationArrays& obs,
                  UnallowedPoint* refusal = nullptr) const override;
  void UtilityGradientWeights(const ExtraParameterTables& tables, const ObservationArrays& obs, const int* available,
                              int count, double d_sum, AltValues& gamma, AltValues& alpha) const override;
  void AddOwnGradient(const ExtraParameterTables& tables, const ObservationArrays& obs, const int* available,
                      int count, const AltValues& gamma, double* own) const override;
  double UtilitySlope(const ExtraParameterTables& tables, const ObservationArrays& obs, int i) const override;
  void AddOwnJacobian(int ndv, int niv, const ExtraParameterTables& tables, const AltFlags& available,
                      const ObservationArrays& obs, const AltValues& slope,
                      std::span<std::array<double, kMaxAlternatives>> jacobian) const override;
  void UnboundedNumerators(int ndv, const ExtraParameterTables& tables, const AltValues& e, const AltFlags& take,
                           NumeratorPoint& out) const override;
  void NumeratorChanges(int ndv, const ExtraParameterTables& tables, const NumeratorPoint& point, const AltValues& de,
                        const AltFlags& take, AltValues& dn) const override;
};

}  // namespace choicefit
