// No guards: an alternative that is never predicted or a total weight of 0 leaves
// non-finite shares and indices, which the report prints as they come out.
#include "analysis/prediction_success.h"

namespace choicefit {

void AccumulatePredictionSuccess(PredictionSuccessCells& cells, int n, double w, std::span<const double> p,
                                 std::span<const double> d) {
  for (int r = 0; r < n; ++r) {
    if (d[r] < 0) continue;
    const double wd = w * d[r];
    for (int c = 0; c < n; ++c) {
      if (d[c] >= 0) cells[r][c] += wd * p[c];
    }
  }
}

void PredictionSuccessTable::Finish(double total) {
  total_weight = total;
  for (int r = 0; r < n; ++r) {
    double count = 0;
    for (int c = 0; c < n; ++c) count += cells[r][c];
    cells[r][n] = count;
    cells[r][n + 1] = count / total;
  }
  for (int c = 0; c < n + 2; ++c) {
    double count = 0;
    for (int r = 0; r < n; ++r) count += cells[r][c];
    cells[n][c] = count;
    if (c < n + 1) cells[n + 1][c] = count / total;
  }

  double diagonal = 0;
  double squared_shares = 0;
  for (int i = 0; i < n; ++i) {
    diagonal += cells[i][i];
    const double predicted_share = cells[n + 1][i];
    squared_shares += predicted_share * predicted_share;
    // p.s.p. divides by the predicted count of the alternative, not its observed count.
    proportion_predicted[i] = cells[i][i] / cells[n][i];
    success_index[i] = proportion_predicted[i] - predicted_share;
    share_error[i] = predicted_share - cells[i][n + 1];
  }
  overall_proportion_predicted = diagonal / total;
  overall_success_index = overall_proportion_predicted - squared_shares;
}

}  // namespace choicefit
