#pragma once
// The prediction success table: weighted expected counts of the estimation sample
// by observed alternative (rows) and predicted alternative (columns), with totals,
// shares and the three summary rows.
//
// In: one call of Accumulate per estimation observation (made by the weighted
// aggregate pass of the elasticities), then Finish with the total weight.
// Out: the finished table, ready for WritePredictionSuccess.
#include <array>
#include <span>

#include "model/capacities.h"

namespace choicefit {

inline constexpr int kPredictionSuccessSize = kMaxAlternatives + 2;
using PredictionSuccessCells = std::array<std::array<double, kPredictionSuccessSize>, kPredictionSuccessSize>;

// cells[r][c] += w * d[r] * p[c] for r, c < n over the alternatives available in the
// observation (d >= 0); the observed value enters unchanged.
void AccumulatePredictionSuccess(PredictionSuccessCells& cells, int n, double w, std::span<const double> p,
                                 std::span<const double> d);

struct PredictionSuccessTable {
  static constexpr int kSize = kPredictionSuccessSize;

  int n = 0;  // alternatives
  // cells[r][c], 0-based, r the observed and c the predicted alternative (r, c < n);
  // column n the observed count, column n+1 the observed share; row n the predicted
  // count (columns 0..n+1), row n+1 the predicted share (columns 0..n).
  // cells[n+1][n+1] is never set.
  PredictionSuccessCells cells{};
  double total_weight = 0;

  // Summary rows, after Finish.
  std::array<double, kMaxAlternatives> proportion_predicted{};  // p.s.p.
  std::array<double, kMaxAlternatives> success_index{};         // p.s.i.
  std::array<double, kMaxAlternatives> share_error{};           // p.e.p.s.
  double overall_proportion_predicted = 0;
  double overall_success_index = 0;

  explicit PredictionSuccessTable(int alternatives) : n(alternatives) {}

  // cells[r][c] += w * d[r] * p[c] over the alternatives available in the
  // observation (d >= 0); the observed value enters unchanged.
  void Accumulate(double w, std::span<const double> p, std::span<const double> d) {
    AccumulatePredictionSuccess(cells, n, w, p, d);
  }
  // Totals, shares and summary rows; total_weight is the sum of the weights of the
  // observations accumulated.
  void Finish(double total);
};

}  // namespace choicefit
