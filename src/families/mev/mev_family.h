#pragma once
// A family of the multivariate extreme value (MEV) kind: N(i) = y_i dG/dy_i for a
// generating function G of y = exp V, P(i) = N(i) / sum_j N(j), so that
//   d ln P(i)/dV(k) = d ln N(i)/dV(k) - P(k)
// and dLL/dV(k) = w (c(k) - D P(k)) with c(k) = sum_i d(i) d ln N(i)/dV(k) and D the
// sum of the choice values. The shell here holds what every MEV model shares; the
// generating function (NestedGenerator today, a cross-nested one next) supplies its
// numerators through logarithms, c, and its own parameters' region and derivatives.
#include "families/choice_family.h"

namespace choicefit {

template <class Generator>
class MevFamily final : public ChoiceFamily {
 public:
  std::string_view Name() const override { return Generator::kName; }
  // The numerators come from V; ln N(k) is kept for a probability that underflows; the
  // errors come from the numerical Hessian, as analysts compare them.
  FamilyCapabilities capabilities() const override {
    return {.hessian_errors = true, .numerators_from_utilities = true, .log_numerators = true};
  }
  bool InRegion(std::span<const double> x, int niv, const ExtraParameterTables& tables,
                UnallowedPoint& refusal) const override {
    return Generator::InRegion(x, niv, tables, refusal);
  }
  // From obs.v; also fills obs.within, log_within, log_n, log_sum, entropy.
  bool Numerators(int ndv, const ExtraParameterTables& tables, ObservationArrays& obs,
                  UnallowedPoint* = nullptr) const override {
    AltFlags available{};
    for (int k = 0; k < ndv; ++k) available[k] = obs.d[k] >= 0;
    obs.s = Generator::Numerators(ndv, tables, obs.v.data(), available,
                                  {obs.n.data(), obs.within.data(), obs.log_within.data(), obs.log_n.data(),
                                   obs.log_sum.data(), obs.entropy.data()});
    return true;
  }
  // gamma is left alone: a share may underflow where its logarithm does not.
  void UtilityGradientWeights(const ExtraParameterTables& tables, const ObservationArrays& obs, const int* available,
                              int count, double d_sum, AltValues&, AltValues& alpha) const override {
    Generator::ChoiceLogSlopes(tables, obs, available, count, alpha);
    const double w = obs.w;
    for (int a = 0; a < count; ++a) {
      const int k = available[a];
      alpha[k] = w * (alpha[k] - d_sum * obs.p[k]);
    }
  }
  void PrepareSearch(int ndv, const ExtraParameterTables& tables, SearchEntry& entry) const override {
    Generator::PrepareSearch(ndv, tables, entry);
  }
  bool SearchLikelihood(int, const ExtraParameterTables& tables, const SearchEntry& entry,
                        const SearchObservation& in, double& log_likelihood, AltValues&, AltValues& alpha,
                        double* own, UnallowedPoint*) const override {
    return Generator::SearchLikelihood(tables, entry, in, log_likelihood, alpha, own);
  }
  void AddOwnGradient(const ExtraParameterTables& tables, const ObservationArrays& obs, const int* available,
                      int count, const AltValues&, double* own) const override {
    Generator::AddOwnGradient(tables, obs, available, count, own);
  }
  // dN(i)/dV(i) of the alternative alone is N(i)/l; the change passes on to the other
  // members of the nest in UtilityJacobianRow.
  double UtilitySlope(const ExtraParameterTables& tables, const ObservationArrays& obs, int i) const override {
    return obs.n[i] / Generator::Coefficient(tables, i);
  }
  void UtilityJacobianRow(int ndv, const ExtraParameterTables& tables, const AltFlags& available,
                          const ObservationArrays& obs, const AltValues& slope, const AltValues& u,
                          double* row) const override {
    AltValues base{};
    for (int m = 0; m < ndv; ++m) {
      if (available[m]) base[m] = slope[m] * u[m];
    }
    Generator::NumeratorRow(ndv, tables, available, obs.n.data(), obs.within.data(), base, u, row);
  }
  void AddOwnJacobian(int ndv, int niv, const ExtraParameterTables& tables, const AltFlags& available,
                      const ObservationArrays& obs, const AltValues&,
                      std::span<std::array<double, kMaxAlternatives>> jacobian) const override {
    Generator::AddOwnJacobian(ndv, niv, tables, available, obs, jacobian);
  }
  void UnboundedNumerators(int ndv, const ExtraParameterTables& tables, const AltValues& e, const AltFlags& take,
                           NumeratorPoint& out) const override {
    Generator::UnboundedNumerators(ndv, tables, e, take, out);
  }
  void NumeratorChanges(int ndv, const ExtraParameterTables& tables, const NumeratorPoint& point, const AltValues& de,
                        const AltFlags& take, AltValues& dn) const override {
    Generator::NumeratorChanges(ndv, tables, point, de, take, dn);
  }
};

}  // namespace choicefit
