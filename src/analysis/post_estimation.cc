#include "analysis/post_estimation.h"

#include "analysis/choice_correlations.h"
#include "analysis/elasticity_report.h"
#include "analysis/prediction_success.h"

namespace choicefit {

void RunPostEstimationAnalysis(const AnalysisInputs& in, std::span<const double> covariance,
                               const AltColumnTable<double>& column_means,
                               const AltColumnTable<double>& choice_correlation, const PostEstimationChannels& ch) {
  (void)covariance;
  PredictionSuccessTable success(in.model.ndv);
  const ElasticityResults elasticities =
      RunElasticities(in, ch.raw, ch.probabilities, success, ch.report, ch.results_table, ch.side_file);
  AltColumnTable<double> transformed_correlation{};
  ReportChoiceCorrelations(in.model, in.statistics, in.settings, column_means, choice_correlation, ch.raw,
                           ch.report, ch.results_table, transformed_correlation);
}

}  // namespace choicefit
