#pragma once
// What a run of observations contributes to an entry: a plain value that the sums of
// two blocks of observations add into, in block order. Adding the blocks of a pass in
// block order gives the same bits however many threads computed them.
#include <algorithm>
#include <array>

#include "common/packed_matrix.h"
#include "model/capacities.h"

namespace choicefit {

struct EvaluationSums {
  int parameters = 0;    // gradient entries summed (0 in an entry that takes no gradient)
  int observations = 0;  // observations added, including one that made the point unallowed
  double log_likelihood = 0;
  std::array<double, kMaxParameters> gradient{};  // dLL/dx
  unsigned alternatives_seen = 0;                 // bit k: alternative k was available in an observation

  // Empty sums of `parameters` gradient entries; the entries beyond are left as they are.
  void Reset(int gradient_entries) {
    parameters = gradient_entries;
    observations = 0;
    log_likelihood = 0;
    alternatives_seen = 0;
    std::fill_n(gradient.begin(), parameters, 0.0);
  }

  // The sums of the next block. Empty sums take the block's as they are, so an entry of
  // one block sums exactly as one running sum.
  void Add(const EvaluationSums& block) {
    if (block.observations == 0) return;
    if (observations == 0) {
      log_likelihood = block.log_likelihood;
      std::copy_n(block.gradient.begin(), parameters, gradient.begin());
    } else {
      log_likelihood += block.log_likelihood;
      for (int p = 0; p < parameters; ++p) gradient[p] += block.gradient[p];
    }
    observations += block.observations;
    alternatives_seen |= block.alternatives_seen;
  }
};

// The final entry's second moments, packed lower triangles by rows (n(n+1)/2 entries),
// summed like EvaluationSums: in file order within a block, the blocks added in block order.
struct SecondMomentSums {
  int packed = 0;         // entries summed
  bool products = false;  // gradient_products is summed too (LOGIT)
  int observations = 0;   // observations added
  std::array<double, kMaxPacked> second_moments{};     // LOGIT: -d2LL; the others: sum of g g'
  std::array<double, kMaxPacked> gradient_products{};  // LOGIT: sum of g g' of the observations

  void Reset(int packed_entries, bool with_products) {
    packed = packed_entries;
    products = with_products;
    observations = 0;
    std::fill_n(second_moments.begin(), packed, 0.0);
    if (products) std::fill_n(gradient_products.begin(), packed, 0.0);
  }

  // The sums of the next block; empty sums take the block's as they are, as EvaluationSums::Add.
  void Add(const SecondMomentSums& block) {
    if (block.observations == 0) return;
    if (observations == 0) {
      std::copy_n(block.second_moments.begin(), packed, second_moments.begin());
      if (products) std::copy_n(block.gradient_products.begin(), packed, gradient_products.begin());
    } else {
      for (int i = 0; i < packed; ++i) second_moments[i] += block.second_moments[i];
      if (products) {
        for (int i = 0; i < packed; ++i) gradient_products[i] += block.gradient_products[i];
      }
    }
    observations += block.observations;
  }
};

}  // namespace choicefit
