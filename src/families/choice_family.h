#pragma once
// A model family: the probabilities of one choice situation given the utilities of
// its alternatives, P(k) = N(k) / S with S the sum of the available numerators N(k),
// and their derivatives. One object per family (families/<family>/), chosen by the
// factory (family_factory.h), the only place that looks at the deck's variant.
//
// A family is stateless: its own parameters (theta, phi and mu, the nest
// coefficients) are read from the ExtraParameterTables it is handed, and its working
// values from and into the observation's arrays. The evaluation calls it a few times
// per observation; every loop over the alternatives is inside the family, so no call
// is made per alternative.
//
// The own parameters sit in the parameter vector from position niv on, in the order of
// their 1-based indices in the tables (theta_index, phi_index then mu_index after the
// n_phi phis, nest_lambda_index); `own` below points at the first of them.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "families/observation_arrays.h"
#include "model/capacities.h"
#include "model/extra_parameters.h"
#include "model/unallowed_point.h"

namespace choicefit {

using AltValues = std::array<double, kMaxAlternatives>;
using AltFlags = std::array<bool, kMaxAlternatives>;

// What a family offers beyond its probabilities, asked by the evaluation and the
// driver instead of the variant.
struct FamilyCapabilities {
  // The final entry adds the exact second derivatives of -LL of each observation
  // (AddLogitSecondDerivatives) and keeps the outer products apart for the sandwich;
  // otherwise the final entry's second moments are the outer products.
  bool exact_hessian = false;
  // The standard errors come from a numerical Hessian, taken with or without --robust;
  // the outer-product errors are kept beside them.
  bool hessian_errors = false;
  // The numerators come from the utilities V (not from E = exp V): E is taken only
  // for the outputs of the final entry.
  bool numerators_from_utilities = false;
  // The family fills obs.log_n = ln N(k), for a probability that underflows where its
  // logarithm does not.
  bool log_numerators = false;
  // Its own parameters are held as their square roots in the parameter vector (the
  // dogits' theta = x^2), so that dtheta/dx is OwnParameterSlope.
  bool squared_parameters = false;
};

// The numerators at a point that is not an observation (the sample means, the
// aggregate elasticities): the likelihood's forms without its bounds and tests.
struct NumeratorPoint {
  AltValues n{};
  AltValues factor{};  // dN/dE for the IPT families, 1 otherwise
  AltValues e{};       // nested: E, and the shares within the nests
  AltValues within{};
  double s = 0;
};

// What the search's observations hand a family: the observation's arrays with obs.d,
// obs.w, obs.v (clamped) and obs.utility_floored of the available alternatives filled.
struct SearchObservation {
  ObservationArrays& obs;
  const int* available;  // the available alternatives, ascending
  int count;
  const double* v;  // their utilities packed in the same order (v[a] = obs.v[available[a]])
  double d_sum;   // the sum of their choice values
  bool gradient;  // the entry takes the gradient
};

// Constants a family takes once per entry for its search path (its nests' members, say),
// in storage of the evaluation's plan that the family alone reads.
struct SearchEntry {
  static constexpr std::size_t kBytes = 1536;
  alignas(double) std::array<std::byte, kBytes> bytes{};
};

class ChoiceFamily {
 public:
  virtual ~ChoiceFamily() = default;

  virtual std::string_view Name() const = 0;
  virtual FamilyCapabilities capabilities() const = 0;

  // ---- Per entry

  // The region of the own parameters (pass 2): false, with the test, the 0-based
  // position in x and the value in `refusal`, for an entry of x outside it.
  virtual bool InRegion(std::span<const double> x, int niv, const ExtraParameterTables& tables,
                        UnallowedPoint& refusal) const;
  // Sets every free own parameter of the first ndv alternatives that is at a limiting
  // value to the value its limiting form stands for (the IPT families' phi to 0);
  // returns the alternatives set, bit k for k.
  virtual unsigned HoldLimitingParameters(int ndv, ExtraParameterTables& tables) const;
  // d(own value)/dx of the own parameter held in x (squared_parameters): 2x, and a
  // small slope at x = 0 so that the entry still moves.
  static double OwnParameterSlope(double x);

  // ---- Per observation (the likelihood and the predictions)

  // Reads obs.d and obs.e (obs.v for numerators_from_utilities); fills obs.n for every
  // available alternative, obs.s and the family's own working arrays. Returns false at
  // the first failed bound; `refusal`, when given, then names the test, the alternative
  // and the value (the caller adds the observation).
  virtual bool Numerators(int ndv, const ExtraParameterTables& tables, ObservationArrays& obs,
                          UnallowedPoint* refusal = nullptr) const = 0;
  // alpha(k) = dLL/dV(k) of the available alternatives listed in `available` (count
  // entries), with obs.p filled; gamma(k) = w (d(k)/N(k) - sum d / S) where the family's
  // own gradient reads it.
  virtual void UtilityGradientWeights(const ExtraParameterTables& tables, const ObservationArrays& obs,
                                      const int* available, int count, double d_sum, AltValues& gamma,
                                      AltValues& alpha) const = 0;
  // own[p] += dLL/d(own parameter p) of the observation; own points at the first own
  // parameter of the gradient.
  virtual void AddOwnGradient(const ExtraParameterTables& tables, const ObservationArrays& obs, const int* available,
                              int count, const AltValues& gamma, double* own) const;

  // ---- The search's observations (pass 2 outside the final entry, without estimated
  // lambdas), the part of the run that takes the time

  // Once per entry, after HoldLimitingParameters.
  virtual void PrepareSearch(int ndv, const ExtraParameterTables& tables, SearchEntry& entry) const;
  // Adds w sum_k d(k) ln P(k) to log_likelihood and, with the gradient, fills alpha(k) =
  // dLL/dV(k) of the available alternatives and adds dLL/d(own) to own. Needs of obs
  // only what SearchObservation lists, and leaves the rest of it in any state. False
  // as Numerators is. This default is the general path (Numerators,
  // UtilityGradientWeights, AddOwnGradient); a family overrides it with a shorter one
  // that gives the same bits.
  virtual bool SearchLikelihood(int ndv, const ExtraParameterTables& tables, const SearchEntry& entry,
                                const SearchObservation& in, double& log_likelihood, AltValues& gamma,
                                AltValues& alpha, double* own, UnallowedPoint* refusal) const;

  // ---- The predictions' Jacobian (dN(i)/dq per alternative)

  // dN(i)/dV(i) for a change of the utility of alternative i alone (a family that passes
  // the change on to other numerators does so in UtilityJacobianRow).
  virtual double UtilitySlope(const ExtraParameterTables& tables, const ObservationArrays& obs, int i) const;
  // dN(i) of a parameter that moves utility m by u[m]; row[i] of the available
  // alternatives, the others left alone.
  virtual void UtilityJacobianRow(int ndv, const ExtraParameterTables& tables, const AltFlags& available,
                                  const ObservationArrays& obs, const AltValues& slope, const AltValues& u,
                                  double* row) const;
  // dN(i)/d(own parameter) added to jacobian[niv + p - 1][i] for the available
  // alternatives, differentiated as the own values themselves (theta, not x); a
  // parameter shared by several entries adds up their terms.
  virtual void AddOwnJacobian(int ndv, int niv, const ExtraParameterTables& tables, const AltFlags& available,
                              const ObservationArrays& obs, const AltValues& slope,
                              std::span<std::array<double, kMaxAlternatives>> jacobian) const;

  // ---- The elasticities

  // Numerators of the alternatives flagged in `take`, from their E.
  virtual void UnboundedNumerators(int ndv, const ExtraParameterTables& tables, const AltValues& e,
                                   const AltFlags& take, NumeratorPoint& out) const = 0;
  // dN(i) from dE(i) (zero where the variable moves nothing), over the alternatives
  // flagged in `take`; dn[i] = 0 for the others.
  virtual void NumeratorChanges(int ndv, const ExtraParameterTables& tables, const NumeratorPoint& point,
                                const AltValues& de, const AltFlags& take, AltValues& dn) const = 0;

 protected:
  // Fills `refusal` (when given) and returns false.
  static bool Refuse(UnallowedPoint* refusal, UnallowedTest test, int k, double value);
};

}  // namespace choicefit
