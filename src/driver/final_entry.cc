#include <algorithm>

#include "analysis/post_estimation.h"
#include "driver/model_state.h"
#include "likelihood/final_entry_observer.h"
#include "likelihood/final_entry_outputs.h"
#include "results/goodness_of_fit.h"
#include "results/parameter_report.h"

namespace choicefit {
namespace {

// Hands each observation of the final evaluation to the per-observation outputs.
class OutputsObserver : public FinalEntryObserver {
 public:
  explicit OutputsObserver(FinalEntryOutputs& outputs) : outputs_(outputs) {}
  void OnObservation(int t, const ObservationArrays& obs, const AltColumnTable<double>& columns) override {
    outputs_.Observe(t, obs, columns);
  }

 private:
  FinalEntryOutputs& outputs_;
};

}  // namespace

void RunFinalEntry(ModelState& s, int n, std::span<double> gradient, double& f, std::span<double> x) {
  RunChannels& ch = s.channels;
  const ModelStructure& structure = s.model.structure;
  const auto nn = static_cast<std::size_t>(n);

  // The evaluation at the best point, with the per-observation outputs.
  FinalEntryOutputs outputs(structure, s.model.statistics, s.settings, s.names, ch.report, ch.side_file,
                            ch.probabilities);
  outputs.Begin();
  OutputsObserver observer(outputs);
  const LikelihoodModel model{s.model.structure,
                              s.model.extra,
                              s.model.layout,
                              std::span<const double>(s.model.statistics.scale_factor),
                              s.settings.nwt,
                              s.settings.nscale,
                              s.settings.init};
  s.last_refusal = s.evaluator.Evaluate(ch.prepared, s.model.statistics.nobs, model, x.first(nn),
                                        gradient.first(nn), f, kFinalEntry, 2, &observer);
  if (!s.last_refusal.allowed()) RefuseRequiredPoint(s, "the best point of the full model");

  // The record a later run continues from: fzero and the betas in raw units. It
  // replaces the file only when the whole run has completed.
  ch.starting_values.Stage(s.evaluator.recorded().fzero, x.first(static_cast<std::size_t>(structure.niv)));
  outputs.DrawResidualPlot();

  // Covariance matrices, parameter report, goodness of fit.
  const std::span<const double> moments = s.evaluator.second_moments();
  std::copy(moments.begin(), moments.end(), s.covariance_work.begin());
  ComputeCovarianceMatrices(std::span<double>(s.covariance_work).first(moments.size()), s.model.layout,
                            s.covariance);
  const ParameterEstimates estimates = ComputeParameterEstimates(
      structure, s.model.layout, x.first(nn), s.evaluator.gradient_accumulator(), s.covariance);
  const ParameterReportContext context{structure, s.model.extra, s.model.layout, s.settings, s.names};
  WriteParameterReport(context, s.covariance, estimates, ch.report, ch.results_table);

  GoodnessOfFitInputs fit_inputs;
  fit_inputs.fzero = s.evaluator.recorded().fzero;
  fit_inputs.finit = s.evaluator.recorded().finit;
  fit_inputs.at_convergence = s.evaluator.log_likelihood();
  fit_inputs.ssr = outputs.ssr();
  fit_inputs.correct_count = outputs.correct_count();
  const GoodnessOfFit fit = ComputeGoodnessOfFit(fit_inputs, structure, s.model.layout, s.model.statistics);
  WriteGoodnessOfFit(fit, ch.report, ch.results_table);

  // Elasticities, marginal rates, prediction success, predictions, choice correlations.
  const AnalysisInputs analysis{structure,        s.model.statistics, s.model.extra, s.model.layout,
                                s.settings,       s.names,            x.first(nn),   estimates.cstu};
  const PostEstimationChannels analysis_channels{ch.report, ch.results_table, ch.side_file, ch.raw,
                                                 ch.probabilities};
  RunPostEstimationAnalysis(analysis, std::span<const double>(s.covariance_work).first(moments.size()),
                            outputs.column_means(), s.choice_correlation, analysis_channels);
}

}  // namespace choicefit
