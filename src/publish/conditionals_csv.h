#pragma once
// MIXED LOGIT: Conditionals<NUMVT>.csv, one row per person of the estimation sample:
// the person's number (file order) and the conditional mean of each random
// coefficient given the person's choices, sum_r q_r beta_r with q_r the share of draw
// r in the person's simulated probability. Written to a temporary file and moved into
// place by Commit, so that a failed run leaves no file that looks like its result.
#include <span>
#include <string>
#include <vector>

#include "publish/streamed_file.h"

namespace choicefit {

class ConditionalsCsv {
 public:
  // Opens the temporary file and writes the header "person,<name>,...". Throws IoError.
  ConditionalsCsv(std::string path, const std::vector<std::string>& coefficient_names,
                  StagedFileSet* files = nullptr);

  void Write(int person, std::span<const double> means);
  void Commit() { out_.Commit(); }

 private:
  StreamedFile out_;  // removes the temporary file unless committed
};

}  // namespace choicefit
