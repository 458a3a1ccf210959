#pragma once
// One run of the program: start-up, the passes, shut-down.
#include <cstdio>
#include <istream>

namespace choicefit {

// Reads the control input from `in`, writes the report to `report`. Returns 0
// when the run completes; input and output failures propagate as IoError after
// the scratch files are gone and what was written stays written.
int Run(std::istream& in, std::FILE* report);

}  // namespace choicefit
