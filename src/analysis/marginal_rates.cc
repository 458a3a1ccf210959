// Both rates are ratios of derivatives of P(i) itself; no sign is changed and
// nothing is guarded, so a zero cost derivative gives the non-finite rates the
// report prints as they come out.
#include "analysis/marginal_rates.h"

namespace choicefit {

MarginalRates ComputeMarginalRates(const ModelStructure& model, std::span<const ElasticityRow> rows,
                                   std::span<const ProbabilityResponses> at_means,
                                   std::span<const ProbabilityResponses> aggregate) {
  MarginalRates out;
  out.cost_row.fill(-1);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int i = rows[r].alternative;
    if (model.cost_variable[i] != 0 && rows[r].variable == model.cost_variable[i]) {
      out.cost_row[i] = static_cast<int>(r);
    }
  }
  for (int i = 0; i < model.ndv; ++i) {
    const int cost = model.cost_variable[i];
    if (cost == 0) continue;
    const int c = out.cost_row[i];
    const double cost_at_means = c >= 0 ? at_means[c].derivative[i] : 0.0;
    const double cost_aggregate = c >= 0 ? aggregate[c].derivative[i] : 0.0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].alternative != i || rows[r].variable == cost) continue;
      MarginalRate rate;
      rate.variable = rows[r].variable;
      rate.at_means = at_means[r].derivative[i] / cost_at_means;
      rate.aggregate = aggregate[r].derivative[i] / cost_aggregate;
      out.rates[i].push_back(rate);
    }
  }
  return out;
}

}  // namespace choicefit
