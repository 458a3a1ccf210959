#pragma once
// The post-estimation reports of the final entry, in their order: elasticities
// (whose pass also fills the prediction success table), marginal rates of
// substitution, the prediction success table, the predicted probabilities of the
// prediction sample, and the closing choice correlations of the results table file.
#include <span>
#include <vector>

#include "analysis/analysis_inputs.h"
#include "analysis/elasticity_report.h"
#include "analysis/marginal_rates.h"
#include "analysis/prediction_listing.h"
#include "analysis/prediction_success.h"
#include "common/scratch_file.h"
#include "common/text_channel.h"
#include "model/correlation_diagnostics.h"

namespace choicefit {

class BlockRunner;

struct PostEstimationChannels {
  TextChannel& report;         // standard output
  TextChannel& results_table;  // channel 8; closed at the end
  TextChannel& side_file;      // channel 9; becomes the elasticity file
  ScratchFile& raw;            // channel 1
  ScratchFile& probabilities;  // channel 3
  BlockRunner* runner = nullptr;  // the threads of the passes that use them; null: one thread
  // The other processes of the runner's exchange follow the aggregate elasticity pass
  // and the transformed correlation pass (FollowAggregateElasticities,
  // FollowTransformedChoiceCorrelations) and share their blocks.
  bool shared_by_ranks = false;
};

// The figures the reports were written from, kept for the results files.
struct PostEstimationResults {
  ElasticityResults elasticities;
  MarginalRates rates;
  PredictionSuccessTable success{0};
  AltColumnTable<double> transformed_correlation{};  // rho_bc of the closing correlations
  std::vector<CollinearityDiagnostics> transformed_diagnostics;  // NCOR > 0 and NLAM != 0
};

// covariance: V_u packed (n(n+1)/2 values); column_means: Xm of the final evaluation;
// choice_correlation: rho of the untransformed pass; on_prediction, when set, sees
// every observation of the prediction sample.
PostEstimationResults RunPostEstimationAnalysis(const AnalysisInputs& in, std::span<const double> covariance,
                                                const AltColumnTable<double>& column_means,
                                                const AltColumnTable<double>& choice_correlation,
                                                const PostEstimationChannels& ch,
                                                const PredictionSink& on_prediction = {});

}  // namespace choicefit
