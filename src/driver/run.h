#pragma once
// One run of the program: start-up, the passes, shut-down.
#include <cstdio>
#include <istream>

#include "driver/run_options.h"

namespace choicefit {

// Reads the control input from `in`, writes the report to `report` and, for a
// completed run, the results file Results<NUMVT>.json. Returns 0 when the run completes; input and output failures propagate as IoError after
// the scratch files are gone and what was written stays written.
int Run(std::istream& in, std::FILE* report, const RunOptions& options = {});

}  // namespace choicefit
