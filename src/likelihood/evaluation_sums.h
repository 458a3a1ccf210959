#pragma once
// What a run of observations contributes to an entry: a plain value that the sums of
// two blocks of observations add into, in block order. Adding the blocks of a pass in
// block order gives the same bits however many threads computed them.
//
// The sums are sized for the model: Reserve (which Reset calls) only ever grows them,
// so that after the first entry of a run, or after the evaluator has been sized for
// the model, no entry allocates.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace choicefit {

struct EvaluationSums {
  int parameters = 0;    // gradient entries summed (0 in an entry that takes no gradient)
  int observations = 0;  // observations added, including one that made the point unallowed
  double log_likelihood = 0;
  std::vector<double> gradient;  // dLL/dx, at least `parameters` entries
  unsigned alternatives_seen = 0;  // bit k: alternative k was available in an observation

  void Reserve(int gradient_entries) {
    if (gradient.size() < static_cast<std::size_t>(gradient_entries)) {
      gradient.resize(static_cast<std::size_t>(gradient_entries));
    }
  }

  // Empty sums of `parameters` gradient entries; the entries beyond are left as they are.
  void Reset(int gradient_entries) {
    Reserve(gradient_entries);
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
  std::vector<double> second_moments;     // LOGIT: -d2LL; the others: sum of g g'
  std::vector<double> gradient_products;  // LOGIT: sum of g g' of the observations

  void Reserve(int packed_entries, bool with_products) {
    const auto size = static_cast<std::size_t>(packed_entries);
    if (second_moments.size() < size) second_moments.resize(size);
    if (with_products && gradient_products.size() < size) gradient_products.resize(size);
  }

  void Reset(int packed_entries, bool with_products) {
    Reserve(packed_entries, with_products);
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
