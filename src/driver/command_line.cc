#include "driver/command_line.h"

#include <string>
#include <string_view>
#include <utility>

#ifndef CHOICEFIT_VERSION
#define CHOICEFIT_VERSION "unknown"
#endif

namespace choicefit {
namespace {

CommandLine UsageError(std::string problem) {
  CommandLine command;
  command.action = CommandLine::Action::kUsageError;
  command.problem = std::move(problem);
  return command;
}

// The options that take a file name, as "--option FILE" or "--option=FILE"; nullptr for any other argument.
const char* FileOption(std::string_view argument) {
  for (const char* option : {"--probabilities", "--html"}) {
    const std::string_view name = option;
    if (argument == name || (argument.starts_with(name) && argument.substr(name.size()).starts_with('='))) {
      return option;
    }
  }
  return nullptr;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine command;
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    command.action = CommandLine::Action::kHelp;
    return command;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    command.action = CommandLine::Action::kVersion;
    return command;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h" || argument == "--version") {
      return UsageError(std::string(argument) + " takes no other argument");
    }
    if (argument == "--robust") {
      command.options.robust = true;
    } else if (const char* option = FileOption(argument); option != nullptr) {
      std::string_view file;
      if (argument == option) {
        if (i + 1 >= argc) return UsageError(std::string(option) + " needs a file name");
        file = argv[++i];
      } else {
        file = argument.substr(argument.find('=') + 1);
      }
      if (file.empty()) return UsageError(std::string(option) + " needs a file name");
      (std::string_view(option) == "--html" ? command.options.html_file : command.options.probabilities_file) = file;
    } else {
      return UsageError("unknown argument '" + std::string(argument) + "'");
    }
  }
  return command;
}

int RunCommandLineAction(const CommandLine& command, std::FILE* out, std::FILE* err) {
  static constexpr const char* kUsage =
      "usage: choicefit [--robust] [--probabilities FILE] [--html FILE] < control-input > report\n"
      "\n"
      "Estimates a discrete-choice model (logit, standard or generalized dogit,\n"
      "LIN-IPT or BT-IPT logit, with Box-Cox transformed variables) by maximum\n"
      "likelihood. The control input on standard input names the starting-values\n"
      "file, holds the &MODEL group and the model definition, and names the data\n"
      "file. The report goes to standard output; side files (results table,\n"
      "utility index, elasticities, starting values, Results<NUMVT>.json) go to\n"
      "the current directory.\n"
      "\n"
      "options:\n"
      "  --robust               robust (sandwich) standard errors in the report, after\n"
      "                         the parameter report. LOGIT has its exact Hessian and\n"
      "                         always puts them in the results file; the other\n"
      "                         variants take the Hessian from central differences of\n"
      "                         the gradient: 2n more evaluations of the likelihood\n"
      "                         (n free parameters), each a pass over the sample.\n"
      "  --probabilities FILE   a CSV of every observation's probabilities at the\n"
      "                         estimate, estimation and prediction sample\n"
      "  --html FILE            one self-contained HTML page with the estimates, the\n"
      "                         fit and their plots; opens in any browser, offline\n"
      "  --help                 this text\n"
      "  --version              the version\n"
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
      std::fprintf(err, "choicefit: %s (see choicefit --help)\n", command.problem.c_str());
      return 2;
    case CommandLine::Action::kRun:
      break;
  }
  return 0;
}

}  // namespace choicefit
