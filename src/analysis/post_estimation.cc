/*
 * Runs the closing analyses one after another on shared channels and gathers their figures in one
 * result. The derivative tables of the elasticity step feed the marginal rates, and the success
 * table it fills is printed after them. The order also matters for channel 1, because the
 * prediction step reads on from the position it finds there.
 */
#include "analysis/post_estimation.h"

#include "analysis/choice_correlations.h"
#include "analysis/elasticity_report.h"
#include "analysis/marginal_rates.h"
#include "analysis/marginal_rates_report.h"
#include "analysis/prediction_listing.h"
#include "analysis/prediction_success.h"
#include "analysis/prediction_success_report.h"

namespace choicefit {

PostEstimationResults RunPostEstimationAnalysis(const AnalysisInputs& in, std::span<const double> covariance,
                                                const AltColumnTable<double>& column_means,
                                                const AltColumnTable<double>& choice_correlation,
                                                const PostEstimationChannels& ch, const PredictionSink& on_prediction) {
  PostEstimationResults results;
  // Sized for the model's alternatives before the elasticity step, which receives it by reference
  // to fill.
  results.success = PredictionSuccessTable(in.model.ndv);
  results.elasticities =
      RunElasticities(in, ch.raw, ch.probabilities, results.success, ch.report, ch.results_table, ch.side_file,
                      ch.runner, ch.shared_by_ranks);
  const ElasticityResults& elasticities = results.elasticities;

  results.rates =
      ComputeMarginalRates(in.model, elasticities.rows, elasticities.means.rows, elasticities.aggregate.rows);
  WriteMarginalRates(in.model, in.settings, results.rates, ch.report, ch.results_table);

  const std::vector<std::string> names = ModelAlternativeNames(in.model);
  WritePredictionSuccess(results.success, names, ch.report);

  // The prediction sample follows the estimation sample on channel 1, where the
  // elasticity pass left it.
  if (in.settings.npred != 0) RunPredictedProbabilities(in, covariance, ch.raw, ch.report, on_prediction);

  // This call is handed channel 1 too, so it stays behind the prediction step, which must find the
  // channel where the elasticity pass left it.
  ReportChoiceCorrelations(in.model, in.statistics, in.settings, column_means, choice_correlation, ch.raw,
                           ch.report, ch.results_table, results.transformed_correlation,
                           &results.transformed_diagnostics, ch.runner, ch.shared_by_ranks);
  return results;
}

}  // namespace choicefit
