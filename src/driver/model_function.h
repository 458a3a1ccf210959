#pragma once
// The model function: the one object that owns the model state of a run. Its
// first entry reads the model and the data, every entry evaluates minus the
// log-likelihood and its gradient, and the final entry writes every result report
// and side file in their order.
#include <memory>
#include <span>

#include "common/block_exchange.h"
#include "common/free_form_reader.h"
#include "common/output_targets.h"
#include "common/run_settings.h"
#include "common/scratch_file.h"
#include "common/staged_file_set.h"
#include "common/starting_values_file.h"
#include "common/text_channel.h"
#include "driver/newton_refinement.h"
#include "driver/run_options.h"
#include "minimizer/objective.h"
#include "publish/run_results.h"

namespace choicefit {

// The channels a run opens; all outlive the model function.
struct RunChannels {
  TextChannel& report;             // standard output
  FreeFormReader& control_input;   // standard input after the MODEL group
  StartingValuesFile& starting_values;  // channel 4: read at the first entry, staged at the final entry
  ScratchFile& raw;                // channel 1
  ScratchFile& prepared;           // channel 2
  ScratchFile& probabilities;      // channel 3
  TextChannel& results_table;      // channel 8
  TextChannel& side_file;          // channel 9: utility index, then elasticities
  StagedFileSet* files;            // the run's side files, moved into place when it completes
  const OutputTargets* outputs;    // the files the run replaces, none of which it may read
};

class ModelFunction : public Objective {
 public:
  // settings, options and ranks must outlive the model function. ranks: the processes
  // sharing the search's evaluations (null: this process alone); only rank 0 opens
  // the side files and warns.
  ModelFunction(const RunSettings& settings, const RunOptions& options, RunChannels channels,
                BlockExchange* ranks = nullptr);
  ~ModelFunction() override;

  void Evaluate(int& n, std::span<double> gradient, double& f, std::span<double> x, int mode,
                int pass) override;
  bool LastEntryUnallowed() const override;
  // Pass 1 moves only the constant columns; pass 2 every parameter.
  void MarkMovable(int n, int pass, std::span<bool> movable) const override;

  // Robust errors of a variant without an exact Hessian: before the final entry, the
  // Hessian at the best point x from central differences of the final entry's
  // gradient (2n evaluations, no per-observation output). Nothing when the variant
  // has its own or the options do not ask for robust errors.
  void PrepareRobustHessian(std::span<const double> x);
  // --refine: Newton steps from the full model's optimum x (n entries, f at x)
  // before the final entry; x and f become those of the refined point.
  NewtonSummary RefineOptimum(std::span<double> x, double& f);
  // The figures of the completed final entry.
  RunResults& results();
  // The data file named by the model definition (empty before the first entry).
  const std::string& data_file() const;
  // Threads of the passes over the observations.
  int threads() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace choicefit
