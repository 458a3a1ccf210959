/*
 * Gives each available alternative its own E plus a share theta(k) of the total T over the
 * available alternatives. Because theta does not depend on the contributing alternative, one total
 * replaces the pairwise sums, and each method needs only single loops. Numerators must run before
 * the own-parameter derivatives, which read the T it leaves in obs.t. The same shape, own term
 * plus theta times a total, returns in the utility derivatives and in the numerator changes.
 */
#include "families/dogit/standard_dogit_family.h"

#include "families/numerator_shares.h"

namespace choicefit {

// T must be complete before the first N is formed, hence two loops. With E = (2, 1) and theta =
// (0.5, 0), T = 3, N = (3.5, 1) and S = 4.5; T includes the alternative's own E.
bool StandardDogitFamily::Numerators(int ndv, const ExtraParameterTables& tables, ObservationArrays& obs,
                                     UnallowedPoint*) const {
  double t = 0;
  for (int k = 0; k < ndv; ++k) {
    if (obs.d[k] >= 0) t += obs.e[k];
  }
  obs.t = t;
  double s = 0;
  for (int k = 0; k < ndv; ++k) {
    if (obs.d[k] < 0) continue;
    obs.n[k] = obs.e[k] + tables.theta[k] * t;
    s += obs.n[k];
  }
  obs.s = s;
  return true;
}

void StandardDogitFamily::UtilityGradientWeights(const ExtraParameterTables& tables, const ObservationArrays& obs,
                                                 const int* available, int count, double d_sum, AltValues& gamma,
                                                 AltValues& alpha) const {
  NumeratorShareWeights(obs, available, count, d_sum, gamma);
  // dN(k) = E(k) u(k) + theta(k) sum_m E(m) u(m)
  double tied = 0;
  // E(m) reaches every numerator through T, so the theta-weighted sum of gamma is the same for
  // every m and is computed once.
  for (int a = 0; a < count; ++a) tied += tables.theta[available[a]] * gamma[available[a]];
  for (int a = 0; a < count; ++a) {
    const int m = available[a];
    alpha[m] = obs.e[m] * (gamma[m] + tied);
  }
}

void StandardDogitFamily::AddOwnGradient(const ExtraParameterTables& tables, const ObservationArrays& obs,
                                         const int* available, int count, const AltValues& gamma,
                                         double* own) const {
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    // A theta_index below 1 means theta(k) is not estimated; the others count from 1 and may share
    // a slot.
    if (tables.theta_index[k] > 0) own[tables.theta_index[k] - 1] += gamma[k] * obs.t;  // dN(k)/dtheta(k) = T
  }
}

void StandardDogitFamily::UtilityJacobianRow(int ndv, const ExtraParameterTables& tables, const AltFlags& available,
                                             const ObservationArrays&, const AltValues& slope, const AltValues& u,
                                             double* row) const {
  AltValues base{};
  double total = 0;
  for (int m = 0; m < ndv; ++m) {
    if (!available[m]) continue;
    base[m] = slope[m] * u[m];
    total += base[m];
  }
  // The second loop needs the finished total, since even the first row entry depends on the last
  // alternative. Unavailable entries of row are not written.
  for (int i = 0; i < ndv; ++i) {
    if (available[i]) row[i] = base[i] + tables.theta[i] * total;
  }
}

void StandardDogitFamily::AddOwnJacobian(int ndv, int niv, const ExtraParameterTables& tables,
                                         const AltFlags& available, const ObservationArrays& obs, const AltValues&,
                                         std::span<std::array<double, kMaxAlternatives>> jacobian) const {
  for (int i = 0; i < ndv; ++i) {
    if (available[i] && tables.theta_index[i] > 0) jacobian[niv + tables.theta_index[i] - 1][i] += obs.t;
  }
}

void StandardDogitFamily::UnboundedNumerators(int ndv, const ExtraParameterTables& tables, const AltValues& e,
                                              const AltFlags& take, NumeratorPoint& out) const {
  double total_e = 0;
  for (int m = 0; m < ndv; ++m) {
    if (take[m]) total_e += e[m];
  }
  // Availability comes from take here, and s sums the taken alternatives only. The factor stays 1
  // because NumeratorChanges does not use it.
  out.s = 0;
  for (int i = 0; i < ndv; ++i) {
    out.factor[i] = 1.0;
    if (!take[i]) continue;
    out.n[i] = e[i] + tables.theta[i] * total_e;
    out.s += out.n[i];
  }
}

void StandardDogitFamily::NumeratorChanges(int ndv, const ExtraParameterTables& tables, const NumeratorPoint&,
                                           const AltValues& de, const AltFlags& take, AltValues& dn) const {
  double total_de = 0;
  for (int m = 0; m < ndv; ++m) {
    if (take[m]) total_de += de[m];
  }
  // Exact for a change of any size, as N is linear in E; alternatives not taken get 0.
  for (int i = 0; i < ndv; ++i) dn[i] = take[i] ? de[i] + tables.theta[i] * total_de : 0;
}

}  // namespace choicefit
