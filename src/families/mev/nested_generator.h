#pragma once
// The nested logit's generating function G(y) = sum_m (sum_{i in m} y_i^(1/l_m))^(l_m)
// (plus y_i alone for an alternative in no nest), with y = exp V. Its numerators
// N(i) = y_i dG/dy_i = exp(V(i)/l) S_m^(l - 1) for i in nest m with coefficient l,
// S_m the sum of exp(V(j)/l) over the nest's available members; N(i) = exp(V(i))
// alone. Computed through logarithms scaled by the largest V/l of each nest, so that a
// small l (0.05) with utilities near the ceiling neither overflows nor loses a member's
// share. Its own parameters are the free nest coefficients (nest_lambda_index).
//
// Working arrays (ObservationArrays): within(i) = exp(V(i)/l) / S_m (1 alone), its
// logarithm, ln N(i), ln S_m and the nest's entropy H_m = -sum within ln within.
#include "families/choice_family.h"

namespace choicefit {

struct NestedOutputs {
  double* n;           // N(i)
  double* within;      // exp(V(i)/l) / S_m, 1 alone
  double* log_within;  // its logarithm
  double* log_n;       // ln N(i)
  double* log_sum;     // ln S_m per nest (index m - 1)
  double* entropy;     // -sum within ln within per nest
};

struct NestedGenerator {
  static constexpr std::string_view kName = "NESTED LOGIT";

  // The coefficient of alternative i's nest, 1 for an alternative in no nest.
  static double Coefficient(const ExtraParameterTables& tables, int i) {
    return tables.nest[i] > 0 ? tables.nest_lambda[tables.nest[i] - 1] : 1.0;
  }

  // A free nest coefficient must be above 0 (and a number).
  static bool InRegion(std::span<const double> x, int niv, const ExtraParameterTables& tables,
                       UnallowedPoint& refusal);

  // From the utilities v of the alternatives flagged in `take`; returns S, the sum of
  // their numerators. A coefficient of exactly 1 gives N(i) = exp(V(i)) as the logit does.
  static double Numerators(int ndv, const ExtraParameterTables& tables, const double* v, const AltFlags& take,
                           const NestedOutputs& out);

  // c(k) = sum_i d(i) d ln N(i)/dV(k) = d(k)/l + (l - 1)/l within(k) D_m (d(k) alone), D_m
  // the sum of the choice values over nest m.
  static void ChoiceLogSlopes(const ExtraParameterTables& tables, const ObservationArrays& obs, const int* available,
                              int count, AltValues& c);

  // own[p] += dLL/dl_m = w [sum over i in m of d(i) (-ln within(i)/l + (1 - 1/l) H_m) - D Q_m H_m],
  // Q_m the nest's probability (d ln S/dl_m = Q_m H_m).
  static void AddOwnGradient(const ExtraParameterTables& tables, const ObservationArrays& obs, const int* available,
                             int count, double* own);

  // dN(i) = N(i) [u(i)/l + (l - 1)/l sum over i's nest of within(j) u(j)] for a parameter
  // that moves utility j by u(j); `base` holds N(i) u(i)/l.
  static void NumeratorRow(int ndv, const ExtraParameterTables& tables, const AltFlags& available,
                           const double* n, const double* within, const AltValues& base, const AltValues& u,
                           double* row);

  // The elasticities' numerators from E (V = ln E) and their changes from dE:
  // dN(i) = N(i) [dV(i)/l + (l - 1)/l sum over i's nest of within(j) dV(j)], dV = dE/E.
  static void UnboundedNumerators(int ndv, const ExtraParameterTables& tables, const AltValues& e,
                                  const AltFlags& take, NumeratorPoint& out);
  static void NumeratorChanges(int ndv, const ExtraParameterTables& tables, const NumeratorPoint& point,
                               const AltValues& de, const AltFlags& take, AltValues& dn);

  // The search path: the nests' layout once per entry, then NestedSearchLikelihood.
  static void PrepareSearch(int ndv, const ExtraParameterTables& tables, SearchEntry& entry);
  static bool SearchLikelihood(const ExtraParameterTables& tables, const SearchEntry& entry,
                               const SearchObservation& in, double& log_likelihood, AltValues& alpha, double* own);

  // d N(i)/dl_m = N(i) (-ln within(i)/l + (1 - 1/l) H_m) for i in nest m.
  static void AddOwnJacobian(int ndv, int niv, const ExtraParameterTables& tables, const AltFlags& available,
                             const ObservationArrays& obs, std::span<std::array<double, kMaxAlternatives>> jacobian);
};

}  // namespace choicefit
