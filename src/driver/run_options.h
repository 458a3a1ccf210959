#pragma once
// What the command line asks of a run beyond the control input.
#include <string>
#include <vector>

namespace choicefit {

struct RunOptions {
  // Robust (sandwich) standard errors for every variant, and their block in the
  // report. LOGIT computes them in any case for the results file; the other
  // variants need a numerical Hessian, 2n more evaluations of the likelihood.
  bool robust = false;
  // When set, a CSV of every observation's probabilities at the estimate.
  std::string probabilities_file;
  // Threads for the passes over the observations; 0: one per processor the process
  // may run on. The results do not depend on it.
  int threads = 0;
  // When set, a self-contained HTML page with the results and their pictures.
  std::string html_file;
  // Newton steps from the full model's optimum before the final entry: the
  // estimates to the last digits. One Hessian per step: free for LOGIT, 2n
  // evaluations of the likelihood for the other variants.
  bool refine = false;
  // A model file given on the command line in place of the control input on
  // standard input; with print_deck, its control input is written instead of run.
  std::string model_file;
  bool print_deck = false;
  // Set for a model file once it is read: its data table, which, like the model
  // file, no output of the run may replace.
  std::string model_data_file;
  // The model file's name of each free parameter, in the parameter vector's order:
  // the results file, the page and the CSV files use them.
  std::vector<std::string> parameter_names;
};

}  // namespace choicefit
