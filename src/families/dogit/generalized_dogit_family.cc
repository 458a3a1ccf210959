/*
 * Lets each available alternative's numerator draw on every available E(m) through a full matrix
 * of pair weights, and supplies the matching derivatives. Numerators writes obs.n and obs.s from
 * obs.e, and the gradient methods then turn derivatives by N(k) into derivatives by utility and by
 * theta. The Jacobian methods give the same derivatives per alternative, while the last two
 * methods work from a given E and flags instead of an observation. A negative obs.d marks an
 * unavailable alternative, which must stay out of both the rows and the inner sums.
 */
#include "families/dogit/generalized_dogit_family.h"

#include "families/numerator_shares.h"

namespace choicefit {

// The inner sum includes m = k, so a diagonal theta counts too. With E = (2, 1) and theta(0, 1) =
// 0.5 as the one nonzero weight, N = (2.5, 1) and S = 3.5. Entries of unavailable alternatives are
// left as they were.
bool GeneralizedDogitFamily::Numerators(int ndv, const ExtraParameterTables& tables, ObservationArrays& obs,
                                        UnallowedPoint*) const {
  double s = 0;
  for (int k = 0; k < ndv; ++k) {
    if (obs.d[k] < 0) continue;
    double n = obs.e[k];
    for (int m = 0; m < ndv; ++m) {
      if (obs.d[m] >= 0) n += tables.theta_pair[k][m] * obs.e[m];
    }
    obs.n[k] = n;
    s += n;
  }
  obs.s = s;
  return true;
}

void GeneralizedDogitFamily::UtilityGradientWeights(const ExtraParameterTables& tables, const ObservationArrays& obs,
                                                    const int* available, int count, double d_sum, AltValues& gamma,
                                                    AltValues& alpha) const {
  NumeratorShareWeights(obs, available, count, d_sum, gamma);
  // dN(k) = E(k) u(k) + sum_m theta(k, m) E(m) u(m)
  for (int a = 0; a < count; ++a) {
    const int m = available[a];
    double tied = 0;
    // This sums down column m, not along row m, because E(m) enters the numerator of every k
    // through theta(k, m). All of gamma must therefore be filled first. With gamma = (0.2, -0.5)
    // and the numbers above, alpha(1) = 1 * (-0.5 + 0.5 * 0.2) = -0.4.
    for (int b = 0; b < count; ++b) tied += tables.theta_pair[available[b]][m] * gamma[available[b]];
    alpha[m] = obs.e[m] * (gamma[m] + tied);
  }
}

void GeneralizedDogitFamily::AddOwnGradient(const ExtraParameterTables& tables, const ObservationArrays& obs,
                                            const int* available, int count, const AltValues& gamma,
                                            double* own) const {
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    for (int b = 0; b < count; ++b) {
      const int m = available[b];
      const int index = tables.theta_pair_index[k][m];
      // Indices count from 1, and anything below 1 means the pair has no parameter to estimate.
      // Adding lets pairs with the same index share one parameter.
      if (index > 0) own[index - 1] += gamma[k] * obs.e[m];  // dN(k)/dtheta(k, m) = E(m)
    }
  }
}

void GeneralizedDogitFamily::UtilityJacobianRow(int ndv, const ExtraParameterTables& tables,
                                                const AltFlags& available, const ObservationArrays&,
                                                const AltValues& slope, const AltValues& u, double* row) const {
  AltValues base{};
  for (int m = 0; m < ndv; ++m) {
    if (available[m]) base[m] = slope[m] * u[m];
  }
  for (int i = 0; i < ndv; ++i) {
    if (!available[i]) continue;
    double dn = base[i];
    for (int m = 0; m < ndv; ++m) {
      if (available[m]) dn += tables.theta_pair[i][m] * base[m];
    }
    // Plain assignment: entries of unavailable alternatives keep what the caller put there.
    row[i] = dn;
  }
}

void GeneralizedDogitFamily::AddOwnJacobian(int ndv, int niv, const ExtraParameterTables& tables,
                                            const AltFlags& available, const ObservationArrays& obs,
                                            const AltValues&,
                                            std::span<std::array<double, kMaxAlternatives>> jacobian) const {
  for (int i = 0; i < ndv; ++i) {
    if (!available[i]) continue;
    for (int m = 0; m < ndv; ++m) {
      const int index = tables.theta_pair_index[i][m];
      // The first index is the parameter, placed after the niv utility coefficients, and the
      // second is the alternative.
      if (index > 0 && available[m]) jacobian[niv + index - 1][i] += obs.e[m];
    }
  }
}

void GeneralizedDogitFamily::UnboundedNumerators(int ndv, const ExtraParameterTables& tables, const AltValues& e,
                                                 const AltFlags& take, NumeratorPoint& out) const {
  out.s = 0;
  for (int i = 0; i < ndv; ++i) {
    out.factor[i] = 1.0;
    if (!take[i]) continue;
    double n = e[i];
    for (int m = 0; m < ndv; ++m) {
      if (take[m]) n += tables.theta_pair[i][m] * e[m];
    }
    out.n[i] = n;
    out.s += n;
  }
}

void GeneralizedDogitFamily::NumeratorChanges(int ndv, const ExtraParameterTables& tables, const NumeratorPoint&,
                                              const AltValues& de, const AltFlags& take, AltValues& dn) const {
  // N is linear in E, so the numerator formula applied to de gives the exact change and the point
  // is not needed.
  for (int i = 0; i < ndv; ++i) {
    if (!take[i]) {
      dn[i] = 0;
      continue;
    }
    double sum = de[i];
    for (int m = 0; m < ndv; ++m) {
      if (take[m]) sum += tables.theta_pair[i][m] * de[m];
    }
    dn[i] = sum;
  }
}

}  // namespace choicefit
