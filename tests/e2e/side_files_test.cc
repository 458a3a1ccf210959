// The files a run replaces, through the real program: an output named after an input
// is refused before anything is written; a run that does not complete leaves the
// folder as it found it, but for the removal of its NUMVT's earlier results; a
// completed run replaces its files whole; temporaries never follow a link, a killed
// run's are removed by the next run, a live run's never; and runs at once in one
// folder all complete, with complete files.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

const std::string kStart = " -283.5 5.5 0.0125 3.75 3.125 -0.015 -0.09625\n";
// An earlier run's results of NUMVT 1: a failed run removes them at its end.
const std::vector<std::string> kStaleResults = {"P2Variant1.tab", "UtilityIndex1.txt", "ElaPxUx1.txt",
                                                "Results1.json", "Conditionals1.csv"};
// What RunProgram itself writes in the directory.
const std::set<std::string> kRunnerFiles = {"deck.stdin", "report.out", "errors.out"};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Every entry of the directory but the scratch folder: a file's bytes, a link's target.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "tmp") continue;
    entries[name] = entry.is_symlink() ? "link to " + fs::read_symlink(entry.path()).string()
                                       : ReadFile(entry.path());
  }
  return entries;
}

struct Case {
  std::string name;
  std::vector<std::string> arguments;
  std::string first_line = "mnl.start";  // the starting-values file the deck names
  std::string from, to;                   // a change of the deck, when `from` is set
  int exit_status = 0;
  std::vector<std::string> message = {};  // parts of the one line on standard error
  bool removes_stale = false;             // the failure came after NUMVT was read
  std::function<void(const fs::path&)> prepare = {};
  std::vector<std::string> replaced = {};  // files a completed run writes anew
  std::vector<std::string> gone = {};      // files a completed run removes
};

TEST(SideFiles, OutputsNamedAfterInputsAreRefusedAndFailedRunsLeaveTheFolderAsFound) {
  const std::string deck = ReadFile(SourcePath("examples/travelmode/mnl.in"));
  const std::vector<std::string> completed = {"P2Variant1.tab", "UtilityIndex1.txt", "ElaPxUx1.txt",
                                              "Results1.json", "mnl.start"};
  int lock_fd = -1;
  const Case cases[] = {
      {"--html names the data file", {"--html", "travelmode.dat"}, "mnl.start", "", "", 1,
       {"--html (file 'travelmode.dat')", "is the data file"}, true},
      {"--probabilities names the data file by another path", {"--probabilities", "./travelmode.dat"}, "mnl.start",
       "", "", 1, {"--probabilities (file './travelmode.dat')", "is the data file"}, true},
      {"--html names the deck", {"--html", "deck.stdin"}, "mnl.start", "", "", 1,
       {"--html (file 'deck.stdin')", "is the control input on standard input"}},
      {"--probabilities names the starting-values file", {"--probabilities", "mnl.start"}, "mnl.start", "", "", 1,
       {"--probabilities (file 'mnl.start')", "already the file for the starting values (channel 4)"}},
      {"--html and --probabilities name one file", {"--probabilities", "out.txt", "--html", "out.txt"}, "mnl.start",
       "", "", 1, {"--html (file 'out.txt')", "already the file for the probabilities"}},
      {"--html names the results file", {"--html", "Results1.json"}, "mnl.start", "", "", 1,
       {"results file (file 'Results1.json')", "already the file for the page (--html)"}},
      {"starting values named after the data file", {}, "travelmode.dat", "", "", 1,
       {"channel 4 (file 'travelmode.dat')", "the starting values is the data file"}, true},
      {"starting values named after the data file, INIT=1", {}, "travelmode.dat", "INIT=0", "INIT=1", 1,
       {"channel 4 (file 'travelmode.dat')", "the starting values is the data file"}, true},
      {"starting values named after the deck", {}, "deck.stdin", "", "", 1,
       {"channel 4 (file 'deck.stdin')", "is the control input on standard input"}},
      {"starting values named after a side file", {}, "UtilityIndex1.txt", "", "", 1,
       {"channel 9 (file 'UtilityIndex1.txt')", "already the file for the starting values"}},
      {"a failed run makes no starting-values file", {"--html", "page.html"}, "new.start", "NREAD=210", "NREAD=211",
       1, {"estimation observation 211"}, true},
      {"a failed run at its end keeps the options' files and the starting values",
       {"--html", "page.html", "--probabilities", "p.csv"}, "mnl.start", "", "", 1,
       {"HTML page (file 'page.html')", "cannot open the file for writing"}, true,
       [](const fs::path& dir) {
         std::ofstream(dir / "p.csv") << "an earlier run's probabilities\n";
         fs::create_directory(dir / "page.html");  // the page is the last file made
       }},
      // Completed runs.
      {"a completed run replaces every file whole", {"--html", "page.html", "--probabilities", "p.csv"}, "mnl.start",
       "", "", 0, {}, false,
       [](const fs::path& dir) {
         std::ofstream(dir / "page.html") << "an earlier run's page\n";
         std::ofstream(dir / "p.csv") << "an earlier run's probabilities\n";
       },
       {"page.html", "p.csv"}},
      {"a link planted under a temporary's name is not followed", {}, "mnl.start", "", "", 0, {}, false,
       [](const fs::path& dir) {
         std::ofstream(dir / "victim.txt") << "not the program's\n";
         fs::create_symlink("victim.txt", dir / "P2Variant1.tab.choicefit-aaaaaa");
         fs::create_symlink("victim.txt", dir / "mnl.start.choicefit-bbbbbb");
       }},
      {"a killed run's temporaries go, a live run's and others' stay", {}, "mnl.start", "", "", 0, {}, false,
       [&lock_fd](const fs::path& dir) {
         for (const char* name : {"UtilityIndex1.txt.choicefit-Ab12cd", "Results1.json.choicefit-x0X0x0",
                                  "UtilityIndex1.txt.choicefit-locked", "notes.txt.choicefit-Ab12cd",
                                  "UtilityIndex1.txt.choicefit-toolong", "UtilityIndex1.txt.partial"}) {
           std::ofstream(dir / name) << "a temporary\n";
         }
         // A live run holds its temporary locked, as this process does now.
         lock_fd = ::open((dir / "UtilityIndex1.txt.choicefit-locked").c_str(), O_RDONLY | O_CLOEXEC);
         ASSERT_GE(lock_fd, 0);
         ASSERT_EQ(::flock(lock_fd, LOCK_EX), 0);
       },
       {}, {"UtilityIndex1.txt.choicefit-Ab12cd", "Results1.json.choicefit-x0X0x0"}},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = MakeWorkDirectory("side_files_" + std::to_string(++number),
                                           {SourcePath("examples/travelmode/travelmode.dat")});
    std::ofstream(dir / "mnl.start") << kStart;
    for (const std::string& file : kStaleResults) std::ofstream(dir / file) << "an earlier run's " << file << "\n";
    std::ofstream(dir / "deck.stdin");  // RunProgram writes the deck here; it is an input
    if (c.prepare) c.prepare(dir);
    std::string this_deck = Replaced(deck, "mnl.start\n", c.first_line + "\n");
    if (!c.from.empty()) this_deck = Replaced(this_deck, c.from, c.to);
    std::map<std::string, std::string> before = Snapshot(dir);
    before["deck.stdin"] = this_deck;

    const ProgramResult run = RunProgram(dir, this_deck, c.arguments);
    if (lock_fd >= 0) {
      ::close(lock_fd);
      lock_fd = -1;
    }
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.errors;
    EXPECT_TRUE(LeftoverScratchFiles(dir).empty());
    const std::map<std::string, std::string> after = Snapshot(dir);
    if (c.exit_status != 0) {
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
      for (const std::string& part : c.message) {
        EXPECT_NE(run.errors.find(part), std::string::npos) << "'" << part << "' not in: " << run.errors;
      }
      // The folder as it was, but for the stale results of a run that got as far as NUMVT.
      std::map<std::string, std::string> expected = before;
      if (c.removes_stale) {
        for (const std::string& file : kStaleResults) {
          if (!fs::is_directory(dir / file)) expected.erase(file);
        }
      }
      for (const std::string& file : kRunnerFiles) expected[file] = after.count(file) ? after.at(file) : "";
      EXPECT_EQ(after, expected);
      continue;
    }
    EXPECT_EQ(run.errors, "");
    for (const std::string& file : completed) {
      ASSERT_TRUE(after.count(file)) << file;
      EXPECT_NE(after.at(file), before.count(file) ? before.at(file) : "") << file;
    }
    EXPECT_EQ(after.at("Results1.json").back(), '\n');
    EXPECT_NE(after.at("Results1.json").find("\"schema\""), std::string::npos);
    for (const std::string& file : c.replaced) {
      ASSERT_TRUE(after.count(file)) << file;
      EXPECT_NE(after.at(file), before.at(file)) << file;
    }
    if (after.count("page.html")) {
      EXPECT_NE(after.at("page.html").find("</html>"), std::string::npos);
    }
    // Every other file as it was; the temporaries of the run gone with it.
    for (const auto& [name, content] : before) {
      const bool written = std::find(completed.begin(), completed.end(), name) != completed.end() ||
                           std::find(c.replaced.begin(), c.replaced.end(), name) != c.replaced.end() ||
                           kRunnerFiles.count(name) != 0;
      const bool removed = std::find(c.gone.begin(), c.gone.end(), name) != c.gone.end();
      if (removed) {
        EXPECT_FALSE(after.count(name)) << name;
      } else if (!written) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_EQ(after.at(name), content) << name;
      }
    }
    for (const auto& [name, content] : after) {
      if (name.find(".choicefit-") != std::string::npos) {
        EXPECT_TRUE(before.count(name)) << name;
      }
    }
    EXPECT_EQ(ReadFile(dir / "victim.txt"), fs::exists(dir / "victim.txt") ? "not the program's\n" : "");
  }
}

// The mixed logit's conditionals file follows the rule of the other side files: a
// run that fails after writing it (its results file cannot be made at the end)
// leaves neither its own nor an earlier run's; a completed run leaves its own.
TEST(SideFiles, TheConditionalsFileOfAFailedRunIsGoneWithTheEarlierOne) {
  const std::string deck = ReadFile(SourcePath("examples/mixed/mixed.in"));
  const fs::path dir = MakeWorkDirectory("side_files_conditionals", {SourcePath("examples/mixed/panel.csv")});
  std::ofstream(dir / "Conditionals27.csv") << "an earlier run's conditionals\n";
  fs::create_directory(dir / "Results27.json");
  const ProgramResult failed = RunProgram(dir, deck);
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_NE(failed.errors.find("results file (file 'Results27.json')"), std::string::npos) << failed.errors;
  EXPECT_FALSE(fs::exists(dir / "Conditionals27.csv"));
  EXPECT_FALSE(fs::exists(dir / "UtilityIndex27.txt"));
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().find(".choicefit-"), std::string::npos) << entry.path();
  }
  fs::remove(dir / "Results27.json");
  const ProgramResult completed = RunProgram(dir, deck);
  EXPECT_EQ(completed.exit_status, 0) << completed.errors;
  EXPECT_EQ(ReadFile(dir / "Conditionals27.csv").rfind("person,", 0), 0u);
}

// With a model file in place of the deck, the model file and the data table it reads
// are inputs no output may replace, --print-deck's derived table among them.
TEST(SideFiles, AModelFileAndItsDataAreNoOutputs) {
  const fs::path dir = MakeWorkDirectory("side_files_model_file", {SourcePath("examples/swissmetro/logit.model"),
                                                                    SourcePath("examples/swissmetro/swissmetro.dat")});
  std::ofstream(dir / "sm.model") << Replaced(ReadFile(dir / "logit.model"), "swissmetro.dat", "sm.csv");
  fs::copy_file(dir / "swissmetro.dat", dir / "sm.csv");
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"logit.model", "--html", "swissmetro.dat"}, "--html (file 'swissmetro.dat'): the file for the page is the "
                                                    "model file's data file"},
      {{"logit.model", "--probabilities", "logit.model"}, "the file for the probabilities is the model file"},
      {{"--print-deck", "sm.model"}, "derived data table (file 'sm.csv'): the file for the derived table is the "
                                     "model file's data file"},
  };
  const std::map<std::string, std::string> before = Snapshot(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const ProgramResult run = RunProgram(dir, "", c.arguments);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    std::map<std::string, std::string> after = Snapshot(dir);
    for (const std::string& file : kRunnerFiles) after.erase(file);
    EXPECT_EQ(after, before);
  }
}

// Runs at once in one folder with one NUMVT and the same option files: each
// completes, and the files left are whole, as a run alone writes them.
TEST(SideFiles, RunsAtOnceInOneFolderAllCompleteWithWholeFiles) {
  const std::string deck = ReadFile(SourcePath("examples/travelmode/mnl.in"));
  const std::vector<std::string> arguments = {"--html", "page.html", "--probabilities", "p.csv", "--threads", "2"};
  const fs::path alone = MakeWorkDirectory("side_files_alone", {SourcePath("examples/travelmode/travelmode.dat")});
  const ProgramResult reference = RunProgram(alone, deck, arguments);
  ASSERT_EQ(reference.exit_status, 0) << reference.errors;

  const fs::path dir = MakeWorkDirectory("side_files_at_once", {SourcePath("examples/travelmode/travelmode.dat")});
  constexpr int kRuns = 6;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<StartedProgram> started;
    for (int r = 0; r < kRuns; ++r) started.push_back(StartProgram(dir, deck, arguments, std::to_string(r) + "."));
    for (const StartedProgram& program : started) {
      const ProgramResult run = WaitForProgram(program);
      EXPECT_EQ(run.exit_status, 0) << run.errors;
      EXPECT_EQ(run.errors, "");
      EXPECT_EQ(WithoutTiming(run.report), WithoutTiming(reference.report));
    }
    ExpectSameFiles(alone, dir, {"P2Variant1.tab", "UtilityIndex1.txt", "ElaPxUx1.txt", "mnl.start", "p.csv"});
    const std::string json = ReadFile(dir / "Results1.json");
    EXPECT_EQ(json.substr(0, 1), "{");
    EXPECT_EQ(json.size() > 2 ? json.substr(json.size() - 2) : json, "}\n");
    EXPECT_NE(ReadFile(dir / "page.html").find("</html>"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_EQ(entry.path().filename().string().find(".choicefit-"), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
}  // namespace choicefit::testing
