// Input that used to be read and then ignored without a word, and runs that ended
// short of the maximum without saying why, run through the real program. Each case
// ends as stated: an error naming the line (one line on standard error, a non-zero
// exit, no results file), or a completed run whose standard error warns, line by
// line, about what had no effect. Line numbers count from the deck's first line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/edited_decks.h"
#include "e2e/program_run.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The TravelMode logit of examples/travelmode/mnl.in (lines 2 to 7 the MODEL group,
// 9 to 12 the specific columns, 13 the generic caption, 26 the data file name).
std::string LogitDeck() { return ReadFile(SourcePath("examples/travelmode/mnl.in")); }


// The mixed logit of examples/mixed on its first 300 observations with 20 draws of
// the given kind and seed.
std::string MixedDeck(const std::string& spreads, const std::string& kind_and_seed) {
  std::string deck = ReadFile(SourcePath("examples/mixed/mixed.in"));
  deck = Replaced(deck, "NREAD=1800", "NREAD=300");
  deck = Replaced(deck, "\n0 0 0.1 0.1\n", "\n" + spreads + "\n");
  return Replaced(deck, "\n200 1 0 8\n", "\n20 " + kind_and_seed + " 8\n");
}

// `text` with the byte at `line`, `column` (both from 1) replaced by `c`.
std::string WithByte(std::string text, int line, std::size_t column, char c) {
  std::size_t at = 0;
  for (int l = 1; l < line; ++l) at = text.find('\n', at) + 1;
  text[at + column - 1] = c;
  return text;
}

std::string TravelModeData() { return ReadFile(SourcePath("examples/travelmode/travelmode.dat")); }

struct QuietCase {
  std::string name;
  std::string deck;
  int exit_status;
  // One entry per line of standard error, in order: the texts that line holds.
  std::vector<std::vector<std::string>> errors;
  std::vector<std::pair<std::string, std::string>> files = {};  // written into the work directory
  std::vector<std::string> arguments = {};
  std::vector<std::pair<std::string, std::string>> file_holds = {};  // a file left and a text it holds
  std::vector<std::string> absent = {};                              // files the run leaves absent
};

std::vector<QuietCase> Cases() {
  const std::string d = LogitDeck();
  // The Box-Cox deck with NUMVT 1.
  const std::string v = Replaced(kBoxCoxDeck, "NUMVT=4", "NUMVT=1");
  const std::string data = TravelModeData();
  const std::string warning = "choicefit: warning: ";
  return {
      // A pass that ends short of the maximum: the report as ever, the reason on
      // standard error, in the results file and on the page.
      {"NSTEP left out",
       Replaced(d, "NSTEP=500, ", ""),
       0,
       {{warning, "pass 1 (constants only) ended at the step limit NSTEP = 0 after 1 step",
         "(and so the log-likelihood with constants only)", "raise NSTEP"},
        {warning, "pass 2 (full model) ended at the step limit NSTEP = 0 after 1 step", "raise NSTEP"}},
       {},
       {"--html", "page.html"},
       {{"Results1.json", "\"ending\": \"step limit\""},
        {"Results1.json", "\"warning\": \"pass 2 (full model) ended at the step limit NSTEP = 0"},
        {"page.html", "<p class=\"note warning\" data-pass-warning=\"1\">pass 1 (constants only) ended at the step "
                      "limit NSTEP = 0 after 1 step"},
        {"page.html", "data-pass-warning=\"2\""}}},
      {"WGHT left out",
       Replaced(d, "WGHT=0.1,", ""),
       0,
       {{warning, "pass 1 (constants only) found no improvement at its first step",
         "WGHT = 0 gives the search no step: raise WGHT"},
        {warning, "pass 2 (full model) found no improvement at its first step",
         "its estimates are those of its starting point", "raise WGHT"}},
       {},
       {},
       {{"Results1.json", "\"ending\": \"no improvement\""}, {"Results1.json", "\"nst\": 0"}}},
      {"INIT = 2", Replaced(d, "INIT=0", "INIT=2"), 1,
       {{"standard input: MODEL group: INIT = 2 is outside the allowed range 0..1"}}, {}, {}, {},
       {"Results1.json", "P2Variant1.tab", "UtilityIndex1.txt"}},
      // Values beyond the end of a list: a stored deck may carry notes there.
      {"values beyond the end of a list", Replaced(d, "\n1 1 18\n", "\n1 1 18 5  ! a note\n"), 0,
       {{warning, "standard input, line 9, field 4: alternative 1: code and specific-column variable numbers: "
                         "the list ends with its 3 values; '5' on this line is not read"}},
       {}, {}, {{"Results1.json", "\"ending\": \"tolerance\""}}},
      {"a repeat count beyond the end of a list", Replaced(d, "\n3 7 11 15\n", "\n3 7 11 3*15\n"), 0,
       {{"standard input, line 24, field 5: cost variable numbers: the list ends with its 4 values; the rest of the "
         "repeat count of '15' on this line is not read"}}},
      // A MODEL key given twice.
      {"MODEL key given twice with another value", Replaced(d, "NDV=4,", "NDV=4, NDV=3,"), 1,
       {{"standard input, line 3: NDV is given a second time (first on line 3) with another value"}}, {}, {}, {},
       {"Results1.json"}},
      {"NSV element given twice with another value", Replaced(d, "NGV=2,", "NGV=2, NSV(4)=1,"), 1,
       {{"standard input, line 3: NSV(4) is given a second time (first on line 3) with another value"}}},
      {"MODEL key given twice with the same value", Replaced(d, "NREAD=210,", "NREAD=210, NSTEP=500,"), 0,
       {{warning, "standard input, line 6: NSTEP is given a second time (first on line 2) with the same value, "
                         "which changes nothing"}},
       {}, {}, {{"Results1.json", "\"ending\": \"tolerance\""}}},
      {"NSV counts past NDV", Replaced(d, "NSV=2,1,1,0,", "NSV=2,1,1,0,3,"), 0,
       {{warning, "standard input: MODEL group: NSV(5) = 3 has no effect: only the first NDV = 4 counts define "
                         "columns"}}},
      // The lines after the data file name.
      {"second DATA group",
       ReadFile(SourcePath("examples/choice_column/travelmode_wide.in")) +
           "&DATA FORM='CHOICE', ALTNAMES='AIR','TRAIN','BUS','CAR', CHOICE='MODE' /\n",
       1,
       {{"standard input, line 29: a second DATA group: the first started on line 27; give one DATA group"}},
       {{"travelmode_wide.csv", ReadFile(SourcePath("examples/choice_column/travelmode_wide.csv"))}}},
      {"misspelt DATA group", d + "&DAT FORM='CHOICE' /\n", 1,
       {{"standard input, line 27: '&DAT' is not a group of the control input: the only group after the data file "
         "name is the DATA group (&DATA ... /)"}},
       {}, {}, {}, {"Results1.json"}},
      {"DATA group after other lines", d + "NOTES\n&DATA FORM='CHOICE' /\n", 1,
       {{warning, "standard input, line 27: the control input goes on after the data file name: 'NOTES'"},
        {"standard input, line 28: this DATA group comes after other lines"}}},
      {"notes after the data file name", d + "\nrun of 4 January\n$END\n", 0,
       {{warning, "standard input, line 28: the control input goes on after the data file name: 'run of 4 "
                         "January' and what follows are not read"}}},
      // Lambda groups that no column uses.
      {"estimated lambda group that no column uses", Replaced(v, "0 0 0 0 1 2 0", "0 0 0 0 1 1 0"), 1,
       {{"standard input, line 23: lambda group of each column: no column is in lambda group 2, whose lambda is "
         "estimated: it would have no effect on the likelihood and leave every standard error undefined"}},
       {}, {}, {}, {"Results1.json"}},
      {"fixed lambda group that no column uses",
       Replaced(Replaced(Replaced(v, "0 0 0 0 1 2 0", "0 0 0 0 1 1 0"), "\n1 1.0\n1 1.0\n", "\n1 1.0\n0 1.0\n"),
                "NFL=0", "NFL=1"),
       0,
       {{warning,
         "standard input, line 23: lambda group of each column: no column is in lambda group 2, whose lambda is "
         "fixed: it has no effect"}}},
      // A start the mixed logit cannot evaluate: refused as a utility above the ceiling is.
      {"mixed-logit starting spread of 1e300", MixedDeck("0 0 1e300 0.1", "1 0"), 1,
       {{"the run cannot go on: the starting point of the full model is outside the admissible region (a draw of "
         "the random coefficient whose spread is entry 5 of the parameter vector is -inf in observation 1, not a "
         "finite number)"}},
       {{"panel.csv", ReadFile(SourcePath("examples/mixed/panel.csv"))}}, {}, {},
       {"Results27.json", "Conditionals27.csv"}},
      // Two equal names in the fixed columns of a data file.
      {"equal names in the fixed columns", d, 0,
       {{warning, "channel 7 (file 'travelmode.dat'): variable 3 (line 2, columns 21-30) and variable 11 "
                         "(line 3, columns 21-30) are both named 'GC_AIR'"}},
       {{"travelmode.dat", Replaced(data, "GC_BUS    ", "GC_AIR    ")}}},
      // Messages that said too little.
      {"MODEL group without its closing slash", Replaced(d, "NAMEDEP='MODE' /", "NAMEDEP='MODE'"), 1,
       {{"standard input, line 8: the MODEL group started on line 2 is not closed: its closing / is missing before "
         "this line, which holds no assignment (NAMEDEP: expected a quoted name, found 'ALTERNATIVE-SPECIFIC')"}}},
      {"a list too few", Replaced(d, "\n4\nGENERIC", "\nGENERIC"), 1,
       {{"standard input, line 12, field 1: expected an integer in alternative 4: code and specific-column variable "
         "numbers, found 'GENERIC' (if this line is a caption, the records above it hold a list too few: this line "
         "was to hold the 1 value of alternative 4: code and specific-column variable numbers)"}}},
      {"a value too few", Replaced(d, "\n3 7 11 15\n", "\n3 7 11\n"), 1,
       {{"standard input, line 25, field 4: expected an integer in cost variable numbers, found 'DATA' (this list of "
         "4 values began on line 24 and went on into this line: a value is missing on line 24 or in a list above "
         "it)"}}},
      {"NUL byte in a data field", d, 1,
       {{"channel 7 (file 'travelmode.dat'), line 6, field 2: estimation observation 1: expected a number in columns "
         "11-20 (f10.2), found '     6\\x00.00'"}},
       {{"travelmode.dat", WithByte(data, 6, 17, '\0')}}},
      {"over-large count in a data layout", d, 1,
       {{"channel 7 (file 'travelmode.dat'), line 1", "a repeat count must be between 1 and 10000, found 12345678901"}},
       {{"travelmode.dat", "(12345678901f10.2)" + data.substr(data.find('\n'))}}},
  };
}

TEST(QuietInput, EveryCaseIsAnErrorOrAWarningNamingWhatHadNoEffect) {
  int number = 0;
  for (const QuietCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const fs::path dir = MakeWorkDirectory("quiet_input_" + std::to_string(++number),
                                           {SourcePath("examples/travelmode/travelmode.dat")});
    for (const auto& [name, content] : c.files) std::ofstream(dir / name, std::ios::binary) << content;
    const ProgramResult run = RunProgram(dir, c.deck, c.arguments);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.errors;
    const std::vector<std::string> lines = Lines(run.errors);
    EXPECT_EQ(lines.size(), c.errors.size()) << run.errors;
    for (std::size_t l = 0; l < std::min(lines.size(), c.errors.size()); ++l) {
      EXPECT_EQ(lines[l].rfind("choicefit: ", 0), 0u) << lines[l];
      for (const std::string& part : c.errors[l]) {
        EXPECT_NE(lines[l].find(part), std::string::npos) << "'" << part << "' not in line " << l + 1 << ": "
                                                          << lines[l];
      }
    }
    // A failed run ends with its error, the one line without "warning".
    if (c.exit_status != 0 && !lines.empty()) {
      EXPECT_EQ(lines.back().find("warning"), std::string::npos);
    }
    if (c.exit_status == 0) {
      EXPECT_TRUE(fs::is_regular_file(dir / "Results1.json"));
    }
    for (const auto& [file, text] : c.file_holds) {
      EXPECT_NE(ReadFile(dir / file).find(text), std::string::npos) << file << " lacks: " << text;
    }
    for (const std::string& file : c.absent) EXPECT_FALSE(fs::exists(dir / file)) << file;
    EXPECT_TRUE(LeftoverScratchFiles(dir).empty());
  }
}

// The report of a run is unchanged by what the run warns about: values beyond
// the end of a list, a key given twice with its value, notes after the data file
// name leave every figure as in the plain deck.
TEST(QuietInput, WhatAWarningNamesChangesNoFigure) {
  const std::string d = LogitDeck();
  std::string noted = Replaced(d, "\n1 1 18\n", "\n1 1 18 5\n");
  noted = Replaced(noted, "NREAD=210,", "NREAD=210, NSTEP=500,");
  noted += "\nnotes\n";
  const fs::path plain_dir = MakeWorkDirectory("quiet_plain", {SourcePath("examples/travelmode/travelmode.dat")});
  const fs::path noted_dir = MakeWorkDirectory("quiet_noted", {SourcePath("examples/travelmode/travelmode.dat")});
  const ProgramResult plain = RunProgram(plain_dir, d);
  const ProgramResult warned = RunProgram(noted_dir, noted);
  ASSERT_EQ(plain.exit_status, 0) << plain.errors;
  ASSERT_EQ(warned.exit_status, 0) << warned.errors;
  EXPECT_EQ(plain.errors, "");
  EXPECT_EQ(Lines(warned.errors).size(), 3u) << warned.errors;
  ExpectSameFiles(plain_dir, noted_dir, {"P2Variant1.tab", "UtilityIndex1.txt", "ElaPxUx1.txt", "mnl.start"});
  // The echo shows the settings, not the deck's text: the reports agree too.
  EXPECT_EQ(WithoutTiming(plain.report), WithoutTiming(warned.report));
}

// The seed of the draws is a 64-bit integer: 2^32 + 5 gives other draws than 5,
// which a seed cut to 32 bits would not, and the report prints it whole.
TEST(QuietInput, TheSeedOfTheDrawsHas64Bits) {
  const fs::path dir = MakeWorkDirectory("quiet_seed", {SourcePath("examples/mixed/panel.csv")});
  const auto fit = [&](const std::string& seed) {
    const ProgramResult run = RunProgram(dir, MixedDeck("0 0 0.1 0.1", "3 " + seed));
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    std::ifstream in(dir / "Results27.json");
    const nlohmann::json results = nlohmann::json::parse(in);
    EXPECT_EQ(results["mixed"]["draws"]["seed"].get<long long>(), std::stoll(seed));
    return std::make_pair(results["fit"]["log_likelihood"]["at_convergence"].get<double>(), run.report);
  };
  const auto [small, small_report] = fit("5");
  const auto [large, large_report] = fit("4294967301");
  const auto [again, again_report] = fit("5");
  EXPECT_EQ(small, again);
  EXPECT_NE(small, large);
  EXPECT_NE(small_report.find("pseudo-random draws per person (seed           5)"), std::string::npos);
  EXPECT_NE(large_report.find("(seed  4294967301)"), std::string::npos);
  const auto [lowest, lowest_report] = fit("-9223372036854775808");
  EXPECT_TRUE(std::isfinite(lowest));
  EXPECT_NE(lowest_report.find("(seed -9223372036854775808)"), std::string::npos);
  const ProgramResult beyond = RunProgram(dir, MixedDeck("0 0 0.1 0.1", "3 9223372036854775808"));
  EXPECT_EQ(beyond.exit_status, 1);
  EXPECT_NE(beyond.errors.find("standard input, line 21, field 3: the integer '9223372036854775808' is out of the "
                               "64-bit range in draws record"),
            std::string::npos)
      << beyond.errors;
}

}  // namespace
}  // namespace choicefit::testing
