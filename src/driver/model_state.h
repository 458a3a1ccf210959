#pragma once
// Everything the model function keeps for the whole run, in one object.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "common/block_runner.h"
#include "driver/model_function.h"
#include "driver/run_options.h"
#include "driver/recording_evaluator.h"
#include "likelihood/likelihood_evaluator.h"
#include "likelihood/numerical_hessian.h"
#include "model/model_reading.h"
#include "model/model_structure.h"
#include "publish/run_results.h"
#include "results/covariance_matrices.h"

namespace choicefit {

struct ModelState {
  ModelState(const RunSettings& run_settings, const RunOptions& run_options, RunChannels run_channels)
      : settings(run_settings),
        options(run_options),
        channels(run_channels),
        runner(run_options.threads > 0 ? run_options.threads : AvailableProcessors()) {}

  const RunSettings& settings;
  const RunOptions& options;
  RunChannels channels;

  ModelData model;          // structure, extra-parameter tables, layout, statistics
  VariantNames names;
  bool model_read = false;  // the first entry of the run has read the model and the data

  BlockRunner runner;  // the threads of the passes over the observations
  bool writes_files = true;  // false in the ranks of a run over several processes but rank 0
  RecordingEvaluator evaluator;  // the evaluation and the record of finit and fzero
  UnallowedPoint last_refusal;  // of the last evaluation
  AltColumnTable<double> choice_correlation{};  // rho(k, j) of the untransformed pass

  // Final entry.
  std::vector<double> covariance_work;  // the second moments, then V_u, n(n + 1)/2 entries
  CovarianceMatrices covariance;
  // The Hessian over the parameter vector from gradient differences, taken before
  // the final entry when robust errors are asked of a variant without an exact one.
  std::optional<NumericalHessian> numerical_hessian;
  RunResults results;  // filled by the final entry

  // What the evaluation reads and writes of the state.
  LikelihoodModel likelihood_model() {
    return LikelihoodModel{model.structure,
                           model.extra,
                           model.layout,
                           model.parameters,
                           std::span<const double>(model.statistics.scale_factor),
                           settings.nwt,
                           settings.nscale,
                           settings.init,
                           std::span<const int>(model.person_start)};
  }
};

// Ends the run when a point that must be allowed (the start of the full-model pass,
// the final entry) is not: the message goes to the report and the error to main.
[[noreturn]] void RefuseRequiredPoint(ModelState& state, std::string_view where);

// The final entry of the full-model pass: the evaluation with the per-observation
// outputs, the starting-values record, and every result report in its order.
void RunFinalEntry(ModelState& state, int n, std::span<double> gradient, double& f, std::span<double> x);
// In the other processes of a run shared with rank 0: their share of the final
// entry's evaluation, the outputs being rank 0's alone.
void FollowFinalEntry(ModelState& state, int n, std::span<double> gradient, double& f, std::span<double> x);

}  // namespace choicefit
