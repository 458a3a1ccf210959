#pragma once
// Theta, phi and mu values with their index tables into the parameter vector.
// An index 0 fixes the entry at its value; m > 0 ties it to the m-th free
// parameter of its kind (entries sharing an index share one parameter).
#include <array>

#include "model/capacities.h"

namespace choicefit {

struct ExtraParameterTables {
  int n_theta = 0;
  int n_phi = 0;
  int n_mu = 0;
  std::array<double, kMaxAlternatives> theta{};  // STANDARD DOGIT theta(i)
  std::array<int, kMaxAlternatives> theta_index{};
  std::array<std::array<double, kMaxAlternatives>, kMaxAlternatives> theta_pair{};  // GENERALIZED DOGIT theta(i, m)
  std::array<std::array<int, kMaxAlternatives>, kMaxAlternatives> theta_pair_index{};
  std::array<double, kMaxAlternatives> phi{};
  std::array<int, kMaxAlternatives> phi_index{};
  std::array<double, kMaxAlternatives> mu{};
  std::array<int, kMaxAlternatives> mu_index{};
  // NESTED LOGIT: nest[i] of alternative i (1..n_nests, 0 = in no nest) and the
  // log-sum coefficient of each nest m (index m - 1), fixed (index 0) or free.
  int n_nests = 0;        // M, the largest nest number
  int n_nest_lambda = 0;  // free nest coefficients
  std::array<int, kMaxAlternatives> nest{};
  std::array<double, kMaxAlternatives> nest_lambda{};
  std::array<int, kMaxAlternatives> nest_lambda_index{};
  // MIXED LOGIT: the distribution of each column's coefficient (MixingDistribution
  // codes, 0 = fixed) and the spread of each random one, held in column order as
  // parameters niv .. niv + n_random - 1; the draws per person, their kind, the seed
  // and the panel variable (0: every observation is a person of its own).
  int n_random = 0;
  std::array<int, kMaxColumns> distribution{};
  std::array<double, kMaxColumns> spread{};
  std::array<int, kMaxColumns> spread_index{};  // 1-based position among the spreads, 0 when fixed
  int draws = 0;
  int draw_kind = 0;  // 1 Halton, 2 modified Latin hypercube, 3 pseudo-random
  long long seed = 0;
  int panel_variable = 0;
};

// Where each kind of parameter sits in the 0-based parameter vector x:
// betas 0..niv-1, extra parameters niv..niv+nextra-1, estimated lambdas from lambda_offset.
struct ParameterLayout {
  int niv = 0;
  int nextra = 0;          // n_theta (NOPT 2, 3), n_phi + n_mu (NOPT 4, 5), n_nest_lambda (NOPT 6),
                           // n_random (NOPT 7), 0 (NOPT 1)
  int lambda_offset = 0;   // L = niv + nextra
  int free_count = 0;      // N = L + NLAM - NFL
  int conditional_count() const { return niv + nextra; }  // n_c
};

}  // namespace choicefit
