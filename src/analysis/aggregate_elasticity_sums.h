#pragma once
// What a block of observations contributes to the weighted aggregate elasticity
// pass: a plain value that the sums of the blocks add into, in block order, so that
// the pass gives the same bits however many threads computed the blocks.
#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "analysis/prediction_success.h"
#include "analysis/probability_responses.h"
#include "model/capacities.h"

namespace choicefit {

struct AggregateElasticitySums {
  int alternatives = 0;
  int observations = 0;
  double total_weight = 0;                                         // W
  std::array<double, kMaxAlternatives> weighted_probability{};     // WP(i)
  std::vector<ProbabilityResponses> rows;                          // sums of g x, g x P, g P per row
  std::vector<std::array<double, kMaxAlternatives>> dummy_weight;  // DW per row
  PredictionSuccessCells success{};                                // the cells r, c < alternatives

  // Empty sums of `row_count` rows (allocates only when the rows are new or more).
  void Reset(int ndv, std::size_t row_count) {
    alternatives = ndv;
    observations = 0;
    total_weight = 0;
    weighted_probability.fill(0);
    rows.assign(row_count, ProbabilityResponses{});
    dummy_weight.assign(row_count, std::array<double, kMaxAlternatives>{});
    for (auto& row : success) row.fill(0);
  }

  // The sums of the next block. Sums start at +0, so the first block's enter unchanged.
  void Add(const AggregateElasticitySums& block) {
    if (block.observations == 0) return;
    observations += block.observations;
    total_weight += block.total_weight;
    const int n = alternatives;
    for (int i = 0; i < n; ++i) weighted_probability[i] += block.weighted_probability[i];
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (int i = 0; i < n; ++i) {
        rows[r].elasticity[i] += block.rows[r].elasticity[i];
        rows[r].change[i] += block.rows[r].change[i];
        rows[r].derivative[i] += block.rows[r].derivative[i];
        dummy_weight[r][i] += block.dummy_weight[r][i];
      }
    }
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) success[r][c] += block.success[r][c];
    }
  }

  // The sums as plain values, for the processes of a run that share the pass: the
  // count (far below 2^53, so it comes back exact), then every sum of the
  // `alternatives` present, in a fixed order.
  std::size_t packed_size() const {
    const auto n = static_cast<std::size_t>(alternatives);
    return 2 + n + rows.size() * 4 * n + n * n;
  }
  void PackInto(double* out) const {
    const int n = alternatives;
    *out++ = observations;
    *out++ = total_weight;
    out = std::copy_n(weighted_probability.begin(), n, out);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      out = std::copy_n(rows[r].elasticity.begin(), n, out);
      out = std::copy_n(rows[r].change.begin(), n, out);
      out = std::copy_n(rows[r].derivative.begin(), n, out);
      out = std::copy_n(dummy_weight[r].begin(), n, out);
    }
    for (int r = 0; r < n; ++r) out = std::copy_n(success[r].begin(), n, out);
  }
  // Into sums of the same shape (alternatives and rows) as the packed ones.
  void UnpackFrom(const double* in) {
    const int n = alternatives;
    observations = static_cast<int>(*in++);
    total_weight = *in++;
    in = CopyOut(in, n, weighted_probability.begin());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      in = CopyOut(in, n, rows[r].elasticity.begin());
      in = CopyOut(in, n, rows[r].change.begin());
      in = CopyOut(in, n, rows[r].derivative.begin());
      in = CopyOut(in, n, dummy_weight[r].begin());
    }
    for (int r = 0; r < n; ++r) in = CopyOut(in, n, success[r].begin());
  }

 private:
  template <typename Out>
  static const double* CopyOut(const double* in, int n, Out out) {
    std::copy_n(in, n, out);
    return in + n;
  }
};

}  // namespace choicefit
