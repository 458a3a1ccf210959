// Control inputs written in older habits run with the meaning their settings
// have always had: compared with the same deck in today's form, the report and
// every side file are the same but for the lines that show the setting itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kSideFiles = {"P2Variant1.tab", "UtilityIndex1.txt", "ElaPxUx1.txt", "mnl.start"};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The report without the timing line that ends it.
std::vector<std::string> ReportLines(const ProgramResult& run) {
  std::vector<std::string> lines = Lines(run.report);
  while (!lines.empty() && lines.back().find("CPU TIME:") == std::string::npos) lines.pop_back();
  if (!lines.empty()) lines.pop_back();
  return lines;
}

struct DeckRun {
  ProgramResult result;
  fs::path directory;
};

DeckRun RunTravelMode(const std::string& name, const std::string& deck) {
  const fs::path dir = MakeWorkDirectory(name, {SourcePath("examples/travelmode/travelmode.dat")});
  DeckRun run{RunProgram(dir, deck), dir};
  EXPECT_EQ(run.result.exit_status, 0) << name << ": " << run.result.errors;
  return run;
}

const std::string& Deck() {
  static const std::string deck = ReadFile(SourcePath("examples/travelmode/mnl.in"));
  return deck;
}

void ExpectSameSideFiles(const DeckRun& a, const DeckRun& b) {
  for (const std::string& file : kSideFiles) {
    EXPECT_FALSE(ReadFile(a.directory / file).empty()) << file;
    EXPECT_EQ(ReadFile(a.directory / file), ReadFile(b.directory / file)) << file;
  }
}

// `changed` differs from `base` only in the lines that contain one of `marks`.
void ExpectOnlyLinesWith(const DeckRun& base, const DeckRun& changed, const std::vector<std::string>& marks) {
  const std::vector<std::string> a = ReportLines(base.result);
  const std::vector<std::string> b = ReportLines(changed.result);
  ASSERT_EQ(a.size(), b.size());
  int differing = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    ++differing;
    bool marked = false;
    for (const std::string& mark : marks) marked = marked || b[i].find(mark) != std::string::npos;
    EXPECT_TRUE(marked) << "line " << i + 1 << ":\n  " << a[i] << "\n  " << b[i];
  }
  EXPECT_GT(differing, 0);
}

TEST(OldControlInputs, DollarStartClosedBySlash) {
  const DeckRun base = RunTravelMode("old_inputs_ampersand", Deck());
  const DeckRun dollar = RunTravelMode("old_inputs_dollar", Replaced(Deck(), "&MODEL", "$MODEL"));
  EXPECT_EQ(ReportLines(dollar.result), ReportLines(base.result));
  ExpectSameSideFiles(base, dollar);
}

// NPRINT and NRES below 0 list nothing, as 0 does; the echo shows them as given.
TEST(OldControlInputs, NegativeListingCountsListNothing) {
  const std::string zero = Replaced(Replaced(Deck(), "NPRINT=3", "NPRINT=0"), "NRES=5", "NRES=0");
  const DeckRun base = RunTravelMode("old_inputs_counts_zero", zero);
  const DeckRun negative = RunTravelMode("old_inputs_counts_negative",
                                         Replaced(Replaced(zero, "NPRINT=0", "NPRINT=-1"), "NRES=0", "NRES=-4"));
  EXPECT_EQ(base.result.report.find("first observations used in estimation"), std::string::npos);
  EXPECT_EQ(base.result.report.find("residuals listed"), std::string::npos);
  ExpectOnlyLinesWith(base, negative, {"NPRINT=-1", "NRES=-4"});
  ExpectSameSideFiles(base, negative);
}

// NSTEP below 0 reaches the step limit at once, as 0 does.
TEST(OldControlInputs, NegativeStepLimitStopsAtOnce) {
  const DeckRun base = RunTravelMode("old_inputs_nstep_zero", Replaced(Deck(), "NSTEP=500", "NSTEP=0"));
  const DeckRun negative = RunTravelMode("old_inputs_nstep_negative", Replaced(Deck(), "NSTEP=500", "NSTEP=-2"));
  // The echo of the group and the minimizer's own echo of its settings.
  ExpectOnlyLinesWith(base, negative, {"NSTEP=-2,", "        -2   0.1D+01"});
  ExpectSameSideFiles(base, negative);
  // The search did not move: the estimates are the starting point.
  const DeckRun full = RunTravelMode("old_inputs_nstep_full", Deck());
  EXPECT_NE(ReadFile(full.directory / "mnl.start"), ReadFile(negative.directory / "mnl.start"));
}

// A listed dummy of a kind other than 2 (quasi) or 3 (real) is named in the
// dummy note with a label of its own, and its elasticities are not corrected:
// every figure is that of the run that lists no dummy.
TEST(OldControlInputs, ListedDummyOfAnotherKind) {
  const DeckRun base = RunTravelMode("old_inputs_no_dummy", Deck());
  const DeckRun other = RunTravelMode(
      "old_inputs_other_dummy", Replaced(Deck(), "LISTED DUMMIES: COUNT\n0\n", "LISTED DUMMIES: COUNT\n1\n18\n7\n"));
  const std::vector<std::string> a = ReportLines(base.result);
  std::vector<std::string> b = ReportLines(other.result);
  const std::string stars = " *******************************************************";
  const std::vector<std::string> note = {" ",
                                         stars,
                                         " The elasticity of P(i) and change in P(i) are corrected",
                                         " for the positive observations of the following dummies:",
                                         "  18  HINC      - Other kind ",
                                         stars};
  auto at = std::search(b.begin(), b.end(), note.begin(), note.end());
  ASSERT_NE(at, b.end()) << other.result.report;
  b.erase(at, at + static_cast<std::ptrdiff_t>(note.size()));
  EXPECT_EQ(b, a);
  ExpectSameSideFiles(base, other);
}

}  // namespace
}  // namespace choicefit::testing
