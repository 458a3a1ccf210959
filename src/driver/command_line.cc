/*
 * Turns the argument vector into a CommandLine value and carries out the actions that need no
 * estimation. ParseCommandLine reads the arguments left to right, fills in the options and stops
 * at the first one it cannot accept; the two option helpers let a value follow its option either
 * as the next argument or after an equals sign. Errors are not thrown or printed during parsing
 * but travel inside the returned value. RunCommandLineAction then prints the help, the version or
 * the problem and gives the exit status, so parsing itself writes nothing.
 */
#include "driver/command_line.h"

#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#ifndef CHOICEFIT_VERSION
// Used only when the build defines no version, so that --version still compiles and prints a line.
#define CHOICEFIT_VERSION "unknown"
#endif

namespace choicefit {
namespace {

// Starts from a fresh CommandLine, so options accepted before the bad argument are not carried
// into the result.
CommandLine UsageError(std::string problem) {
  CommandLine command;
  command.action = CommandLine::Action::kUsageError;
  command.problem = std::move(problem);
  return command;
}

// The value of an option given as "--name value" or "--name=value"; false when
// it is missing.
bool OptionValue(std::string_view name, int argc, const char* const* argv, int& i, std::string_view& value) {
  // The caller must have matched argv[i] with IsOption for the same name: the substr below relies
  // on an equals sign standing right after the name.
  const std::string_view argument = argv[i];
  if (argument == name) {
    if (i + 1 >= argc) return false;
    // Moves the caller's loop index too, so the value is not parsed again as an argument of its
    // own. It is taken whatever it looks like, even with a leading dash.
    value = argv[++i];
  } else {
    // For "--threads=4" the name has 9 characters, so the value starts at offset 10 and is "4".
    value = argument.substr(name.size() + 1);
  }
  // An empty value, as in "--html=", counts as missing and gets the same message.
  return !value.empty();
}

bool IsOption(std::string_view argument, std::string_view name) {
  // The equals sign is required after a longer match, so "--htmlx" is not taken for --html and
  // ends as an unknown argument. The size test comes before the index it protects.
  return argument == name ||
         (argument.starts_with(name) && argument.size() > name.size() && argument[name.size()] == '=');
}

}  // namespace

// Help and version are accepted only as the sole argument, which is why they are tested before the
// loop. With no arguments the loop does not run and the default CommandLine is returned. A
// repeated option that takes a value keeps the last one.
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
    // A lone --help or --version has returned already, so one met here has company.
    if (argument == "--help" || argument == "-h" || argument == "--version") {
      return UsageError(std::string(argument) + " takes no other argument");
    }
    if (argument == "--robust") {
      command.options.robust = true;
    } else if (argument == "--refine") {
      command.options.refine = true;
    } else if (IsOption(argument, "--probabilities") || IsOption(argument, "--html")) {
      // Holds one of two literals rather than the argument itself, which may carry "=FILE"; the
      // message and the choice of destination below both use the bare name.
      const std::string_view option = IsOption(argument, "--html") ? "--html" : "--probabilities";
      std::string_view file;
      if (!OptionValue(option, argc, argv, i, file)) return UsageError(std::string(option) + " needs a file name");
      (option == "--html" ? command.options.html_file : command.options.probabilities_file) = file;
    } else if (IsOption(argument, "--threads")) {
      std::string_view count;
      if (!OptionValue("--threads", argc, argv, i, count)) return UsageError("--threads needs a number of threads");
      int threads = 0;
      const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), threads);
      // The whole text must be consumed: "4x" stops at the x and is refused. "99999999999" does
      // not fit an int and comes back as an error, while "0" and "-2" parse but fail the range
      // test.
      if (error != std::errc() || end != count.data() + count.size() || threads < 1 || threads > kMaxThreads) {
        return UsageError("--threads takes a number from 1 to " + std::to_string(kMaxThreads) + ", not '" +
                          std::string(count) + "'");
      }
      command.options.threads = threads;
    } else if (argument == "--print-deck") {
      command.options.print_deck = true;
    } else if (!argument.starts_with("-") && command.options.model_file.empty()) {
      // Only the first argument without a leading dash lands here; a second one finds the name set
      // and is reported as unknown.
      command.options.model_file = argument;
    } else {
      return UsageError("unknown argument '" + std::string(argument) + "'");
    }
  }
  // Checked after the loop because the model file may come after --print-deck.
  if (command.options.print_deck && command.options.model_file.empty()) {
    return UsageError("--print-deck needs a model file");
  }
  return command;
}

// Returns the process exit status, which must agree with the list at the end of the usage text. A
// kRun command prints nothing and also gives 0, so the caller has to look at the action, not the
// result, to know whether to go on.
int RunCommandLineAction(const CommandLine& command, std::FILE* out, std::FILE* err) {
  static constexpr const char* kUsage =
      "usage: choicefit [--robust] [--refine] [--probabilities FILE] [--html FILE] [--threads N]"
      " < control-input > report\n"
      "       choicefit [options] MODEL-FILE > report\n"
      "       choicefit --print-deck MODEL-FILE > control-input\n"
      "\n"
      "Estimates a discrete-choice model (logit, standard or generalized dogit,\n"
      "LIN-IPT or BT-IPT logit, nested logit, mixed logit, with Box-Cox\n"
      "transformed variables) by maximum likelihood. The control input on\n"
      "standard input names the starting-values file, holds the &MODEL group and\n"
      "the model definition, and names the data file. The report goes to standard\n"
      "output; side files (results table, utility index, elasticities, starting\n"
      "values, Results<NUMVT>.json) go to the current directory.\n"
      "\n"
      "options:\n"
      "  --robust               robust (sandwich) standard errors in the report, after\n"
      "                         the parameter report. LOGIT has its exact Hessian and\n"
      "                         always puts them in the results file; the other\n"
      "                         variants take the Hessian from central differences of\n"
      "                         the gradient: 2n more evaluations of the likelihood\n"
      "                         (n free parameters), each a pass over the sample.\n"
      "                         NESTED LOGIT takes it always (its standard errors\n"
      "                         come from it) and always puts them in the results file.\n"
      "  --refine               Newton steps from the optimum the search found, until\n"
      "                         the largest scaled gradient, |g_i| max(|x_i|,1) over\n"
      "                         max(|f|,1), is below 1e-12 (at most 10 steps); every\n"
      "                         figure then comes from the refined point. The search\n"
      "                         stops on the change of the log-likelihood, which\n"
      "                         leaves the estimates right to about 7 digits: refine\n"
      "                         when comparing with other programs, when using more\n"
      "                         digits than the report prints (the results file has\n"
      "                         17), or when the likelihood is very flat. Cost: one\n"
      "                         Hessian per step, free for LOGIT, 2n evaluations of\n"
      "                         the likelihood for the other variants.\n"
      "  --probabilities FILE   a CSV of every observation's probabilities at the\n"
      "                         estimate, estimation and prediction sample\n"
      "  --threads N            threads for the passes over the observations (default:\n"
      "                         one per processor); the results are the same for any N\n"
      "  --html FILE            one self-contained HTML page with the estimates, the\n"
      "                         fit and their plots; opens in any browser, offline\n"
      "  --print-deck           with a model file: write the control input it stands\n"
      "                         for to standard output and its data table, with the\n"
      "                         derived variables, to MODEL.csv in the current folder\n"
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
      // The problem can quote what the user typed, so it is passed as an argument and not as the
      // format: a percent sign in it is printed as it stands.
      std::fprintf(err, "choicefit: %s (see choicefit --help)\n", command.problem.c_str());
      return 2;
    case CommandLine::Action::kRun:
      break;
  }
  return 0;
}

}  // namespace choicefit
