/*
 * Declares the family in which theta depends on both the receiving and the contributing
 * alternative. It holds no data: parameters arrive in the tables and results go to the caller's
 * arrays, so the methods are const. The gradient and Jacobian methods read obs.e as the numerators
 * used it.
 */
#pragma once
// GENERALIZED DOGIT: N(k) = E(k) + sum_m theta(k, m) E(m) over the available m; theta(k, m) >= 0
// is held as x^2 in the parameter vector.
#include "families/choice_family.h"

namespace choicefit {

class GeneralizedDogitFamily final : public ChoiceFamily {
 public:
  std::string_view Name() const override { return "GENERALIZED DOGIT"; }
  // The tables hold theta itself, and the own derivatives are taken by theta, not by x. The chain
  // factor 2x is not applied in this class: at x = 3, theta is 9 and the factor is 6.
  FamilyCapabilities capabilities() const override { return {.squared_parameters = true}; }
  bool Numerators(int ndv, const ExtraParameterTables& tables, ObservationArrays& obs,
                  UnallowedPoint* refusal = nullptr) const override;
  void UtilityGradientWeights(const ExtraParameterTables& tables, const ObservationArrays& obs, const int* available,
                              int count, double d_sum, AltValues& gamma, AltValues& alpha) const override;
  void AddOwnGradient(const ExtraParameterTables& tables, const ObservationArrays& obs, const int* available,
                      int count, const AltValues& gamma, double* own) const override;
  void UtilityJacobianRow(int ndv, const ExtraParameterTables& tables, const AltFlags& available,
                          const ObservationArrays& obs, const AltValues& slope, const AltValues& u,
                          double* row) const override;
  void AddOwnJacobian(int ndv, int niv, const ExtraParameterTables& tables, const AltFlags& available,
                      const ObservationArrays& obs, const AltValues& slope,
                      std::span<std::array<double, kMaxAlternatives>> jacobian) const override;
  void UnboundedNumerators(int ndv, const ExtraParameterTables& tables, const AltValues& e, const AltFlags& take,
                           NumeratorPoint& out) const override;
  void NumeratorChanges(int ndv, const ExtraParameterTables& tables, const NumeratorPoint& point, const AltValues& de,
                        const AltFlags& take, AltValues& dn) const override;
};

}  // namespace choicefit
