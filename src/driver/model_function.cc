#include "driver/model_function.h"

#include <cstdio>
#include <string>

#include "common/io_error.h"
#include "driver/model_refinement.h"
#include "driver/model_state.h"
#include "families/family_factory.h"
#include "model/correlation_diagnostics.h"
#include "model/variant_names.h"

namespace choicefit {

struct ModelFunction::State : ModelState {
  using ModelState::ModelState;
};

ModelFunction::ModelFunction(const RunSettings& settings, const RunOptions& options, RunChannels channels,
                             BlockExchange* ranks)
    : state_(std::make_unique<State>(settings, options, channels)) {
  state_->runner.ShareBlocksWith(ranks);
  state_->writes_files = ranks == nullptr || ranks->rank() == 0;
}

ModelFunction::~ModelFunction() = default;

void ModelFunction::Evaluate(int& n, std::span<double> gradient, double& f, std::span<double> x, int mode,
                             int pass) {
  ModelState& s = *state_;
  if (mode == kFirstEntry) {
    // Every first entry renews the names and makes sure the utility-index file is open.
    s.names = BuildVariantNames(s.settings.nopt, s.settings.numvt);
    if (s.writes_files && !s.channels.side_file.is_open()) {
      s.channels.side_file.OpenForWriting(s.names.utility_index_file);
    }
    if (!s.model_read) {
      // The results table and the elasticity file are staged before anything is
      // read, so that a file that cannot be made is named at once. The elasticity
      // file stays empty when the run computes no elasticities: a completed run
      // replaces an earlier run's in any case.
      if (s.writes_files) {
        s.channels.results_table.OpenForWriting(s.names.results_table_file);
        TextChannel elasticity_file("channel 9", s.channels.files);
        elasticity_file.OpenForWriting(s.names.elasticity_file);
        elasticity_file.Close();
      }
      const StartingValuesFile* starting = s.settings.init == 1 ? &s.channels.starting_values : nullptr;
      ReadModelAndData(s.settings, s.channels.control_input, starting, s.channels.report, s.channels.raw,
                       s.channels.prepared, s.model, x, &s.runner, s.channels.outputs);
      s.results.collinearity.clear();
      RunOriginalCorrelationPass(s.model.structure, s.model.statistics, s.settings, s.channels.raw,
                                 s.channels.report, s.choice_correlation, &s.results.collinearity, &s.runner);
      if (s.settings.init == 1) s.evaluator.SetFzero(s.model.fzero);
      s.evaluator.Reserve(s.model.layout.free_count);  // the evaluation's buffers, once per run
      s.model_read = true;
      if (!s.options.parameter_names.empty()) s.model.parameters.Rename(s.options.parameter_names);
      // The names of a table that the reports show otherwise than written, said once
      // (not for a model file's own table, whose names the program made).
      for (const std::string& note : s.model.data_notes) {
        if (s.writes_files && s.options.model_file.empty()) std::fprintf(stderr, "choicefit: warning: %s\n", note.c_str());
      }
    }
    n = s.model.layout.free_count;
  }
  if (mode == kFinalEntry && pass == 2) {
    if (!s.writes_files) {
      FollowFinalEntry(s, n, gradient, f, x);
      return;
    }
    RunFinalEntry(s, n, gradient, f, x);
    return;
  }
  const LikelihoodModel model = s.likelihood_model();
  s.last_refusal =
      s.evaluator.Evaluate(s.channels.prepared, s.model.statistics.nobs, model, x.first(static_cast<std::size_t>(n)),
                           gradient.first(static_cast<std::size_t>(n)), f, mode, pass, nullptr, &s.runner);
  if (mode == kFirstEntry && pass == 2 && !s.last_refusal.allowed()) {
    RefuseRequiredPoint(s, "the starting point of the full model");
  }
}

bool ModelFunction::LastEntryUnallowed() const { return !state_->last_refusal.allowed(); }

RunResults& ModelFunction::results() { return state_->results; }

const std::string& ModelFunction::data_file() const { return state_->model.structure.data_file; }

int ModelFunction::threads() const { return state_->runner.threads(); }

void ModelFunction::PrepareRobustHessian(std::span<const double> x) {
  ModelState& s = *state_;
  // A family whose errors come from this Hessian, and the mixed logit's person layer,
  // take it with or without --robust; a family with the exact Hessian never needs it.
  const Variant variant = s.model.structure.variant();
  const FamilyCapabilities family = FamilyOf(variant).capabilities();
  const bool mixed = variant == Variant::kMixedLogit;
  const bool always = family.hessian_errors || mixed;
  if ((family.exact_hessian && !mixed) || (!s.options.robust && !always)) return;
  // The mixed logit's gradients at the Hessian's points are final entries, which run
  // whole in rank 0: the other processes have no share in them.
  if (!s.writes_files && variant == Variant::kMixedLogit) return;
  const LikelihoodModel model = s.likelihood_model();
  // The final entry's own evaluation (raw units in a scaled run, the gradient of the
  // theta entries with respect to the vector entries), without its outputs.
  const GradientFunction gradient_at = [&](std::span<double> point, std::span<double> gradient) {
    double f = 1e300;
    return s.evaluator
        .Evaluate(s.channels.prepared, s.model.statistics.nobs, model, point, gradient, f, kFinalEntry, 2, nullptr,
                  &s.runner)
        .allowed();
  };
  s.numerical_hessian = ComputeNumericalHessian(x, gradient_at);
}

NewtonSummary ModelFunction::RefineOptimum(std::span<double> x, double& f) {
  return RefineModelOptimum(*state_, x, f);
}

void RefuseRequiredPoint(ModelState& s, std::string_view where) {
  const std::string message =
      "the run cannot go on: " + std::string(where) + " is outside the admissible region (" +
      DescribeUnallowedPoint(s.last_refusal) + ")";
  s.channels.report.WriteFreeForm(Values(message));
  s.channels.report.Flush();
  throw IoError(ErrorPlace{}, message);  // no channel to name: the message says what ended the run
}

void ModelFunction::MarkMovable(int n, int pass, std::span<bool> movable) const {
  const ModelStructure& structure = state_->model.structure;
  for (int i = 0; i < n; ++i) {
    bool constant = false;
    if (i < structure.niv) {
      for (int k = 0; k < structure.ndv; ++k) constant = constant || structure.variable[k][i] == 1;
    }
    movable[static_cast<std::size_t>(i)] = pass != 1 || constant;
  }
}

}  // namespace choicefit
