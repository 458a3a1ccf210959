#pragma once
// The command line: none for a run; --help and --version print and exit.
#include <cstdio>
#include <string>

namespace choicefit {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::string offending;  // the argument that was not understood
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// Prints for kHelp, kVersion and kUsageError; returns the exit status (0, 0, 2).
int RunCommandLineAction(const CommandLine& command, std::FILE* out, std::FILE* err);

}  // namespace choicefit
