// Runs ended by a signal, through the real program on a sample large enough to be
// caught in the middle: SIGTERM and SIGINT end the run as a failed run ends, and
// what a run killed outright leaves (its temporaries) the next run removes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/program_run.h"
#include "e2e/synthetic_choices.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kStaleResults = {"P2Variant1.tab", "UtilityIndex1.txt", "ElaPxUx1.txt",
                                                "Results1.json"};

// A Box-Cox logit on 200,000 observations: seconds of work, on one thread.
ChoiceDesign LongRunDesign() {
  ChoiceDesign design;
  design.estimation = 200000;
  design.box_cox = true;
  design.seed = 40;
  return design;
}

std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "tmp") entries[name] = ReadFile(entry.path());
  }
  return entries;
}

int CountTemporaries(const fs::path& dir) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().find(".choicefit-") != std::string::npos) ++count;
  }
  return count;
}

// Waits until the run has made the temporary of `file` (by default its utility-index
// file, the first it makes): it is then past its start.
bool WaitUntilRunning(const fs::path& dir, const std::string& file = "UtilityIndex1.txt") {
  for (int i = 0; i < 6000; ++i) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename().string().rfind(file + ".choicefit-", 0) == 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(InterruptedRun, SigtermAndSigintEndTheRunAsAFailedRunEnds) {
  struct Case {
    int signal;
    const char* name;
  };
  for (const Case c : {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(c.name);
    const fs::path dir = MakeWorkDirectory(std::string("interrupted_") + c.name, {});
    const ChoiceDesign design = LongRunDesign();
    WriteChoiceData(design, dir / "long.dat");
    const std::string deck = ChoiceControlInput(design, "long.dat", "long.start");
    std::ofstream(dir / "long.start") << "an earlier run's starting values\n";
    std::ofstream(dir / "page.html") << "an earlier run's page\n";
    for (const std::string& file : kStaleResults) std::ofstream(dir / file) << "an earlier run's " << file << "\n";
    std::map<std::string, std::string> expected = Snapshot(dir);
    for (const std::string& file : kStaleResults) expected.erase(file);

    const StartedProgram started = StartProgram(dir, deck, {"--html", "page.html", "--threads", "1"});
    ASSERT_TRUE(WaitUntilRunning(dir));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(started.pid, c.signal), 0);
    const ProgramResult run = WaitForProgram(started);

    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 128 + c.signal);
    EXPECT_EQ(run.errors, std::string("choicefit: ended by ") + c.name + " before the run completed\n");
    EXPECT_NE(run.report.find("NOPT"), std::string::npos);  // the report keeps what was written
    // The folder as it was but for the earlier results of the NUMVT; no temporary left.
    std::map<std::string, std::string> after = Snapshot(dir);
    for (const char* file : {"deck.stdin", "report.out", "errors.out"}) after.erase(file);
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(LeftoverScratchFiles(dir).empty());
  }
}

TEST(InterruptedRun, TheNextRunRemovesTheTemporariesOfAKilledRun) {
  const fs::path dir = MakeWorkDirectory("killed", {SourcePath("examples/travelmode/travelmode.dat")});
  const ChoiceDesign design = LongRunDesign();
  WriteChoiceData(design, dir / "long.dat");
  const StartedProgram started =
      StartProgram(dir, ChoiceControlInput(design, "long.dat", "long.start"), {"--threads", "1"});
  ASSERT_TRUE(WaitUntilRunning(dir, "ElaPxUx1.txt"));  // the last of the three made at the start
  ASSERT_EQ(::kill(started.pid, SIGKILL), 0);
  EXPECT_EQ(WaitForProgram(started).signal, SIGKILL);
  // Nothing can remove them after SIGKILL: the results table's, the utility index's
  // and the elasticity file's.
  ASSERT_EQ(CountTemporaries(dir), 3);

  // The TravelMode logit has the same NUMVT, so the same side files.
  const ProgramResult next = RunProgram(dir, ReadFile(SourcePath("examples/travelmode/mnl.in")));
  EXPECT_EQ(next.exit_status, 0) << next.errors;
  EXPECT_EQ(CountTemporaries(dir), 0);
  EXPECT_TRUE(fs::exists(dir / "UtilityIndex1.txt"));
}

}  // namespace
}  // namespace choicefit::testing
