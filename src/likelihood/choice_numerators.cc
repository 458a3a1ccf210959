/*
 * Computes the numerator of each available alternative (d >= 0) by the variant's formula, and
 * their sum. The IPT variants test the domain as they go and stop at the first alternative that
 * fails. After such a refusal obs.s is not updated, while array entries and limiting-phi writes
 * already made stay in place.
 */
#include "likelihood/choice_numerators.h"

#include <cmath>

#include "common/exact_constants.h"

namespace choicefit {
namespace {

// Returns false in every case, so that a failed test can record its details and leave the caller
// in one statement.
bool Refuse(UnallowedPoint* refusal, UnallowedTest test, int k, double value) {
  if (refusal != nullptr) {
    refusal->test = test;
    refusal->alternative = k;
    refusal->value = value;
  }
  return false;
}

}  // namespace

bool ChoiceNumerators(Variant variant, int ndv, int niv, ExtraParameterTables& tables, std::span<double> x,
                      ObservationArrays& obs, UnallowedPoint* refusal) {
  double s = 0;
  switch (variant) {
    case Variant::kLogit:
      for (int k = 0; k < ndv; ++k) {
        if (obs.d[k] < 0) continue;
        obs.n[k] = obs.e[k];
        s += obs.n[k];
      }
      break;

    case Variant::kStandardDogit: {
      double t = 0;
      for (int k = 0; k < ndv; ++k) {
        if (obs.d[k] >= 0) t += obs.e[k];
      }
      obs.t = t;
      for (int k = 0; k < ndv; ++k) {
        if (obs.d[k] < 0) continue;
        // Needs the complete t, hence the separate loop before it. With E = 1, 3 and theta = 0.5,
        // 0: t = 4, both numerators are 3 and s = 6.
        obs.n[k] = obs.e[k] + tables.theta[k] * t;
        s += obs.n[k];
      }
      break;
    }

    case Variant::kGeneralizedDogit:
      for (int k = 0; k < ndv; ++k) {
        if (obs.d[k] < 0) continue;
        double n = obs.e[k];
        for (int m = 0; m < ndv; ++m) {
          // The sum includes m == k, so a nonzero diagonal entry adds to the alternative's own E.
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
        // The comparison is signed, unlike the BT-IPT one below: a negative phi would take the
        // limiting branch too.
        if (phi > kExtraParameterTolerance) {
          obs.g[k] = 1 + phi * obs.e[k];
          obs.y[k] = std::pow(obs.g[k], 1 / phi);
        } else {
          // Limiting case phi -> 0: (1 + phi E)^(1/phi) -> exp(E).
          if (tables.phi_index[k] > 0) {
            x[niv + tables.phi_index[k] - 1] = 0;
            tables.phi[k] = 0;
          }
          // Tested before the exponential is taken, because E itself is the exponent in this
          // limit.
          if (obs.e[k] > kUtilityCeiling) {
            return Refuse(refusal, UnallowedTest::kLimitingExponentialAboveCeiling, k, obs.e[k]);
          }
          obs.g[k] = 1;
          obs.y[k] = std::exp(obs.e[k]);
        }
        obs.n[k] = obs.y[k] - tables.mu[k];
        // Written as a negation so that NaN is refused as well.
        if (!(obs.n[k] > 0)) return Refuse(refusal, UnallowedTest::kNumeratorNotPositive, k, obs.n[k]);
        s += obs.n[k];
      }
      break;

    case Variant::kBtIptLogit:
      for (int k = 0; k < ndv; ++k) {
        if (obs.d[k] < 0) continue;
        obs.g[k] = obs.e[k] + tables.mu[k];
        if (!(obs.g[k] > 0)) return Refuse(refusal, UnallowedTest::kShiftedUtilityNotPositive, k, obs.g[k]);
        const double phi = tables.phi[k];
        // Reset for each available alternative, since obs may still hold the flag of an earlier
        // observation.
        obs.exponent_floored[k] = false;
        if (std::fabs(phi) >= kExtraParameterTolerance) {
          obs.q[k] = std::pow(obs.g[k], phi);
          // For G = 4 and phi = 0.5: q = 2, b = (2 - 1) / 0.5 = 2 and the numerator is exp(2).
          double b = (obs.q[k] - 1) / phi;
          if (b > kUtilityCeiling) return Refuse(refusal, UnallowedTest::kExponentAboveCeiling, k, b);
          // Too low an exponent is raised to the floor, not refused; the flag records that b no
          // longer follows phi and G.
          if (b < kUtilityFloor) {
            b = kUtilityFloor;
            obs.exponent_floored[k] = true;
          }
          obs.n[k] = std::exp(b);
        } else {
          // Limiting case phi -> 0: exp((G^phi - 1)/phi) -> G.
          if (tables.phi_index[k] > 0) {
            x[niv + tables.phi_index[k] - 1] = 0;
            tables.phi[k] = 0;
          }
          obs.q[k] = 1;
          obs.n[k] = obs.g[k];
        }
        s += obs.n[k];
      }
      break;
  }
  obs.s = s;
  return true;
}

}  // namespace choicefit
