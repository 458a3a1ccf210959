#pragma once
// The per-observation probabilities file asked for with --probabilities FILE: a CSV
// with a header row, then one line per observation in file order (the estimation
// sample, then the prediction sample):
//   observation,sample,d_<alt>...,p_<alt>...
// sample is "estimation" or "prediction"; d the choice values of the model's
// alternatives (negative: not available); p the probability at the estimate with
// 17 significant digits, empty for an unavailable alternative.
// Lines are written as they come, through a temporary file beside FILE that
// replaces it when Commit is called; a run that fails leaves no such file.
#include <span>
#include <string>
#include <vector>

#include "publish/streamed_file.h"

namespace choicefit {

class ProbabilitiesCsv {
 public:
  // Opens the temporary file and writes the header. Throws IoError naming FILE.
  ProbabilitiesCsv(std::string path, const std::vector<std::string>& alternative_names,
                   StagedFileSet* files = nullptr);

  // One observation; p is read only where d >= 0. Allocates nothing.
  void Write(int observation, bool prediction, std::span<const double> d, std::span<const double> p);
  // Closes the file and moves it into place (with `files`: hands it to the run's set,
  // which moves it into place when the run completes). Throws IoError.
  void Commit() { out_.Commit(); }

 private:
  StreamedFile out_;  // removes the temporary file unless committed
};

}  // namespace choicefit
