/*
 * Nested logit arithmetic for one observation. Numerators turns utilities into N, the within-nest
 * shares, their logarithms and the nest entropies; the slope, gradient and Jacobian methods read
 * those arrays and do not recompute them, so it has to run first with the same tables. The
 * gradient also reads obs.p. UnboundedNumerators goes through the same routine from E, and its
 * point then feeds NumeratorChanges. The search pair works apart from this: PrepareSearch stores a
 * layout in the entry and SearchLikelihood reads it back.
 */
#include "families/mev/nested_generator.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

#include "families/mev/nest_layout.h"
#include "families/mev/nested_search.h"

namespace choicefit {

bool NestedGenerator::InRegion(std::span<const double> x, int niv, const ExtraParameterTables& tables,
                               UnallowedPoint& refusal) {
  for (int p = niv; p < niv + tables.n_nest_lambda; ++p) {
    // Negated so that a NaN, which fails every comparison, is refused along with zero and negative
    // values.
    if (!(x[p] > 0)) {
      refusal.test = UnallowedTest::kNestCoefficientNotPositive;
      refusal.parameter = p;
      refusal.value = x[p];
      return false;
    }
  }
  return true;
}

double NestedGenerator::Numerators(int ndv, const ExtraParameterTables& t, const double* v, const AltFlags& take,
                                   const NestedOutputs& out) {
  const int nests = t.n_nests;
  AltValues inverse_lambda{};
  AltValues top;
  for (int m = 0; m < nests; ++m) {
    inverse_lambda[m] = 1.0 / t.nest_lambda[m];
    // A nest without an available member keeps this value and is skipped once its sum proves to be
    // 0.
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
    // With l = 0.05 and utilities 40 and 39, V/l is 800 and 780, and exp(800) would overflow;
    // after subtracting the top the exponents are 0 and -20.
    const double z = v[i] * inverse_lambda[m - 1] - top[m - 1];
    out.log_within[i] = z;
    out.within[i] = z == 0 ? 1.0 : std::exp(z);  // the largest member of its nest: exp(0)
    sum[m - 1] += out.within[i];
  }
  AltValues log_scaled{};
  AltValues inverse_sum{};
  AltValues power{};  // S_m^l = exp(l ln S_m), one exponential per nest
  for (int m = 0; m < nests; ++m) {
    out.entropy[m] = 0;
    // The logarithm and reciprocal of an empty nest's sum are not taken; no taken alternative
    // reads its zero power.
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
      out.within[i] = 1;
      out.log_within[i] = 0;
      out.log_n[i] = v[i];
      out.n[i] = std::exp(v[i]);
      s += out.n[i];
      continue;
    }
    const double lambda = t.nest_lambda[m - 1];
    // The top is in both the member's term and the nest's sum, so it cancels: subtracting the
    // logarithm of the scaled sum is enough to give ln within.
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
    // A share that underflowed to 0 adds nothing; the test also avoids 0 times minus infinity,
    // which is NaN.
    if (out.within[i] > 0) out.entropy[m - 1] -= out.within[i] * out.log_within[i];
    s += out.n[i];
  }
  return s;
}

void NestedGenerator::ChoiceLogSlopes(const ExtraParameterTables& t, const ObservationArrays& o, const int* available,
                                      int count, AltValues& c) {
  AltValues nest_choice{};
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    // The nest totals must be complete before the second loop, because each member's slope depends
    // on the choices of its whole nest.
    if (t.nest[k] > 0) nest_choice[t.nest[k] - 1] += o.d[k];
  }
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    const int m = t.nest[k];
    if (m == 0) {
      c[k] = o.d[k];
      continue;
    }
    const double lambda = t.nest_lambda[m - 1];
    // With l = 0.5, shares 0.6 and 0.4 and only the first chosen (d = 1), the slopes are 2 - 0.6 =
    // 1.4 and 0 - 0.4 = -0.4. They add up to the nest's choice total, 1.
    c[k] = o.d[k] / lambda + (lambda - 1) / lambda * o.within[k] * nest_choice[m - 1];
  }
}

void NestedGenerator::AddOwnGradient(const ExtraParameterTables& t, const ObservationArrays& o, const int* available,
                                     int count, double* own) {
  // ln P(i) = V(i)/l + (l - 1) ln S_m - ln sum_k N(k), i in nest m:
  // d/dl_m = -ln within(i)/l + (1 - 1/l) H_m - Q_m H_m, and -Q_m H_m for i outside m.
  AltValues nest_choice{};
  AltValues nest_probability{};
  double d_sum = 0;
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    d_sum += o.d[k];
    if (t.nest[k] > 0) nest_probability[t.nest[k] - 1] += o.p[k];
  }
  for (int a = 0; a < count; ++a) {
    const int k = available[a];
    const int m = t.nest[k];
    // Skipping d = 0 changes no sum and keeps an infinite log_within from turning 0 into NaN.
    if (m == 0 || o.d[k] == 0) continue;
    const double lambda = t.nest_lambda[m - 1];
    nest_choice[m - 1] += o.d[k] * (-o.log_within[k] / lambda + (1 - 1 / lambda) * o.entropy[m - 1]);
  }
  for (int m = 0; m < t.n_nests; ++m) {
    const int index = t.nest_lambda_index[m];
    if (index == 0) continue;
    // Two equal members with l = 0.5 have H = 0.693. If one is chosen, its term is 1.386 - 0.693 =
    // 0.693; with nest probability 0.8 and w = 1, own gains 0.693 - 0.554 = 0.139.
    own[index - 1] += o.w * (nest_choice[m] - d_sum * nest_probability[m] * o.entropy[m]);
  }
}

void NestedGenerator::NumeratorRow(int ndv, const ExtraParameterTables& t, const AltFlags& available,
                                   const double* n, const double* within, const AltValues& base, const AltValues& u,
                                   double* row) {
  AltValues nest_change{};
  for (int j = 0; j < ndv; ++j) {
    // Share-weighted mean of the utility moves in the nest, gathered first since it reaches every
    // available member, even one whose own u is 0.
    if (available[j] && t.nest[j] > 0) nest_change[t.nest[j] - 1] += within[j] * u[j];
  }
  for (int i = 0; i < ndv; ++i) {
    // The row entry of an unavailable alternative is left as the caller had it.
    if (!available[i]) continue;
    const int m = t.nest[i];
    double dn = base[i];
    if (m > 0) {
      const double lambda = t.nest_lambda[m - 1];
      dn += n[i] * (lambda - 1) / lambda * nest_change[m - 1];
    }
    row[i] = dn;
  }
}

void NestedGenerator::AddOwnJacobian(int ndv, int niv, const ExtraParameterTables& t, const AltFlags& available,
                                     const ObservationArrays& obs,
                                     std::span<std::array<double, kMaxAlternatives>> jacobian) {
  for (int i = 0; i < ndv; ++i) {
    const int m = t.nest[i];
    if (!available[i] || m == 0 || t.nest_lambda_index[m - 1] == 0) continue;
    const double lambda = t.nest_lambda[m - 1];
    // Rows for the free coefficients follow the niv utility parameters and the index starts at 1:
    // with niv = 4, index 1 is row 4. A coefficient moves only the numerators of its own nest.
    jacobian[niv + t.nest_lambda_index[m - 1] - 1][i] +=
        obs.n[i] * (-obs.log_within[i] / lambda + (1 - 1 / lambda) * obs.entropy[m - 1]);
  }
}

// The layout lives in the entry's raw bytes, so it must fit there, need no stricter alignment than
// a double and survive a bytewise copy. A new member of NestLayout that owns memory would break
// this.
static_assert(sizeof(NestLayout) <= SearchEntry::kBytes && alignof(NestLayout) <= alignof(double) &&
              std::is_trivially_copyable_v<NestLayout>);

void NestedGenerator::PrepareSearch(int ndv, const ExtraParameterTables& tables, SearchEntry& entry) {
  // Built in place, with no destructor call needed. The layout is a snapshot of the coefficients,
  // so it has to be prepared again when the tables change.
  NestLayout* layout = new (entry.bytes.data()) NestLayout;
  BuildNestLayout(ndv, tables, *layout);
}

bool NestedGenerator::SearchLikelihood(const ExtraParameterTables& tables, const SearchEntry& entry,
                                       const SearchObservation& in, double& log_likelihood, AltValues& alpha,
                                       double* own) {
  // Valid only for an entry that PrepareSearch has filled; launder gives access to the object
  // constructed in those bytes.
  const NestLayout& layout = *std::launder(reinterpret_cast<const NestLayout*>(entry.bytes.data()));
  return NestedSearchLikelihood(tables, layout, in, log_likelihood, alpha, own);
}

void NestedGenerator::UnboundedNumerators(int ndv, const ExtraParameterTables& t, const AltValues& e,
                                          const AltFlags& take, NumeratorPoint& out) {
  AltValues v{};
  AltValues log_within{};
  AltValues log_n{};
  AltValues log_sum{};
  AltValues entropy{};
  for (int i = 0; i < ndv; ++i) {
    out.factor[i] = 1.0;
    out.e[i] = e[i];
    // Numerators writes only the taken alternatives, so the others need their 0 from here.
    out.n[i] = 0;
    if (take[i]) v[i] = std::log(e[i]);
  }
  out.s = Numerators(ndv, t, v.data(), take,
                     {out.n.data(), out.within.data(), log_within.data(), log_n.data(), log_sum.data(),
                      entropy.data()});
}

void NestedGenerator::NumeratorChanges(int ndv, const ExtraParameterTables& t, const NumeratorPoint& point,
                                       const AltValues& de, const AltFlags& take, AltValues& dn) {
  AltValues dv{};
  AltValues nest_change{};
  for (int j = 0; j < ndv; ++j) {
    // An unchanged E leaves dv at 0 without dividing, which also avoids 0/0 where E is 0.
    if (!take[j] || de[j] == 0) continue;
    dv[j] = de[j] / point.e[j];
    if (t.nest[j] > 0) nest_change[t.nest[j] - 1] += point.within[j] * dv[j];
  }
  for (int i = 0; i < ndv; ++i) {
    dn[i] = 0;
    if (!take[i]) continue;
    const int m = t.nest[i];
    if (m == 0) {
      dn[i] = de[i];
      continue;
    }
    const double lambda = t.nest_lambda[m - 1];
    // With l = 0.5, two equal shares and dv = 0.1 on one member, that member's N changes by 0.2 -
    // 0.05 = 15 percent and the other's by -5 percent.
    dn[i] = point.n[i] * (dv[i] / lambda + (lambda - 1) / lambda * nest_change[m - 1]);
  }
}

}  // namespace choicefit
