#pragma once
// Working arrays of the observation in progress, shared by the likelihood, its
// derivatives, the per-observation outputs and the predictions.
#include <array>

#include "model/capacities.h"

namespace choicefit {

struct ObservationArrays {
  std::array<double, kMaxAlternatives> d{};  // choice values; < 0 = not available
  std::array<double, kMaxAlternatives> v{};  // utilities (0 for unavailable)
  std::array<double, kMaxAlternatives> e{};  // exp(v)
  std::array<double, kMaxAlternatives> n{};  // numerators of the variant
  std::array<double, kMaxAlternatives> p{};  // probabilities (0 for unavailable)
  std::array<double, kMaxAlternatives> r{};  // residuals d - p (0 for unavailable)
  std::array<double, kMaxAlternatives> g{};  // NOPT 4: 1 + phi E (or 1); NOPT 5: E + mu
  std::array<double, kMaxAlternatives> y{};  // NOPT 4: G^(1/phi) (or exp E)
  std::array<double, kMaxAlternatives> q{};  // NOPT 5: G^phi (1 in the limiting case)
  // True when the utility was raised to the floor, so that it does not move with the parameters.
  std::array<bool, kMaxAlternatives> utility_floored{};
  // NOPT 5: true when the exponent B was raised to the floor, so that N(k) does not move.
  std::array<bool, kMaxAlternatives> exponent_floored{};
  // NOPT 6: within[k] = exp(V/lambda) / S_m, the share of alternative k in its nest m
  // (1 alone), log_n[k] = ln N(k); per nest m: log_sum[m] = ln S_m (in units of
  // V/lambda), entropy[m] = -sum of within ln within over the nest's available members.
  std::array<double, kMaxAlternatives> within{};
  std::array<double, kMaxAlternatives> log_within{};
  std::array<double, kMaxAlternatives> log_n{};
  std::array<double, kMaxAlternatives> log_sum{};
  std::array<double, kMaxAlternatives> entropy{};
  double s = 0;  // sum of the numerators of the available alternatives
  double t = 0;  // NOPT 2: sum of E over the available alternatives
  double w = 1;  // weight

  // Alternative k before an observation is computed: nothing known of it yet.
  void ClearAlternative(int k) {
    v[k] = 0;
    e[k] = 0;
    n[k] = 0;
    p[k] = 0;
    r[k] = 0;
    utility_floored[k] = false;
  }
};

}  // namespace choicefit
