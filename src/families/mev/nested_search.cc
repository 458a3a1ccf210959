#include "families/mev/nested_search.h"

#include <cfloat>
#include <cmath>

namespace choicefit {

// The search path of a nested generating function: the nests walked through their
// members (listed once per entry, with 1/l, (l - 1)/l and 1 - 1/l taken once), the
// members' exponentials of all nests in one run without a branch on the largest
// member, each nest's sum, logarithm and power in one loop, ln N(i) only where a
// probability underflows, the entropies only when a coefficient is free, and d/l as
// d (1/l) in observations whose choice values are all 0 or 1. Every operation on every
// value and the order of every sum are those of NestedGenerator::Numerators,
// AddChoiceProbabilities, ChoiceLogSlopes and AddOwnGradient, so the bits are the
// general path's; nothing of the final entry's working arrays is written.
bool NestedSearchLikelihood(const ExtraParameterTables& t, const NestLayout& nests, const SearchObservation& in,
                            double& log_likelihood, AltValues& alpha, double* own) {
  const ObservationArrays& o = in.obs;
  const double* d = o.d.data();
  const double* v = o.v.data();
  const double w = o.w;
  const double d_sum = in.d_sum;
  const int* list = in.available;
  const int count = in.count;
  unsigned available = 0;
  bool other_choices = false;  // a choice value other than 0 and 1
  for (int a = 0; a < count; ++a) {
    const int k = list[a];
    available |= 1u << k;
    other_choices |= d[k] != 0 && d[k] != 1;
  }
  const bool extra_gradient = in.gradient && nests.any_free;
  AltValues within;      // exp(V(i)/l) / S_m
  AltValues log_within;  // its logarithm
  AltValues n;           // N(i)
  AltValues log_sum;     // ln S_m per nest
  AltValues entropy;     // H_m per nest, with a free coefficient
  // First the largest V/l of each nest, then the members' exponentials of all nests,
  // then each nest's sum, logarithm and power.
  const int nest_count = nests.n_nests;
  AltValues top;
  std::array<int, kMaxAlternatives> top_member;  // one member whose V/l is the largest, or -1
  for (int m = 0; m < nest_count; ++m) {
    const int* members = nests.members[m].data();
    const double inverse_lambda = nests.inverse_lambda[m];
    double largest = -HUGE_VAL;
    int at = -1;
    for (int j = 0; j < nests.member_count[m]; ++j) {
      const int i = members[j];
      if ((available >> i & 1u) == 0) continue;
      const double scaled = v[i] * inverse_lambda;
      log_within[i] = scaled;
      const bool above = largest < scaled;  // std::max(largest, scaled)
      largest = above ? scaled : largest;
      at = above ? i : at;
    }
    top[m] = largest;
    top_member[m] = std::isfinite(largest) ? at : -1;
  }
  // S_m = exp(top) sum_j exp(V(j)/l - top): every term at most 1, the largest exp(0) = 1,
  // which is not computed. The exponentials of all nests are taken in one run, without a
  // branch on which member is the largest.
  std::array<double, kMaxAlternatives> scaled_exp;
  int exp_count = 0;
  for (int m = 0; m < nest_count; ++m) {
    const int* members = nests.members[m].data();
    for (int j = 0; j < nests.member_count[m]; ++j) {
      const int i = members[j];
      if ((available >> i & 1u) == 0) continue;
      const double z = log_within[i] - top[m];
      log_within[i] = z;
      scaled_exp[exp_count] = z;
      exp_count += i != top_member[m] ? 1 : 0;
    }
  }
  for (int c = 0; c < exp_count; ++c) scaled_exp[c] = std::exp(scaled_exp[c]);
  if (nests.loose != 0) {
    for (int a = 0; a < count; ++a) {
      const int i = list[a];
      if (nests.loose >> i & 1u) {
        within[i] = 1;
        log_within[i] = 0;
        n[i] = std::exp(v[i]);
      }
    }
  }
  exp_count = 0;
  for (int m = 0; m < nest_count; ++m) {
    const int* members = nests.members[m].data();
    const int member_count = nests.member_count[m];
    double sum = 0;
    for (int j = 0; j < member_count; ++j) {
      const int i = members[j];
      if ((available >> i & 1u) == 0) continue;
      const bool largest = i == top_member[m];
      within[i] = largest ? 1.0 : scaled_exp[exp_count];
      exp_count += largest ? 0 : 1;
      sum += within[i];
    }
    double log_scaled = 0;
    double inverse_sum = 0;
    double power = 0;  // S_m^l = exp(l ln S_m)
    const double lambda = nests.lambda[m];
    if (!(sum > 0)) {
      log_sum[m] = -HUGE_VAL;
    } else {
      log_scaled = std::log(sum);
      inverse_sum = 1.0 / sum;
      log_sum[m] = top[m] + log_scaled;
      power = std::exp(lambda * log_sum[m]);
    }
    double h = 0;
    for (int j = 0; j < member_count; ++j) {
      const int i = members[j];
      if ((available >> i & 1u) == 0) continue;
      log_within[i] -= log_scaled;
      within[i] *= inverse_sum;
      n[i] = lambda == 1.0 ? std::exp(v[i]) : within[i] * power;
      if (extra_gradient && within[i] > 0) h -= within[i] * log_within[i];
    }
    entropy[m] = h;
  }
  double s = 0;
  for (int a = 0; a < count; ++a) s += n[list[a]];

  // ln N(i) is needed only where N(i)/S underflows: ln within(i) + l ln S_m, or V(i)
  // alone and at l = 1.
  AltValues p;
  AltValues nest_choice{};  // D_m, the choices of nest m
  for (int a = 0; a < count; ++a) {
    const int i = list[a];
    const int m = t.nest[i];
    p[i] = n[i] / s;
    if (m > 0) nest_choice[m - 1] += d[i];
    const double wd = w * d[i];
    if (wd == 0) continue;
    if (p[i] >= DBL_MIN) {
      log_likelihood += wd * std::log(p[i]);
      continue;
    }
    const double log_n =
        m == 0 || nests.lambda[m - 1] == 1.0 ? v[i] : log_within[i] + nests.lambda[m - 1] * log_sum[m - 1];
    log_likelihood += wd * (log_n - std::log(s));
  }
  if (!in.gradient) return true;

  // dLL/dV(i) = w (d(i)/l + (l - 1)/l within(i) D_m - D P(i)), and for a free coefficient
  // dLL/dl_m = w [sum over i in m of d(i) (-ln within(i)/l + (1 - 1/l) H_m) - D Q_m H_m],
  // Q_m the nest's probability.
  AltValues nest_probability{};
  AltValues chosen_terms{};
  for (int a = 0; a < count; ++a) {
    const int i = list[a];
    const int m = t.nest[i];
    if (m == 0) {
      alpha[i] = w * (d[i] - d_sum * p[i]);
      continue;
    }
    // d/l: a choice value of 0 or 1 times 1/l is that quotient to the bit.
    const double choice_term = !other_choices ? d[i] * nests.inverse_lambda[m - 1] : d[i] / nests.lambda[m - 1];
    alpha[i] = w * (choice_term + nests.within_factor[m - 1] * within[i] * nest_choice[m - 1] - d_sum * p[i]);
    if (extra_gradient) {
      nest_probability[m - 1] += p[i];
      if (d[i] != 0) {
        chosen_terms[m - 1] +=
            d[i] * (-log_within[i] / nests.lambda[m - 1] + nests.entropy_factor[m - 1] * entropy[m - 1]);
      }
    }
  }
  if (!extra_gradient) return true;
  for (int m = 0; m < nests.n_nests; ++m) {
    const int index = nests.free_index[m];
    if (index == 0) continue;
    own[index - 1] += w * (chosen_terms[m] - d_sum * nest_probability[m] * entropy[m]);
  }
  return true;
}

}  // namespace choicefit
