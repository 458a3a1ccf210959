/*
 * Turns the exponentials of utilities into the choice numerators of each variant and
 * differentiates them. ObservationArrays carries the state: ChoiceNumerators fills it from E (or V
 * when nested), and the gradient and Jacobian functions read those stored intermediates, so they
 * need a call that returned true. On the gradient path UtilityGradientWeights yields gamma, which
 * AddExtraParameterGradient then consumes; on the Jacobian path the results of UtilitySlope feed
 * UtilityJacobianRow and AddExtraParameterJacobian. UnboundedNumerators and NumeratorChanges form
 * a separate pair that passes a NumeratorPoint instead. Parameter and nest indices are 1-based
 * throughout, with 0 meaning no free parameter or no nest.
 */
#include "likelihood/variant_kernel.h"

#include <algorithm>
#include <cstddef>

namespace choicefit {
namespace {

// Returns false in every case, so a failed bound can be recorded and returned in one statement.
// With a null refusal the caller learns only that some bound failed.
bool Refuse(UnallowedPoint* refusal, UnallowedTest test, int k, double value) {
  if (refusal != nullptr) {
    refusal->test = test;
    refusal->alternative = k;
    refusal->value = value;
  }
  return false;
}

}  // namespace

// Each v[i] is read before e[i] is written, which is what lets both spans be the same array. The
// length is taken from v alone, so e must be at least as long.
void ExpUtilities(std::span<const double> v, std::span<double> e) {
  const std::size_t count = v.size();
  for (std::size_t i = 0; i < count; ++i) e[i] = std::exp(v[i]);
}

bool NumeratorAtLimit(Variant variant, double phi) {
  switch (variant) {
    case Variant::kLinIptLogit:
      return LinIptNumeratorAtLimit(phi);
    case Variant::kBtIptLogit:
      return BtIptNumeratorAtLimit(phi);
    default:
      return false;
  }
}

// Changes the tables in place, so it has to run before the numerators and derivatives that read
// phi. For LIN-IPT a free phi of -0.3 is not above the tolerance and becomes 0; for BT-IPT the
// same value is kept if its magnitude reaches the tolerance. A fixed phi is left as given, even at
// the limit.
unsigned HoldLimitingPhiAsZero(Variant variant, int ndv, ExtraParameterTables& tables) {
  unsigned set = 0;
  if (variant != Variant::kLinIptLogit && variant != Variant::kBtIptLogit) return set;
  for (int k = 0; k < ndv; ++k) {
    if (tables.phi_index[k] > 0 && NumeratorAtLimit(variant, tables.phi[k])) {
      tables.phi[k] = 0;
      set |= 1u << k;
    }
  }
  return set;
}

// Works in three passes: the largest V/l per nest, the scaled sums, then normalised shares and
// numerators. With l = 0.5 and V = 1, 0 in one nest, top is 2, the scaled terms are 1 and 0.1353,
// ln S_m is 2 + 0.1269 and S_m^l is 2.896. The shares 0.881 and 0.119 then give N = 2.551 and
// 0.345, which add up to S_m^l.
double NestedNumerators(int ndv, const ExtraParameterTables& tables, const double* v, const AltFlags& take,
                        const NestedOutputs& out) {
  const ExtraParameterTables& t = tables;
  const int nests = t.n_nests;
  AltValues inverse_lambda{};
  AltValues top;
  for (int m = 0; m < nests; ++m) {
    inverse_lambda[m] = 1.0 / t.nest_lambda[m];
    // Starting at minus infinity lets the first member set the maximum even when its V/l is
    // negative. Starting at 0 would break the scaling of a nest whose utilities are all below 0.
    top[m] = -HUGE_VAL;
  }
  for (int i = 0; i < ndv; ++i) {
    const int m = t.nest[i];
    if (!take[i] || m == 0) continue;
    top[m - 1] = std::max(top[m - 1], v[i] * inverse_lambda[m - 1]);
  }
  // S_m = exp(top_m) sum_j exp(V(j)/l - top_m): every term at most 1, the largest 1.
  AltValues sum{};
  for (int i = 0; i < ndv; ++i) {
    const int m = t.nest[i];
    if (!take[i] || m == 0) continue;
    const double z = v[i] * inverse_lambda[m - 1] - top[m - 1];
    // Provisional until the last pass: log_within and within hold scaled, unnormalised terms here,
    // because the sum of the nest is not complete yet.
    out.log_within[i] = z;
    out.within[i] = z == 0 ? 1.0 : std::exp(z);  // the largest member of its nest: exp(0)
    sum[m - 1] += out.within[i];
  }
  AltValues log_scaled{};
  AltValues inverse_sum{};
  AltValues power{};  // S_m^l = exp(l ln S_m), one exponential per nest
  for (int m = 0; m < nests; ++m) {
    out.entropy[m] = 0;
    // A nest with no taken member has sum 0. It gets ln S_m of minus infinity and entropy 0, and
    // skipping the rest avoids a division by 0. The last pass does not read its power, since it
    // visits taken members only.
    if (!(sum[m] > 0)) {
      out.log_sum[m] = -HUGE_VAL;
      continue;
    }
    log_scaled[m] = std::log(sum[m]);
    inverse_sum[m] = 1.0 / sum[m];
    out.log_sum[m] = top[m] + log_scaled[m];
    power[m] = std::exp(t.nest_lambda[m] * out.log_sum[m]);
  }
  double s = 0;
  for (int i = 0; i < ndv; ++i) {
    if (!take[i]) continue;
    const int m = t.nest[i];
    if (m == 0) {
      // An alternative in no nest acts as a nest of its own: share 1, logarithm 0, and no entropy
      // to add.
      out.within[i] = 1;
      out.log_within[i] = 0;
      out.log_n[i] = v[i];
      out.n[i] = std::exp(v[i]);
      s += out.n[i];
      continue;
    }
    const double lambda = t.nest_lambda[m - 1];
    // Subtracts the logarithm of the scaled sum, not ln S_m: top was already taken out of the
    // provisional value, and using log_sum would remove it twice.
    out.log_within[i] -= log_scaled[m - 1];
    out.within[i] *= inverse_sum[m - 1];
    // N(i) = within(i) S_m^l, ln N(i) = ln within(i) + l ln S_m (kept for a share
    // that underflows); at l = 1 both are those of exp(V(i)) itself.
    if (lambda == 1.0) {
      out.log_n[i] = v[i];
      out.n[i] = std::exp(v[i]);
    } else {
      out.log_n[i] = out.log_within[i] + lambda * out.log_sum[m - 1];
      out.n[i] = out.within[i] * power[m - 1];
    }
    // A share that underflowed to 0 adds nothing, in line with x ln x going to 0, and the test
    // keeps 0 from meeting an infinite logarithm. The logarithm of a share is at most 0, so the
    // subtraction builds a nonnegative entropy; two equal shares give ln 2 = 0.693.
    if (out.within[i] > 0) out.entropy[m - 1] -= out.within[i] * out.log_within[i];
    s += out.n[i];
  }
  return s;
}

// A negative obs.d marks an alternative as unavailable; its entries are skipped, not cleared. The
// scan stops at the first alternative that fails, in index order. On that return obs.s is not
// updated and the other arrays are only partly filled, so none of them should be used.
bool ChoiceNumerators(Variant variant, int ndv, const ExtraParameterTables& tables, ObservationArrays& obs,
                      UnallowedPoint* refusal) {
  double s = 0;
  switch (variant) {
    case Variant::kLogit:
    case Variant::kMixedLogit:
      for (int k = 0; k < ndv; ++k) {
        if (obs.d[k] < 0) continue;
        obs.n[k] = obs.e[k];
        s += obs.n[k];
      }
      break;

    case Variant::kStandardDogit: {
      // N(k) = E(k) + theta(k) T, T the sum of the available E
      double t = 0;
      // T has to be complete before any numerator is formed, hence two loops. With E = 1, 3 and
      // theta = 0.5, 0, T is 4, both numerators are 3 and S is 6.
      for (int k = 0; k < ndv; ++k) {
        if (obs.d[k] >= 0) t += obs.e[k];
      }
      obs.t = t;
      for (int k = 0; k < ndv; ++k) {
        if (obs.d[k] < 0) continue;
        obs.n[k] = obs.e[k] + tables.theta[k] * t;
        s += obs.n[k];
      }
      break;
    }

    case Variant::kGeneralizedDogit:
      // N(k) = E(k) + sum_m theta(k, m) E(m)
      for (int k = 0; k < ndv; ++k) {
        if (obs.d[k] < 0) continue;
        double n = obs.e[k];
        // The inner sum includes m = k, so a diagonal theta adds a multiple of the alternative's
        // own E. Unavailable alternatives contribute to no numerator.
        for (int m = 0; m < ndv; ++m) {
          if (obs.d[m] >= 0) n += tables.theta_pair[k][m] * obs.e[m];
        }
        obs.n[k] = n;
        s += n;
      }
      break;

    case Variant::kLinIptLogit:
      for (int k = 0; k < ndv; ++k) {
        if (obs.d[k] < 0) continue;
        const double phi = tables.phi[k];
        if (!LinIptNumeratorAtLimit(phi)) {
          // With phi = 0.5 and E = 2, G is 2 and Y = 2^2 = 4; a mu of 1 then leaves N = 3. G and Y
          // are stored without mu because the derivatives need them in that form.
          obs.g[k] = 1 + phi * obs.e[k];
          obs.y[k] = std::pow(obs.g[k], 1 / phi);
        } else {
          // Limiting case phi -> 0: (1 + phi E)^(1/phi) -> exp(E).
          if (obs.e[k] > kUtilityCeiling) {
            // At the limit E itself is the exponent, so it is tested before std::exp can overflow.
            // The power form has no such test.
            return Refuse(refusal, UnallowedTest::kLimitingExponentialAboveCeiling, k, obs.e[k]);
          }
          // G = 1 is what 1 + phi E becomes at phi = 0. It lets the gradient use E Y / G
          // unchanged, which here reduces to E exp(E), the derivative of exp(E) with respect to V.
          obs.g[k] = 1;
          obs.y[k] = std::exp(obs.e[k]);
        }
        obs.n[k] = obs.y[k] - tables.mu[k];
        // Written as a negated comparison so that a numerator that is not a number is refused too.
        // The gradient later divides by N, so 0 must not pass.
        if (!(obs.n[k] > 0)) return Refuse(refusal, UnallowedTest::kNumeratorNotPositive, k, obs.n[k]);
        s += obs.n[k];
      }
      break;

    case Variant::kBtIptLogit:
      for (int k = 0; k < ndv; ++k) {
        if (obs.d[k] < 0) continue;
        obs.g[k] = obs.e[k] + tables.mu[k];
        // G is raised to a real power here and its logarithm is taken in the derivatives, so both
        // need it strictly positive. The negated form also refuses a value that is not a number.
        if (!(obs.g[k] > 0)) return Refuse(refusal, UnallowedTest::kShiftedUtilityNotPositive, k, obs.g[k]);
        const double phi = tables.phi[k];
        // Only the floor branch sets the flag, so it must be cleared on each call; a value left
        // from an earlier call on the same arrays would wrongly zero the gradient of this
        // alternative.
        obs.exponent_floored[k] = false;
        if (!BtIptNumeratorAtLimit(phi)) {
          obs.q[k] = std::pow(obs.g[k], phi);
          // With E = 3, mu = 1 and phi = 0.5, G is 4, G^phi is 2 and B = (2 - 1) / 0.5 = 2, so N =
          // exp(2) = 7.389.
          double b = (obs.q[k] - 1) / phi;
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
      break;

    case Variant::kNestedLogit: {
      AltFlags available{};
      for (int k = 0; k < ndv; ++k) available[k] = obs.d[k] >= 0;
      s = NestedNumerators(ndv, tables, obs.v.data(), available,
                           {obs.n.data(), obs.within.data(), obs.log_within.data(), obs.log_n.data(),
                            obs.log_sum.data(), obs.entropy.data()});
      break;
    }
  }
  obs.s = s;
  return true;
}

// Applies the chain rule in two steps: gamma is the derivative of the log-likelihood with respect
// to N, and alpha carries it through dN/dV. It overwrites the listed entries and leaves the others
// alone. The nested branch works from obs.p and obs.within, so the probabilities must be filled
// before the call.
void UtilityGradientWeights(Variant variant, const ExtraParameterTables& tables, const ObservationArrays& obs,
                            const int* available, int count, double d_sum, AltValues& gamma, AltValues& alpha) {
  const ExtraParameterTables& t = tables;
  const ObservationArrays& o = obs;
  const double w = o.w;
  if (variant == Variant::kNestedLogit) {
    // d ln P(i)/dV(j) = [i = j]/l + (l - 1)/l within(j) [i, j in one nest] - P(j)
    AltValues nest_choice{};
    for (int a = 0; a < count; ++a) {
      const int k = available[a];
      // Collects the choice values per nest first, because the weight of each member depends on
      // the total of its whole nest.
      if (t.nest[k] > 0) nest_choice[t.nest[k] - 1] += o.d[k];
    }
    for (int a = 0; a < count; ++a) {
      const int k = available[a];
      const int m = t.nest[k];
      if (m == 0) {
        alpha[k] = w * (o.d[k] - d_sum * o.p[k]);
        continue;
      }
      const double lambda = t.nest_lambda[m - 1];
      // With l = 0.5, w = 1, shares 0.881 and 0.119 in the only nest and the first alternative
      // chosen, alpha is 2 - 0.881 - 0.881 = 0.238 for the first and -0.119 - 0.119 = -0.238 for
      // the second. At l = 1 the middle term vanishes and the logit weight remains.
      alpha[k] = w * (o.d[k] / lambda + (lambda - 1) / lambda * o.within[k] * nest_choice[m - 1] - d_sum * o.p[k]);
    }
    return;
  }
  const double share = d_sum / o.s;
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    // The division by N is done only where the choice value counts. An alternative that was not
    // chosen may have a numerator underflowed to 0, and 0/0 would spoil the whole gradient.
    gamma[k] = w * o.d[k] != 0 ? w * (o.d[k] / o.n[k] - share) : -w * share;
  }
  switch (variant) {
    case Variant::kStandardDogit: {
      // dN(k) = E(k) u(k) + theta(k) sum_m E(m) u(m)
      double tied = 0;
      // A change in any E(m) reaches every numerator through T with the same weight, the sum of
      // theta(k) gamma(k), so one value serves all alternatives.
      for (int a = 0; a < count; ++a) tied += t.theta[available[a]] * gamma[available[a]];
      for (int a = 0; a < count; ++a) {
        const int m = available[a];
        alpha[m] = o.e[m] * (gamma[m] + tied);
      }
      break;
    }
    case Variant::kGeneralizedDogit:
      // dN(k) = E(k) u(k) + sum_m theta(k, m) E(m) u(m)
      for (int a = 0; a < count; ++a) {
        const int m = available[a];
        double tied = 0;
        // Runs down column m of theta_pair, not along a row as ChoiceNumerators does: what matters
        // is how E(m) enters each of the other numerators. The sum therefore differs by m and
        // cannot be shared.
        for (int b = 0; b < count; ++b) tied += t.theta_pair[available[b]][m] * gamma[available[b]];
        alpha[m] = o.e[m] * (gamma[m] + tied);
      }
      break;
    case Variant::kLinIptLogit:
      // dN(k) = D(k) u(k), D = E Y / G
      for (int a = 0; a < count; ++a) {
        const int k = available[a];
        alpha[k] = gamma[k] * o.e[k] * o.y[k] / o.g[k];
      }
      break;
    case Variant::kBtIptLogit:
      // dN(k) = N(k) D(k) u(k), D = G^phi E / G; nothing moves a floored exponent
      for (int a = 0; a < count; ++a) {
        const int k = available[a];
        alpha[k] = o.exponent_floored[k] ? 0 : gamma[k] * o.n[k] * o.q[k] * o.e[k] / o.g[k];
      }
      break;
    // For the two logit variants gamma has been set above, but alpha is left untouched and must
    // come from the caller. NESTED LOGIT has already returned.
    case Variant::kLogit:
    case Variant::kMixedLogit:
    case Variant::kNestedLogit:
      break;
  }
}

// Adds to extra without clearing it, so contributions pile up over observations and over entries
// sharing a parameter. The weight w is already inside gamma; the nested branch ignores gamma and
// applies w itself.
void AddExtraParameterGradient(Variant variant, const ExtraParameterTables& tables, const ObservationArrays& obs,
                               const int* available, int count, const AltValues& gamma, double* extra) {
  const ExtraParameterTables& t = tables;
  const ObservationArrays& o = obs;
  switch (variant) {
    case Variant::kStandardDogit:
      for (int a = 0; a < count; ++a) {
        const int k = available[a];
        if (t.theta_index[k] > 0) extra[t.theta_index[k] - 1] += gamma[k] * o.t;  // dN(k)/dtheta(k) = T
      }
      break;
    case Variant::kGeneralizedDogit:
      for (int a = 0; a < count; ++a) {
        const int k = available[a];
        for (int b = 0; b < count; ++b) {
          const int m = available[b];
          const int index = t.theta_pair_index[k][m];
          if (index > 0) extra[index - 1] += gamma[k] * o.e[m];  // dN(k)/dtheta(k, m) = E(m)
        }
      }
      break;
    case Variant::kLinIptLogit: {
      // The mu parameters follow the phi parameters: with n_phi = 2, a mu_index of 1 lands in
      // extra[2].
      double* mu_target = extra + t.n_phi;
      for (int a = 0; a < count; ++a) {
        const int k = available[a];
        if (t.phi_index[k] > 0) {
          const double phi = t.phi[k];
          // This is dN/dV. With phi = 0.5 and E = 2 it is 2 * 4 / 2 = 4, Y ln Y is 5.545, and
          // dN/dphi = (4 - 5.545) / 0.5 = -3.09.
          const double d_factor = o.e[k] * o.y[k] / o.g[k];
          // Limit of (D - Y ln Y)/phi as phi -> 0, with ln Y = ln G / phi.
          const double dn = LinIptDerivativeAtLimit(phi) ? -0.5 * d_factor * o.e[k]
                                                         : (d_factor - o.y[k] * std::log(o.g[k]) / phi) / phi;
          extra[t.phi_index[k] - 1] += gamma[k] * dn;
        }
        if (t.mu_index[k] > 0) mu_target[t.mu_index[k] - 1] -= gamma[k];  // dN(k)/dmu(k) = -1
      }
      break;
    }
    case Variant::kBtIptLogit: {
      double* mu_target = extra + t.n_phi;
      for (int a = 0; a < count; ++a) {
        const int k = available[a];
        // A floored exponent is a constant, so neither phi nor mu moves N and both terms are
        // skipped.
        if (o.exponent_floored[k]) continue;
        if (t.phi_index[k] > 0) {
          const double phi = t.phi[k];
          const double log_g = std::log(o.g[k]);
          double dn;
          if (BtIptDerivativeAtLimit(phi)) {
            dn = 0.5 * o.n[k] * log_g * log_g;
          } else {
            // Rebuilding B from the stored G^phi gives the exponent actually used, because floored
            // alternatives have been skipped above.
            const double b = (o.q[k] - 1) / phi;
            dn = (o.q[k] * log_g - b) * o.n[k] / phi;
          }
          extra[t.phi_index[k] - 1] += gamma[k] * dn;
        }
        // dN(k)/dmu(k) = N G^(phi - 1)
        if (t.mu_index[k] > 0) mu_target[t.mu_index[k] - 1] += gamma[k] * o.n[k] * o.q[k] / o.g[k];
      }
      break;
    }
    case Variant::kNestedLogit: {
      // ln P(i) = V(i)/l + (l - 1) ln S_m - ln sum_k N(k), i in nest m:
      // d/dl_m = -ln within(i)/l + (1 - 1/l) H_m - Q_m H_m, and -Q_m H_m for i outside m.
      AltValues nest_choice{};
      AltValues nest_probability{};
      double d_sum = 0;
      for (int a = 0; a < count; ++a) {
        const int k = available[a];
        d_sum += o.d[k];
        // Sums the probability of each nest over all its available members, chosen or not, since
        // the denominator of P responds to the coefficient through the nest as a whole.
        if (t.nest[k] > 0) nest_probability[t.nest[k] - 1] += o.p[k];
      }
      for (int a = 0; a < count; ++a) {
        const int k = available[a];
        const int m = t.nest[k];
        // Only a chosen member adds a term of its own. Skipping zero choice values also keeps 0
        // from multiplying an infinite log_within.
        if (m == 0 || o.d[k] == 0) continue;
        const double lambda = t.nest_lambda[m - 1];
        nest_choice[m - 1] += o.d[k] * (-o.log_within[k] / lambda + (1 - 1 / lambda) * o.entropy[m - 1]);
      }
      for (int m = 0; m < t.n_nests; ++m) {
        const int index = t.nest_lambda_index[m];
        if (index == 0) continue;
        extra[index - 1] += o.w * (nest_choice[m] - d_sum * nest_probability[m] * o.entropy[m]);
      }
      break;
    }
    case Variant::kLogit:
    case Variant::kMixedLogit:
      break;
  }
}

double UtilitySlope(Variant variant, const ExtraParameterTables& tables, const ObservationArrays& obs, int i) {
  switch (variant) {
    case Variant::kLinIptLogit:
      return obs.y[i] * obs.e[i] / obs.g[i];  // Q(i)
    case Variant::kBtIptLogit:
      // Where phi is held as 0 and N equals G, the factor G^-1 cancels N and the slope is E, so no
      // separate limiting branch is needed.
      return obs.n[i] * std::pow(obs.g[i], tables.phi[i] - 1.0) * obs.e[i];  // N(i) R(i)
    case Variant::kNestedLogit:
      return obs.n[i] / NestCoefficient(tables, i);
    default:
      return obs.e[i];
  }
}

// Expects slope from UtilitySlope at the same point. A first pass forms each alternative's own
// effect, because the dogits need the effects of all available alternatives before any row entry
// is final.
void UtilityJacobianRow(Variant variant, int ndv, const ExtraParameterTables& tables, const AltFlags& available,
                        const ObservationArrays& obs, const AltValues& slope, const AltValues& u, double* row) {
  AltValues base{};
  double total = 0;
  for (int m = 0; m < ndv; ++m) {
    if (!available[m]) continue;
    base[m] = slope[m] * u[m];
    total += base[m];
  }
  if (variant == Variant::kNestedLogit) {
    // dN(i) = N(i) [u(i)/l + (l - 1)/l sum over i's nest of within(j) u(j)]
    AltValues nest_change{};
    for (int j = 0; j < ndv; ++j) {
      if (available[j] && tables.nest[j] > 0) nest_change[tables.nest[j] - 1] += obs.within[j] * u[j];
    }
    for (int i = 0; i < ndv; ++i) {
      if (!available[i]) continue;
      const int m = tables.nest[i];
      double dn = base[i];
      if (m > 0) {
        const double lambda = tables.nest_lambda[m - 1];
        // Adds the part of the change that comes through S_m. If every utility of a nest rises by
        // 1, the own term is N/l and this one N (l - 1)/l, which together give N, as exp(V)
        // scaling requires.
        dn += obs.n[i] * (lambda - 1) / lambda * nest_change[m - 1];
      }
      row[i] = dn;
    }
    return;
  }
  for (int i = 0; i < ndv; ++i) {
    if (!available[i]) continue;
    double dn = base[i];
    if (variant == Variant::kStandardDogit) {
      dn += tables.theta[i] * total;
    } else if (variant == Variant::kGeneralizedDogit) {
      for (int m = 0; m < ndv; ++m) {
        if (available[m]) dn += tables.theta_pair[i][m] * base[m];
      }
    }
    row[i] = dn;
  }
}

// The first index of jacobian is the parameter, with the niv utility parameters ahead of the extra
// ones, and the second is the alternative. Entries are added to, so the caller has to clear them
// beforehand.
void AddExtraParameterJacobian(Variant variant, int ndv, int niv, const ExtraParameterTables& tables,
                               const AltFlags& available, const ObservationArrays& obs, const AltValues& slope,
                               std::span<std::array<double, kMaxAlternatives>> jacobian) {
  const ExtraParameterTables& t = tables;
  switch (variant) {
    case Variant::kLogit:
    case Variant::kMixedLogit:
      break;
    case Variant::kNestedLogit:
      // d ln N(i)/dl_m = -ln within(i)/l + (1 - 1/l) H_m for i in nest m
      for (int i = 0; i < ndv; ++i) {
        const int m = t.nest[i];
        if (!available[i] || m == 0 || t.nest_lambda_index[m - 1] == 0) continue;
        const double lambda = t.nest_lambda[m - 1];
        // Differentiates N and not P, so the term in the nest probability seen in the gradient is
        // absent, and alternatives outside the nest get nothing.
        jacobian[niv + t.nest_lambda_index[m - 1] - 1][i] +=
            obs.n[i] * (-obs.log_within[i] / lambda + (1 - 1 / lambda) * obs.entropy[m - 1]);
      }
      break;
    case Variant::kStandardDogit:
      for (int i = 0; i < ndv; ++i) {
        if (available[i] && t.theta_index[i] > 0) jacobian[niv + t.theta_index[i] - 1][i] += obs.t;
      }
      break;
    case Variant::kGeneralizedDogit:
      for (int i = 0; i < ndv; ++i) {
        if (!available[i]) continue;
        for (int m = 0; m < ndv; ++m) {
          const int index = t.theta_pair_index[i][m];
          if (index > 0 && available[m]) jacobian[niv + index - 1][i] += obs.e[m];
        }
      }
      break;
    case Variant::kLinIptLogit:
    case Variant::kBtIptLogit: {
      const bool lin = variant == Variant::kLinIptLogit;
      for (int i = 0; i < ndv; ++i) {
        if (!available[i]) continue;
        const double phi = t.phi[i];
        const double g = obs.g[i];
        const double n = obs.n[i];
        if (t.phi_index[i] > 0) {
          double dphi = 0;
          // Written as "phi above the tolerance takes the power form": a phi that is
          // not a number takes the limit here.
          if (lin) {
            // For LIN-IPT the slope is Y E / G, the same quantity the phi derivative needs, so it
            // is reused and not recomputed.
            const double q = slope[i];
            const double y = obs.y[i];
            // N = (1 + phi E)^(1/phi) - mu: dN/dphi = (Q - Y ln Y) / phi, limit -Q E / 2.
            dphi = phi > kExtraParameterTolerance ? (q - y * std::log(y)) / phi : -q * obs.e[i] / 2.0;
          } else {
            // N = exp((G^phi - 1) / phi): dN/dphi = N (G^phi ln G - (G^phi - 1) / phi) / phi, limit N (ln G)^2 / 2.
            const double lg = std::log(g);
            if (std::fabs(phi) > kExtraParameterTolerance) {
              const double gp = std::pow(g, phi);
              dphi = n * (gp * lg - (gp - 1.0) / phi) / phi;
            } else {
              dphi = n * lg * lg / 2.0;
            }
          }
          jacobian[niv + t.phi_index[i] - 1][i] += dphi;
        }
        if (t.mu_index[i] > 0) {
          const double dmu = lin ? -1.0 : std::pow(g, phi - 1.0) * n;
          // The mu entries come after niv utility and n_phi phi parameters: niv = 5, n_phi = 2 and
          // mu_index = 1 give position 7.
          jacobian[niv + t.n_phi + t.mu_index[i] - 1][i] += dmu;
        }
      }
      break;
    }
  }
}

// Applies no bound and cannot fail, so E must already suit the variant. An alternative not taken
// gets out.n = 0 in the nested branch, while the other variants leave its out.n as it was.
void UnboundedNumerators(Variant variant, int ndv, const ExtraParameterTables& tables, const AltValues& e,
                         const AltFlags& take, NumeratorPoint& out) {
  const ExtraParameterTables& t = tables;
  if (variant == Variant::kNestedLogit) {
    AltValues v{};
    AltValues log_within{};
    AltValues log_n{};
    AltValues log_sum{};
    AltValues entropy{};
    for (int i = 0; i < ndv; ++i) {
      out.factor[i] = 1.0;
      out.e[i] = e[i];
      out.n[i] = 0;
      // NestedNumerators starts from utilities, so they are recovered as ln E. E is kept in out.e
      // because NumeratorChanges needs it to turn dE back into dV.
      if (take[i]) v[i] = std::log(e[i]);
    }
    out.s = NestedNumerators(ndv, t, v.data(), take,
                             {out.n.data(), out.within.data(), log_within.data(), log_n.data(), log_sum.data(),
                              entropy.data()});
    return;
  }
  double total_e = 0;
  for (int m = 0; m < ndv; ++m) {
    if (take[m]) total_e += e[m];
  }
  out.s = 0;
  for (int i = 0; i < ndv; ++i) {
    out.factor[i] = 1.0;
    if (!take[i]) continue;
    double n = e[i];
    switch (variant) {
      case Variant::kLogit:
      case Variant::kMixedLogit:
        break;
      case Variant::kStandardDogit:
        n = e[i] + t.theta[i] * total_e;
        break;
      case Variant::kGeneralizedDogit:
        for (int m = 0; m < ndv; ++m) {
          if (take[m]) n += t.theta_pair[i][m] * e[m];
        }
        break;
      case Variant::kLinIptLogit: {
        double g = 1.0;
        double y = 0;
        if (LinIptDerivativeAtLimit(t.phi[i])) {
          y = std::exp(e[i]);
        } else {
          g = 1.0 + t.phi[i] * e[i];
          y = std::pow(g, 1.0 / t.phi[i]);
        }
        n = y - t.mu[i];
        // The derivative of (1 + phi E)^(1/phi) with respect to E is Y / G: with phi = 0.5 and E =
        // 2 it is 4 / 2 = 2. At the limit G stays 1 and the factor is exp(E). mu drops out.
        out.factor[i] = y / g;
        break;
      }
      case Variant::kBtIptLogit: {
        const double g = e[i] + t.mu[i];
        n = BtIptDerivativeAtLimit(t.phi[i]) ? g : std::exp((std::pow(g, t.phi[i]) - 1.0) / t.phi[i]);
        // G^(phi - 1) * N in this form for every phi: at phi = 0 it is N / G = 1.
        out.factor[i] = std::pow(g, t.phi[i] - 1.0) * n;
        break;
      }
      case Variant::kNestedLogit:
        break;
    }
    out.n[i] = n;
    out.s += n;
  }
}

// Gives the first-order change at a point built by UnboundedNumerators, which must have used the
// same variant, tables and take flags. For the logit and dogit variants N is linear in E, so the
// result holds for changes of any size.
void NumeratorChanges(Variant variant, int ndv, const ExtraParameterTables& tables, const NumeratorPoint& point,
                      const AltValues& de, const AltFlags& take, AltValues& dn) {
  const ExtraParameterTables& t = tables;
  if (variant == Variant::kNestedLogit) {
    // dV = dE/E; dN(i) = N(i) [dV(i)/l + (l - 1)/l sum over i's nest of within(j) dV(j)]
    AltValues dv{};
    AltValues nest_change{};
    for (int j = 0; j < ndv; ++j) {
      // Alternatives that do not move keep dv = 0, and skipping them avoids 0/0 where E is 0.
      if (!take[j] || de[j] == 0) continue;
      dv[j] = de[j] / point.e[j];
      if (t.nest[j] > 0) nest_change[t.nest[j] - 1] += point.within[j] * dv[j];
    }
    for (int i = 0; i < ndv; ++i) {
      dn[i] = 0;
      if (!take[i]) continue;
      const int m = t.nest[i];
      if (m == 0) {
        // Outside a nest N is E itself, so dE carries over without the detour through dV.
        dn[i] = de[i];
        continue;
      }
      const double lambda = t.nest_lambda[m - 1];
      dn[i] = point.n[i] * (dv[i] / lambda + (lambda - 1) / lambda * nest_change[m - 1]);
    }
    return;
  }
  double total_de = 0;
  // The total change is summed once up front, since STANDARD DOGIT passes the same amount to every
  // numerator, scaled by its theta.
  for (int m = 0; m < ndv; ++m) {
    if (take[m]) total_de += de[m];
  }
  for (int i = 0; i < ndv; ++i) {
    if (!take[i]) {
      dn[i] = 0;
      continue;
    }
    switch (variant) {
      case Variant::kLogit:
      case Variant::kMixedLogit:
        dn[i] = de[i];
        break;
      case Variant::kStandardDogit:
        dn[i] = de[i] + t.theta[i] * total_de;
        break;
      case Variant::kGeneralizedDogit: {
        double sum = de[i];
        for (int m = 0; m < ndv; ++m) {
          if (take[m]) sum += t.theta_pair[i][m] * de[m];
        }
        dn[i] = sum;
        break;
      }
      case Variant::kLinIptLogit:
      case Variant::kBtIptLogit:
        dn[i] = point.factor[i] * de[i];
        break;
      case Variant::kNestedLogit:
        break;
    }
  }
}

}  // namespace choicefit
