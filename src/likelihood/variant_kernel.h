#pragma once
// The arithmetic of the five variants in one place: the utility clamp, the
// exponentials of an observation's utilities, the numerators N(k) and their
// derivatives with respect to the utilities and to the extra parameters. The
// likelihood evaluation, the predictions and the elasticities call these; whether a
// failed bound makes a point unallowed is decided by the caller.
//
// Three callers differentiate the same numerators, each in the order of factors it
// has always used. Floating-point products do not reassociate, so each order is kept
// as its own function here rather than one order forced on all (which would move the
// last bits of the figures they print).
//
// Limiting cases of phi (kExtraParameterTolerance = tol). The numerators of the
// likelihood and the predictions take the limit when
//   LIN-IPT: not phi > tol         (phi <= tol, and a phi that is not a number)
//   BT-IPT:  not |phi| >= tol      (|phi| < tol, and a phi that is not a number)
// and the derivatives when
//   LIN-IPT: phi <= tol,   BT-IPT: |phi| <= tol.
// So exactly at |phi| = tol a BT-IPT numerator takes its power form while its
// derivatives take their limiting form. These are the rules every estimate has been
// computed with; they differ on purpose and stay as they are.
// The limiting numerators do not read phi. A free phi at its limit is held as 0
// (HoldLimitingPhiAsZero, once per entry or per prediction pass); the derivatives
// then read that 0, as they always have.
#include <array>
#include <cmath>
#include <span>

#include "common/exact_constants.h"
#include "likelihood/observation_arrays.h"
#include "likelihood/unallowed_point.h"
#include "model/capacities.h"
#include "model/extra_parameters.h"
#include "model/model_structure.h"

namespace choicefit {

using AltValues = std::array<double, kMaxAlternatives>;
using AltFlags = std::array<bool, kMaxAlternatives>;

// ---------------------------------------------------------------------------
// Utilities

enum class UtilityClamp { kInRange, kFloored, kAboveCeiling };

// A utility above the ceiling is left as it is (the caller refuses the point or the
// observation); one below the floor is raised to it and no longer moves with the
// parameters. A utility that is not a number passes as in range.
inline UtilityClamp ClampUtility(double& v) {
  if (v > kUtilityCeiling) return UtilityClamp::kAboveCeiling;
  if (v < kUtilityFloor) {
    v = kUtilityFloor;
    return UtilityClamp::kFloored;
  }
  return UtilityClamp::kInRange;
}

// e[i] = exp(v[i]) for the utilities of one observation, taken in one call so that a
// vector exponential can replace the loop here alone. v and e have the same length
// and may be the same array.
void ExpUtilities(std::span<const double> v, std::span<double> e);

// ---------------------------------------------------------------------------
// Limiting-case rules (see the header comment)

inline bool LinIptNumeratorAtLimit(double phi) { return !(phi > kExtraParameterTolerance); }
inline bool BtIptNumeratorAtLimit(double phi) { return !(std::fabs(phi) >= kExtraParameterTolerance); }
inline bool LinIptDerivativeAtLimit(double phi) { return phi <= kExtraParameterTolerance; }
inline bool BtIptDerivativeAtLimit(double phi) { return std::fabs(phi) <= kExtraParameterTolerance; }
// The numerator rule of the variant (only the IPT variants have a limit).
bool NumeratorAtLimit(Variant variant, double phi);
// Sets every free phi entry (phi_index > 0) of the first ndv alternatives that is at
// its limit by the numerator rule to 0; returns the alternatives set, bit k for k.
unsigned HoldLimitingPhiAsZero(Variant variant, int ndv, ExtraParameterTables& tables);

// ---------------------------------------------------------------------------
// NESTED LOGIT
//   N(i) = exp(V(i)/l) S_m^(l - 1) for i in nest m with coefficient l, S_m the sum of
//   exp(V(j)/l) over the nest's available members; N(i) = exp(V(i)) alone. Computed
//   through logarithms scaled by the largest V/l of each nest, so that a small l
//   (0.05) with utilities near the ceiling neither overflows nor loses a member's share.

// The coefficient of alternative i's nest, 1 for an alternative in no nest.
inline double NestCoefficient(const ExtraParameterTables& tables, int i) {
  return tables.nest[i] > 0 ? tables.nest_lambda[tables.nest[i] - 1] : 1.0;
}

struct NestedOutputs {
  double* n;           // N(i)
  double* within;      // exp(V(i)/l) / S_m, 1 alone
  double* log_within;  // its logarithm
  double* log_n;       // ln N(i)
  double* log_sum;     // ln S_m per nest (index m - 1)
  double* entropy;     // -sum within ln within per nest
};

// From the utilities v of the alternatives flagged in `take`; returns S, the sum of
// their numerators. A coefficient of exactly 1 gives N(i) = exp(V(i)) as the logit does.
double NestedNumerators(int ndv, const ExtraParameterTables& tables, const double* v, const AltFlags& take,
                        const NestedOutputs& out);

// ---------------------------------------------------------------------------
// Numerators of the likelihood and the predictions

// Reads obs.d and obs.e; fills obs.n for every available alternative, obs.s, and
// obs.t (STANDARD DOGIT) or obs.g, obs.y (the IPT variants), obs.q and
// obs.exponent_floored (BT-IPT). Writes nothing else. Returns false at the first
// failed bound; `refusal`, when given, then names the test, the alternative and the
// value (the caller adds the observation).
//   LIN-IPT  N = (1 + phi E)^(1/phi) - mu, at the limit exp(E) - mu; N must be > 0 and
//            at the limit E at most the ceiling.
//   BT-IPT   N = exp(B), B = ((E + mu)^phi - 1)/phi raised to the floor, at the limit
//            E + mu; E + mu must be > 0 and B at most the ceiling.
//   NESTED   from obs.v (above); also fills obs.within, log_within, log_n, log_sum, entropy.
bool ChoiceNumerators(Variant variant, int ndv, const ExtraParameterTables& tables, ObservationArrays& obs,
                      UnallowedPoint* refusal = nullptr);

// ---------------------------------------------------------------------------
// The likelihood's derivatives (dLL/dp = sum_k gamma(k) dN(k)/dp)

// gamma(k) = w (d(k)/N(k) - sum d / S) and alpha(k) = dLL/dV(k) of the available
// alternatives listed in `available` (count entries), for every variant but LOGIT
// (whose alpha is w (d(k) - sum d P(k))). A floored BT-IPT exponent gives alpha 0.
// NESTED LOGIT leaves gamma alone (a share may underflow where its logarithm does not)
// and gives alpha(k) = w (d(k)/l + (l - 1)/l within(k) D_m - D P(k)), D the sum of the
// choice values and D_m that over nest m.
void UtilityGradientWeights(Variant variant, const ExtraParameterTables& tables, const ObservationArrays& obs,
                            const int* available, int count, double d_sum, AltValues& gamma, AltValues& alpha);

// extra[p] += sum_k gamma(k) dN(k)/d(extra parameter p), over the available
// alternatives; extra points at the first extra parameter of the gradient.
// NESTED LOGIT, from the log-probabilities: dLL/dl_m = w [sum over i in m of
// d(i) (-ln within(i)/l + (1 - 1/l) H_m) - D Q_m H_m], Q_m the nest's probability and
// H_m its entropy.
void AddExtraParameterGradient(Variant variant, const ExtraParameterTables& tables, const ObservationArrays& obs,
                               const int* available, int count, const AltValues& gamma, double* extra);

// ---------------------------------------------------------------------------
// The predictions' Jacobian (dN(i)/dq per alternative)

// dN(i)/dV(i) for a change of the utility of alternative i alone: E (LOGIT and the
// dogits, which pass the change on to the other numerators in UtilityJacobianRow),
// Y E / G (LIN-IPT), N G^(phi - 1) E (BT-IPT), N / l (NESTED, which passes the change
// on to the other members of the nest).
double UtilitySlope(Variant variant, const ExtraParameterTables& tables, const ObservationArrays& obs, int i);

// dN(i) of a parameter that moves utility m by u[m]: slope(i) u(i), plus theta(i)
// times the sum of slope(m) u(m) (STANDARD DOGIT) or the sum of theta(i, m) slope(m) u(m)
// (GENERALIZED DOGIT), or N(i) (l - 1)/l times the sum of within(m) u(m) over i's nest
// (NESTED). row[i] of the available alternatives; the others are left alone.
void UtilityJacobianRow(Variant variant, int ndv, const ExtraParameterTables& tables, const AltFlags& available,
                        const ObservationArrays& obs, const AltValues& slope, const AltValues& u, double* row);

// dN(i)/d(extra parameter) added to jacobian[niv + p - 1][i] for the available
// alternatives, differentiated as theta, phi and mu themselves; a parameter shared by
// several entries adds up their terms.
void AddExtraParameterJacobian(Variant variant, int ndv, int niv, const ExtraParameterTables& tables,
                               const AltFlags& available, const ObservationArrays& obs, const AltValues& slope,
                               std::span<std::array<double, kMaxAlternatives>> jacobian);

// ---------------------------------------------------------------------------
// The elasticities' numerators: the likelihood's forms without its bounds and tests
// (the sample means are not observations, and the aggregate pass works on
// probabilities the final entry has accepted), with the derivative rules for phi.

struct NumeratorPoint {
  AltValues n{};
  AltValues factor{};  // dN/dE for the IPT variants, 1 otherwise
  AltValues e{};       // NESTED: E, and the shares within the nests
  AltValues within{};
  double s = 0;
};

// Numerators of the alternatives flagged in `take`, from their E; the sums of the
// two dogit variants run over the same alternatives.
void UnboundedNumerators(Variant variant, int ndv, const ExtraParameterTables& tables, const AltValues& e,
                         const AltFlags& take, NumeratorPoint& out);

// dN(i) from dE(i) (zero where the variable moves nothing), over the alternatives
// flagged in `take`; dn[i] = 0 for the others.
void NumeratorChanges(Variant variant, int ndv, const ExtraParameterTables& tables, const NumeratorPoint& point,
                      const AltValues& de, const AltFlags& take, AltValues& dn);

}  // namespace choicefit
