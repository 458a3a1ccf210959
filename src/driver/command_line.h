#pragma once
// The command line: options for a run; --help and --version print and exit.
#include <cstdio>
#include <string>

#include "driver/run_options.h"

namespace choicefit {

inline constexpr int kMaxThreads = 256;

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  RunOptions options;
  std::string problem;  // what was wrong, for kUsageError
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// Prints for kHelp, kVersion and kUsageError; returns the exit status (0, 0, 2).
int RunCommandLineAction(const CommandLine& command, std::FILE* out, std::FILE* err);

}  // namespace choicefit
