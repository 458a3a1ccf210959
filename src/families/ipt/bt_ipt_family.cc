/*
 * Computes numerators as the exponential of a power transform of the shifted G = E + mu, with G
 * itself as the limit at small phi. Numerators leaves G, G^phi, N and the floor flags in the
 * observation, and the gradient methods reuse them, so it must have succeeded first. Each
 * numerator depends on its own E alone, so no derivative has cross terms. Own parameters lie as
 * all phi first, then all mu.
 */
#include "families/ipt/bt_ipt_family.h"

#include <cmath>

#include "families/ipt/ipt_limits.h"
#include "families/numerator_shares.h"

namespace choicefit {

// The vector x holds niv utility coefficients, then n_phi values of phi, then the mu values
// checked here. The first negative mu is reported by its position in x.
bool BtIptFamily::InRegion(std::span<const double> x, int niv, const ExtraParameterTables& tables,
                           UnallowedPoint& refusal) const {
  const int mu_start = niv + tables.n_phi;
  for (int p = mu_start; p < mu_start + tables.n_mu; ++p) {
    if (x[p] < 0) {
      refusal.test = UnallowedTest::kNegativeMu;
      refusal.parameter = p;
      refusal.value = x[p];
      return false;
    }
  }
  return true;
}

// Bit k of the result is set when the phi of alternative k was replaced by 0.
unsigned BtIptFamily::HoldLimitingParameters(int ndv, ExtraParameterTables& tables) const {
  return HoldLimitingPhiAsZero(ndv, tables, BtIptNumeratorAtLimit);
}

bool BtIptFamily::Numerators(int ndv, const ExtraParameterTables& tables, ObservationArrays& obs,
                             UnallowedPoint* refusal) const {
  double s = 0;
  for (int k = 0; k < ndv; ++k) {
    if (obs.d[k] < 0) continue;
    obs.g[k] = obs.e[k] + tables.mu[k];
    // Written as a negation so that a G that is not a number is refused too. A refusal leaves
    // before obs.s is written, so the sum must not be used then.
    if (!(obs.g[k] > 0)) return Refuse(refusal, UnallowedTest::kShiftedUtilityNotPositive, k, obs.g[k]);
    const double phi = tables.phi[k];
    obs.exponent_floored[k] = false;
    if (!BtIptNumeratorAtLimit(phi)) {
      obs.q[k] = std::pow(obs.g[k], phi);
      double b = (obs.q[k] - 1) / phi;
      // With phi = 0.5 and G = 4, q = 2 and b = (2 - 1) / 0.5 = 2, so N = exp(2), about 7.39. Too
      // large an exponent refuses the point, while too small a one is held at the floor and
      // flagged, as N then no longer responds to G.
      if (b > kUtilityCeiling) return Refuse(refusal, UnallowedTest::kExponentAboveCeiling, k, b);
      if (b < kUtilityFloor) {
        b = kUtilityFloor;
        obs.exponent_floored[k] = true;
      }
      obs.n[k] = std::exp(b);
    } else {
      // Limiting case phi -> 0: exp((G^phi - 1)/phi) -> G.
      obs.q[k] = 1;
      obs.n[k] = obs.g[k];
    }
    s += obs.n[k];
  }
  obs.s = s;
  return true;
}

void BtIptFamily::UtilityGradientWeights(const ExtraParameterTables&, const ObservationArrays& obs,
                                         const int* available, int count, double d_sum, AltValues& gamma,
                                         AltValues& alpha) const {
  NumeratorShareWeights(obs, available, count, d_sum, gamma);
  // dN(k) = N(k) D(k) u(k), D = G^phi E / G; nothing moves a floored exponent
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    alpha[k] = obs.exponent_floored[k] ? 0 : gamma[k] * obs.n[k] * obs.q[k] * obs.e[k] / obs.g[k];
  }
}

void BtIptFamily::AddOwnGradient(const ExtraParameterTables& tables, const ObservationArrays& obs,
                                 const int* available, int count, const AltValues& gamma, double* own) const {
  double* mu_target = own + tables.n_phi;
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    // A floored N is constant, so neither phi nor mu gets a contribution.
    if (obs.exponent_floored[k]) continue;
    if (tables.phi_index[k] > 0) {
      const double phi = tables.phi[k];
      const double log_g = std::log(obs.g[k]);
      double dn;
      if (BtIptDerivativeAtLimit(phi)) {
        dn = 0.5 * obs.n[k] * log_g * log_g;
      } else {
        // This is the exponent Numerators used, since floored ones were skipped above. For G = 4
        // and phi = 0.5, dN/dphi = N (2 ln 4 - 2) / 0.5, about 1.55 N.
        const double b = (obs.q[k] - 1) / phi;
        dn = (obs.q[k] * log_g - b) * obs.n[k] / phi;
      }
      own[tables.phi_index[k] - 1] += gamma[k] * dn;
    }
    // dN(k)/dmu(k) = N G^(phi - 1)
    if (tables.mu_index[k] > 0) mu_target[tables.mu_index[k] - 1] += gamma[k] * obs.n[k] * obs.q[k] / obs.g[k];
  }
}

double BtIptFamily::UtilitySlope(const ExtraParameterTables& tables, const ObservationArrays& obs, int i) const {
  // G^(phi - 1) equals q / G; at phi = 0 the product is E, because N = G there.
  return obs.n[i] * std::pow(obs.g[i], tables.phi[i] - 1.0) * obs.e[i];  // N(i) R(i)
}

void BtIptFamily::AddOwnJacobian(int ndv, int niv, const ExtraParameterTables& tables, const AltFlags& available,
                                 const ObservationArrays& obs, const AltValues&,
                                 std::span<std::array<double, kMaxAlternatives>> jacobian) const {
  for (int i = 0; i < ndv; ++i) {
    if (!available[i]) continue;
    const double phi = tables.phi[i];
    const double g = obs.g[i];
    const double n = obs.n[i];
    if (tables.phi_index[i] > 0) {
      // N = exp((G^phi - 1) / phi): dN/dphi = N (G^phi ln G - (G^phi - 1) / phi) / phi,
      // limit N (ln G)^2 / 2.
      const double lg = std::log(g);
      double dphi;
      // A phi exactly at the tolerance, or one that is not a number, falls to the limiting form.
      if (std::fabs(phi) > kExtraParameterTolerance) {
        const double gp = std::pow(g, phi);
        dphi = n * (gp * lg - (gp - 1.0) / phi) / phi;
      } else {
        dphi = n * lg * lg / 2.0;
      }
      jacobian[niv + tables.phi_index[i] - 1][i] += dphi;
    }
    if (tables.mu_index[i] > 0) jacobian[niv + tables.n_phi + tables.mu_index[i] - 1][i] += std::pow(g, phi - 1.0) * n;
  }
}

// Neither floor nor ceiling nor refusal applies here. The factor is dN/dE, which NumeratorChanges
// needs from this same point and the same take flags.
void BtIptFamily::UnboundedNumerators(int ndv, const ExtraParameterTables& tables, const AltValues& e,
                                      const AltFlags& take, NumeratorPoint& out) const {
  out.s = 0;
  for (int i = 0; i < ndv; ++i) {
    out.factor[i] = 1.0;
    if (!take[i]) continue;
    const double g = e[i] + tables.mu[i];
    const double n =
        BtIptDerivativeAtLimit(tables.phi[i]) ? g : std::exp((std::pow(g, tables.phi[i]) - 1.0) / tables.phi[i]);
    // G^(phi - 1) * N in this form for every phi: at phi = 0 it is N / G = 1.
    out.factor[i] = std::pow(g, tables.phi[i] - 1.0) * n;
    out.n[i] = n;
    out.s += n;
  }
}

void BtIptFamily::NumeratorChanges(int ndv, const ExtraParameterTables&, const NumeratorPoint& point,
                                   const AltValues& de, const AltFlags& take, AltValues& dn) const {
  // A first-order change: the slope at the point times the change in E.
  for (int i = 0; i < ndv; ++i) dn[i] = take[i] ? point.factor[i] * de[i] : 0;
}

}  // namespace choicefit
