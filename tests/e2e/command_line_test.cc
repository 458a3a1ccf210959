// The command line of the real binary: no arguments or the run options run the
// deck (or the model file named), --help and --version print and succeed, anything else is a usage error
// with status 2.
#include <gtest/gtest.h>

#include "e2e/program_run.h"

namespace choicefit::testing {
namespace {

// Each row is one run of the program, and a row passes on its exit status plus one fragment looked
// for in each output stream. Rows need at least one argument, because the failure message of the
// status check prints arguments[0].
TEST(CommandLine, HelpVersionAndUsageErrors) {
  const auto dir = MakeWorkDirectory("command_line", {});
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* in_output;
    const char* in_errors;
  };
  // An empty fragment matches any text, since find("") returns 0, so "" means that stream goes
  // unchecked by the search. Status 2 marks a malformed command line; missing.model is well formed
  // but cannot be opened, hence 1. The --htmlx=a row keeps an option from being matched by its
  // prefix alone, and 2x keeps a number from being accepted by its leading digits.
  const Case cases[] = {
      {{"--help"}, 0, "usage: choicefit [--robust] [--refine] [--probabilities FILE] [--html FILE] [--threads N] < control-input > report", ""},
      {{"--help"}, 0, "  --html FILE            one self-contained HTML page", ""},
      {{"--help"}, 0, "  --refine               Newton steps from the optimum", ""},
      {{"--refine=yes"}, 2, "", "unknown argument '--refine=yes'"},
      {{"--version"}, 0, "choicefit ", ""},
      {{"--frobnicate"}, 2, "", "unknown argument '--frobnicate'"},
      {{"a.model", "b.model"}, 2, "", "unknown argument 'b.model'"},
      {{"--print-deck"}, 2, "", "--print-deck needs a model file"},
      {{"missing.model"}, 1, "", "model file (file 'missing.model'): cannot open it: No such file or directory"},
      {{"--help", "extra"}, 2, "", "--help takes no other argument"},
      {{"--probabilities"}, 2, "", "--probabilities needs a file name"},
      {{"--probabilities="}, 2, "", "--probabilities needs a file name"},
      {{"--html"}, 2, "", "--html needs a file name"},
      {{"--html="}, 2, "", "--html needs a file name"},
      {{"--htmlx=a"}, 2, "", "unknown argument '--htmlx=a'"},
      {{"--robust", "--fast"}, 2, "", "unknown argument '--fast'"},
      {{"--threads", "0"}, 2, "", "--threads takes a number from 1 to 256, not '0'"},
      {{"--threads=2x"}, 2, "", "--threads takes a number from 1 to 256, not '2x'"},
      {{"--threads"}, 2, "", "--threads needs a number of threads"},
  };
  for (const Case& c : cases) {
    const ProgramResult run = RunProgram(dir, "", c.arguments);
    EXPECT_EQ(run.exit_status, c.status) << c.arguments[0];
    EXPECT_NE(run.report.find(c.in_output), std::string::npos) << run.report;
    EXPECT_NE(run.errors.find(c.in_errors), std::string::npos) << run.errors;
    // The failing rows have an empty in_output, which the search above accepts with any report, so
    // only this comparison proves that nothing was printed there.
    if (c.status != 0) {
      EXPECT_EQ(run.report, "");
    }
  }
}

TEST(CommandLine, EmptyInputIsAnErrorNamingStandardInput) {
  const auto dir = MakeWorkDirectory("empty_input", {});
  const ProgramResult run = RunProgram(dir, "");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.signal, 0);
  EXPECT_NE(run.errors.find("standard input"), std::string::npos) << run.errors;
  // A run that fails must clean up its scratch files too.
  EXPECT_TRUE(LeftoverScratchFiles(dir).empty());
}

TEST(CommandLine, GroupWithoutModelEchoesEveryKeyThenNamesTheFirstBadSetting) {
  const auto dir = MakeWorkDirectory("echo_only", {});
  // The group sets neither NAMEDEP nor NALT: the first must still appear in the echo, and the
  // second is the setting the error names.
  const ProgramResult run = RunProgram(dir, "start.txt\n&MODEL NOPT=1, NDV=3 /\n");
  EXPECT_NE(run.report.find(" NAMEDEP="), std::string::npos) << run.report;
  // The leading space and trailing comma pin the whole entry, so NDV=30 would not match.
  EXPECT_NE(run.report.find(" NDV=3,"), std::string::npos);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.errors.find("NALT"), std::string::npos) << run.errors;
}

// INIT = 2 would run no pass and exit 0 as if the run had completed: it is refused
// after the echo, as every other key outside its range.
TEST(CommandLine, InitTwoIsRefusedAfterTheEcho) {
  const auto dir = MakeWorkDirectory("init_two", {});
  // NALT is given here, unlike in the test above, so that INIT is the setting refused.
  const ProgramResult run = RunProgram(dir, "start.txt\n&MODEL NOPT=1, NDV=3, NALT=3, INIT=2 /\n");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.report.find(" INIT=2,"), std::string::npos) << run.report;
  // Equality rather than a search: a second message after this one would fail the test.
  EXPECT_EQ(run.errors, "choicefit: standard input: MODEL group: INIT = 2 is outside the allowed range 0..1\n");
}

}  // namespace
}  // namespace choicefit::testing
