/*
 * Computes numerators as a power of 1 + phi E, less a shift mu, with exp(E) replacing the power
 * when phi is at its limit. Numerators stores the base G and the power Y before the shift, and the
 * gradient methods build their derivatives from these, so it must have succeeded first. Each
 * numerator depends on its own alternative alone. A separate pair of methods evaluates numerators
 * from a given E without the refusals and carries small changes of E through the stored slope.
 */
#include "families/ipt/lin_ipt_family.h"

#include <cmath>

#include "families/ipt/ipt_limits.h"
#include "families/numerator_shares.h"

namespace choicefit {

bool LinIptFamily::InRegion(std::span<const double> x, int niv, const ExtraParameterTables& tables,
                            UnallowedPoint& refusal) const {
  // Records the position in x and the offending value, then returns false so that each check can
  // leave in one statement.
  const auto refuse = [&](UnallowedTest test, int p) {
    refusal.test = test;
    refusal.parameter = p;
    refusal.value = x[p];
    return false;
  };
  const int mu_start = niv + tables.n_phi;
  for (int p = niv; p < mu_start; ++p) {
    if (x[p] < 0) return refuse(UnallowedTest::kNegativePhi, p);
  }
  // With phi >= 0 and E >= 0, Y is at least 1, so a mu of at most 1 cannot push N below zero.
  for (int p = mu_start; p < mu_start + tables.n_mu; ++p) {
    if (x[p] > 1) return refuse(UnallowedTest::kMuAboveOne, p);
  }
  return true;
}

// The rule is one-sided, so a negative free phi is set to 0 as well. Bit k of the result marks
// alternative k.
unsigned LinIptFamily::HoldLimitingParameters(int ndv, ExtraParameterTables& tables) const {
  return HoldLimitingPhiAsZero(ndv, tables, LinIptNumeratorAtLimit);
}

bool LinIptFamily::Numerators(int ndv, const ExtraParameterTables& tables, ObservationArrays& obs,
                              UnallowedPoint* refusal) const {
  double s = 0;
  for (int k = 0; k < ndv; ++k) {
    if (obs.d[k] < 0) continue;
    const double phi = tables.phi[k];
    if (!LinIptNumeratorAtLimit(phi)) {
      // With phi = 0.5 and E = 2, G = 2 and Y = 2^2 = 4; a mu of 0.5 then gives N = 3.5.
      obs.g[k] = 1 + phi * obs.e[k];
      obs.y[k] = std::pow(obs.g[k], 1 / phi);
    } else {
      // Limiting case phi -> 0: (1 + phi E)^(1/phi) -> exp(E).
      if (obs.e[k] > kUtilityCeiling) {
        return Refuse(refusal, UnallowedTest::kLimitingExponentialAboveCeiling, k, obs.e[k]);
      }
      // G = 1 lets the shared formula E Y / G give E exp(E), the right derivative in the limit.
      obs.g[k] = 1;
      obs.y[k] = std::exp(obs.e[k]);
    }
    obs.n[k] = obs.y[k] - tables.mu[k];
    // The negation also refuses an N that is not a number. As obs.s is set only after the loop, a
    // refused point leaves no valid sum.
    if (!(obs.n[k] > 0)) return Refuse(refusal, UnallowedTest::kNumeratorNotPositive, k, obs.n[k]);
    s += obs.n[k];
  }
  obs.s = s;
  return true;
}

void LinIptFamily::UtilityGradientWeights(const ExtraParameterTables&, const ObservationArrays& obs,
                                          const int* available, int count, double d_sum, AltValues& gamma,
                                          AltValues& alpha) const {
  NumeratorShareWeights(obs, available, count, d_sum, gamma);
  // dN(k) = D(k) u(k), D = E Y / G
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    // Y is used instead of N because the shift mu does not vary with utility. In the example above
    // D = 2 * 4 / 2 = 4.
    alpha[k] = gamma[k] * obs.e[k] * obs.y[k] / obs.g[k];
  }
}

void LinIptFamily::AddOwnGradient(const ExtraParameterTables& tables, const ObservationArrays& obs,
                                  const int* available, int count, const AltValues& gamma, double* own) const {
  double* mu_target = own + tables.n_phi;
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    if (tables.phi_index[k] > 0) {
      const double phi = tables.phi[k];
      // This is D, taken from the stored arrays. For phi = 0.5, E = 2 and Y = 4, dN/dphi = (4 - 4
      // ln 4) / 0.5, about -3.09: raising phi lowers the numerator.
      const double d_factor = obs.e[k] * obs.y[k] / obs.g[k];
      // Limit of (D - Y ln Y)/phi as phi -> 0, with ln Y = ln G / phi.
      const double dn = LinIptDerivativeAtLimit(phi) ? -0.5 * d_factor * obs.e[k]
                                                     : (d_factor - obs.y[k] * std::log(obs.g[k]) / phi) / phi;
      own[tables.phi_index[k] - 1] += gamma[k] * dn;
    }
    // Subtracting applies the -1. The mu slots start after all n_phi slots of phi.
    if (tables.mu_index[k] > 0) mu_target[tables.mu_index[k] - 1] -= gamma[k];  // dN(k)/dmu(k) = -1
  }
}

double LinIptFamily::UtilitySlope(const ExtraParameterTables&, const ObservationArrays& obs, int i) const {
  return obs.y[i] * obs.e[i] / obs.g[i];  // Q(i)
}

void LinIptFamily::AddOwnJacobian(int ndv, int niv, const ExtraParameterTables& tables, const AltFlags& available,
                                  const ObservationArrays& obs, const AltValues& slope,
                                  std::span<std::array<double, kMaxAlternatives>> jacobian) const {
  for (int i = 0; i < ndv; ++i) {
    if (!available[i]) continue;
    const double phi = tables.phi[i];
    if (tables.phi_index[i] > 0) {
      // The caller must pass slopes from UtilitySlope at this same observation, because they stand
      // in for D here. Using ln Y gives the same value as ln G / phi in AddOwnGradient.
      const double q = slope[i];
      const double y = obs.y[i];
      // N = (1 + phi E)^(1/phi) - mu: dN/dphi = (Q - Y ln Y) / phi, limit -Q E / 2. Written
      // as "phi above the tolerance takes the power form": a phi that is not a number
      // takes the limit here.
      const double dphi = phi > kExtraParameterTolerance ? (q - y * std::log(y)) / phi : -q * obs.e[i] / 2.0;
      jacobian[niv + tables.phi_index[i] - 1][i] += dphi;
    }
    if (tables.mu_index[i] > 0) jacobian[niv + tables.n_phi + tables.mu_index[i] - 1][i] += -1.0;
  }
}

// Applies no ceiling and no test for a positive numerator, unlike Numerators. Alternatives not
// taken keep their old n and add nothing to s.
void LinIptFamily::UnboundedNumerators(int ndv, const ExtraParameterTables& tables, const AltValues& e,
                                       const AltFlags& take, NumeratorPoint& out) const {
  out.s = 0;
  for (int i = 0; i < ndv; ++i) {
    out.factor[i] = 1.0;
    if (!take[i]) continue;
    double g = 1.0;
    double y = 0;
    if (LinIptDerivativeAtLimit(tables.phi[i])) {
      y = std::exp(e[i]);
    } else {
      g = 1.0 + tables.phi[i] * e[i];
      y = std::pow(g, 1.0 / tables.phi[i]);
    }
    out.n[i] = y - tables.mu[i];
    // This is dN/dE, without the factor E that UtilitySlope carries. With Y = 4 and G = 2 it is 2,
    // so NumeratorChanges turns a change of 0.1 in E into 0.2 in N.
    out.factor[i] = y / g;
    out.s += out.n[i];
  }
}

void LinIptFamily::NumeratorChanges(int ndv, const ExtraParameterTables&, const NumeratorPoint& point,
                                    const AltValues& de, const AltFlags& take, AltValues& dn) const {
  // Linear in de, hence an approximation unless N is linear in E; mu drops out of the change.
  for (int i = 0; i < ndv; ++i) dn[i] = take[i] ? point.factor[i] * de[i] : 0;
}

}  // namespace choicefit
