#pragma once
// The model function: the one object that owns the model state of a run. Its
// first entry reads the model and the data, every entry evaluates minus the
// log-likelihood and its gradient, and the final entry writes every result report
// and side file in their order.
#include <memory>
#include <span>

#include "common/free_form_reader.h"
#include "common/run_settings.h"
#include "common/scratch_file.h"
#include "common/starting_values_file.h"
#include "common/text_channel.h"
#include "minimizer/objective.h"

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
};

class ModelFunction : public Objective {
 public:
  ModelFunction(const RunSettings& settings, RunChannels channels);
  ~ModelFunction() override;

  void Evaluate(int& n, std::span<double> gradient, double& f, std::span<double> x, int mode,
                int pass) override;
  bool LastEntryUnallowed() const override;
  // Pass 1 moves only the constant columns; pass 2 every parameter.
  void MarkMovable(int n, int pass, std::span<bool> movable) const override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace choicefit
