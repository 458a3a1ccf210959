#pragma once
// One run of the program: start-up, the passes, shut-down.
#include <cstdio>
#include <istream>

#include "common/block_exchange.h"
#include "driver/run_options.h"

namespace choicefit {

// Reads the control input from `in`, writes the report to `report` and, for a
// completed run, the results file Results<NUMVT>.json. Returns 0 when the run completes; input and output failures propagate as IoError after
// the scratch files are gone and what was written stays written.
//
// ranks: the processes of a run over several (null: this process alone). Each runs
// the same passes and shares the blocks of the search's evaluations with the others;
// rank 0 alone writes the report's text (the others' `report` is a null device),
// the side files and the starting values, and alone runs the final entry.
int Run(std::istream& in, std::FILE* report, const RunOptions& options = {}, BlockExchange* ranks = nullptr);

}  // namespace choicefit
