#pragma once
// One run of the program: start-up, the passes, shut-down.
#include <cstdio>
#include <istream>

#include "common/block_exchange.h"
#include "common/staged_file_set.h"
#include "driver/run_options.h"

namespace choicefit {

// Reads the control input from `in`, writes the report to `report` and, for a
// completed run, the side files and the results file Results<NUMVT>.json, all moved
// into place at the end. Returns 0 when the run completes; input and output failures
// propagate as IoError after the scratch files and the side files' temporaries are
// gone, the stale results of the run's NUMVT removed, and what was written to the
// report stays written.
//
// files: the set of the run's side files, shared with the thread that ends the run
// on a signal (null: the run keeps its own).
//
// ranks: the processes of a run over several (null: this process alone). Each runs
// the same passes and shares the blocks of the search's evaluations with the others;
// rank 0 alone writes the report's text (the others' `report` is a null device),
// the side files and the starting values, and alone runs the final entry.
int Run(std::istream& in, std::FILE* report, const RunOptions& options = {}, BlockExchange* ranks = nullptr,
        StagedFileSet* files = nullptr);

}  // namespace choicefit
