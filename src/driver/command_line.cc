#include "driver/command_line.h"

#include <string_view>

#ifndef CHOICEFIT_VERSION
#define CHOICEFIT_VERSION "unknown"
#endif

namespace choicefit {

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine command;
  if (argc <= 1) return command;
  const std::string_view first = argv[1];
  if (argc == 2 && (first == "--help" || first == "-h")) {
    command.action = CommandLine::Action::kHelp;
  } else if (argc == 2 && first == "--version") {
    command.action = CommandLine::Action::kVersion;
  } else {
    command.action = CommandLine::Action::kUsageError;
    command.offending = argc == 2 || (first != "--help" && first != "--version") ? first : argv[2];
  }
  return command;
}

int RunCommandLineAction(const CommandLine& command, std::FILE* out, std::FILE* err) {
  static constexpr const char* kUsage =
      "usage: choicefit < control-input > report\n"
      "\n"
      "Estimates a discrete-choice model (logit, standard or generalized dogit,\n"
      "LIN-IPT or BT-IPT logit, with Box-Cox transformed variables) by maximum\n"
      "likelihood. The control input on standard input names the starting-values\n"
      "file, holds the &MODEL group and the model definition, and names the data\n"
      "file. The report goes to standard output; side files (results table,\n"
      "utility index, elasticities, starting values) go to the current directory.\n"
      "\n"
      "options:\n"
      "  --help     this text\n"
      "  --version  the version\n"
      "\n"
      "exit status: 0 the run completed; 1 an input or output error (message on\n"
      "standard error); 2 a command-line error.\n";
  switch (command.action) {
    case CommandLine::Action::kHelp:
      std::fputs(kUsage, out);
      return 0;
    case CommandLine::Action::kVersion:
      std::fprintf(out, "choicefit %s\n", CHOICEFIT_VERSION);
      return 0;
    case CommandLine::Action::kUsageError:
      std::fprintf(err, "choicefit: unknown argument '%s' (choicefit takes no arguments; see choicefit --help)\n",
                   command.offending.c_str());
      return 2;
    case CommandLine::Action::kRun:
      break;
  }
  return 0;
}

}  // namespace choicefit
