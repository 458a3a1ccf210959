// Tables in the choice-column and long forms (DATA group) through the real
// program. Each run is compared with the run of its fields-form twin: the same
// data written, by the plain conversion below, as a header table of the constant,
// the variables and one 1/0/-1 choice field per alternative. The two must give
// the same report (the echo of the DATA group aside) and the same side files:
// nothing after the reading knows which form the data came in. The TravelMode
// examples must also give the estimates of the fixed-layout TravelMode deck, and
// with them the published fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "e2e/reported_parameters.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

std::string Unquoted(std::string field) {
  if (field.size() >= 2 && field.front() == '"') return field.substr(1, field.size() - 2);
  return field;
}

// The examples' tables: commas, no comma inside a field.
Table ReadTable(const std::string& text) {
  Table table;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(Unquoted(field));
    if (table.header.empty()) {
      table.header = fields;
    } else {
      table.rows.push_back(fields);
    }
  }
  return table;
}

std::size_t Column(const Table& table, const std::string& name) {
  const auto at = std::find(table.header.begin(), table.header.end(), name);
  EXPECT_NE(at, table.header.end()) << name;
  return static_cast<std::size_t>(at - table.header.begin());
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Alternative 1..n named or numbered by `text`.
std::size_t AlternativeOf(const std::string& text, const std::vector<std::string>& alternatives) {
  for (std::size_t k = 0; k < alternatives.size(); ++k) {
    if (Lower(text) == Lower(alternatives[k])) return k + 1;
  }
  return static_cast<std::size_t>(std::stoi(text));
}

std::string Joined(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& field : fields) line += (line.empty() ? "" : ",") + field;
  return line + "\n";
}

// The wide table as the fields form: CONSTANT, every column (the choice as the
// alternative's number), then the choice fields.
std::string FieldsTwinOfWide(const Table& wide, const std::string& choice, const std::vector<std::string>& avail,
                             const std::vector<std::string>& alternatives) {
  std::vector<std::string> header = {"CONSTANT"};
  header.insert(header.end(), wide.header.begin(), wide.header.end());
  header.insert(header.end(), alternatives.begin(), alternatives.end());
  std::string text = Joined(header);
  for (const std::vector<std::string>& row : wide.rows) {
    std::vector<std::string> out = {"1"};
    const std::size_t chosen = AlternativeOf(row[Column(wide, choice)], alternatives);
    for (std::size_t c = 0; c < row.size(); ++c) {
      out.push_back(c == Column(wide, choice) ? std::to_string(chosen) : row[c]);
    }
    for (std::size_t k = 1; k <= alternatives.size(); ++k) {
      const bool available = avail.empty() || std::stod(row[Column(wide, avail[k - 1])]) == 1;
      out.push_back(!available ? "-1" : k == chosen ? "1" : "0");
    }
    text += Joined(out);
  }
  return text;
}

// The long table as the fields form: one line per run of rows with one ID,
// CONSTANT, each other column once per alternative (0 without a row), then the
// choice fields (-1 without a row).
std::string FieldsTwinOfLong(const Table& long_table, const std::string& id, const std::string& alt,
                             const std::string& choice, const std::vector<std::string>& alternatives) {
  const std::size_t n = alternatives.size();
  std::vector<std::size_t> values;
  for (std::size_t c = 0; c < long_table.header.size(); ++c) {
    const std::string& name = long_table.header[c];
    if (name != id && name != alt && name != choice) values.push_back(c);
  }
  std::vector<std::string> header = {"CONSTANT"};
  for (const std::size_t c : values) {
    for (const std::string& a : alternatives) header.push_back(long_table.header[c] + "_" + a);
  }
  header.insert(header.end(), alternatives.begin(), alternatives.end());
  std::string text = Joined(header);
  for (std::size_t r = 0; r < long_table.rows.size();) {
    std::vector<std::string> out(1 + values.size() * n, "0");
    out[0] = "1";
    std::vector<std::string> choices(n, "-1");
    const std::string& observation = long_table.rows[r][Column(long_table, id)];
    for (; r < long_table.rows.size() && long_table.rows[r][Column(long_table, id)] == observation; ++r) {
      const std::vector<std::string>& row = long_table.rows[r];
      const std::size_t k = AlternativeOf(row[Column(long_table, alt)], alternatives);
      const std::string flag = Lower(row[Column(long_table, choice)]);
      choices[k - 1] = flag == "yes" || flag == "true" || flag == "1" ? "1" : "0";
      for (std::size_t v = 0; v < values.size(); ++v) out[1 + v * n + k - 1] = row[values[v]];
    }
    out.insert(out.end(), choices.begin(), choices.end());
    text += Joined(out);
  }
  return text;
}

// The deck without its DATA group (the last lines, from &DATA or $DATA on), reading `data`.
std::string FieldsDeck(const std::string& deck, const std::string& table_file, const std::string& data) {
  std::string twin = deck.substr(0, std::min(deck.find("&DATA"), deck.find("$DATA")));
  twin.replace(twin.find(table_file), table_file.size(), data);
  return twin;
}

// The report without the echo of the DATA group and the timing line.
std::string WithoutDataEcho(const std::string& report) {
  std::string text = WithoutTiming(report);
  const std::size_t start = text.find(" &DATA\n");
  if (start == std::string::npos) return text;
  return text.erase(start, text.find(" /\n", start) + 3 - start);
}

fs::path FolderCopy(const std::string& example, const std::string& run_name) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(SourcePath("examples/" + example))) files.push_back(entry.path());
  return MakeWorkDirectory(run_name, files);
}

// Runs `deck` on `table_file` in `dir`, and its fields-form twin beside it, and
// compares the two runs. Returns the first run's report.
std::string ExpectTheRunOfTheFieldsTwin(const fs::path& dir, const std::string& deck, const std::string& table_file,
                                        const std::string& twin_table) {
  const ProgramResult run = RunProgram(dir, deck);
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  const fs::path twin_dir = MakeWorkDirectory(dir.filename().string() + "_twin", {});
  std::ofstream(twin_dir / "twin.csv", std::ios::binary) << twin_table;
  const ProgramResult twin = RunProgram(twin_dir, FieldsDeck(deck, table_file, "twin.csv"));
  EXPECT_EQ(twin.exit_status, 0) << twin.errors;
  EXPECT_NE(run.report.find(" &DATA\n FORM="), std::string::npos);
  EXPECT_EQ(WithoutDataEcho(run.report), WithoutTiming(twin.report));
  std::vector<std::string> side_files = {"P2Variant1.tab", "UtilityIndex1.txt", "ElaPxUx1.txt"};
  ExpectSameFiles(dir, twin_dir, side_files);
  return run.report;
}

const std::vector<std::string> kModes = {"air", "train", "bus", "car"};
const std::vector<std::string> kAvail = {"AV_AIR", "AV_TRAIN", "AV_BUS", "AV_CAR"};

// The estimates, standard errors, t-values and gradients of `report` in report order.
std::vector<double> EstimateTable(const std::string& report) {
  std::vector<double> numbers;
  for (const ReportedParameter& p : ReadReportedParameters(report)) {
    numbers.insert(numbers.end(), {p.value, p.std_error, p.t_value, p.gradient});
  }
  return numbers;
}

TEST(DataForms, TravelModeInTheChoiceColumnAndLongFormsGivesTheFixedLayoutFit) {
  const fs::path fixed_dir = FolderCopy("travelmode", "data_forms_fixed");
  const ProgramResult fixed = RunProgram(fixed_dir, ReadFile(fixed_dir / "mnl.in"));
  ASSERT_EQ(fixed.exit_status, 0) << fixed.errors;
  const std::vector<double> fixed_estimates = EstimateTable(fixed.report);
  ASSERT_GE(fixed_estimates.size(), 4u * 6u);  // six betas, the generic ones under each alternative

  {
    SCOPED_TRACE("choice column");
    const fs::path dir = FolderCopy("choice_column", "data_forms_wide");
    const Table wide = ReadTable(ReadFile(dir / "travelmode_wide.csv"));
    ASSERT_EQ(wide.rows.size(), 210u);
    const std::string report =
        ExpectTheRunOfTheFieldsTwin(dir, ReadFile(dir / "travelmode_wide.in"), "travelmode_wide.csv",
                                    FieldsTwinOfWide(wide, "MODE", kAvail, {"AIR", "TRAIN", "BUS", "CAR"}));
    EXPECT_EQ(EstimateTable(report), fixed_estimates);
  }
  {
    SCOPED_TRACE("long");
    const fs::path dir = FolderCopy("long_table", "data_forms_long");
    const Table long_table = ReadTable(ReadFile(dir / "travelmode_long.csv"));
    ASSERT_EQ(long_table.rows.size(), 840u);
    const std::string report =
        ExpectTheRunOfTheFieldsTwin(dir, ReadFile(dir / "travelmode_long.in"), "travelmode_long.csv",
                                    FieldsTwinOfLong(long_table, "individual", "mode", "choice", kModes));
    EXPECT_EQ(EstimateTable(report), fixed_estimates);
    EXPECT_NE(report.find(" - read                     210\n"), std::string::npos);
  }
}

// Alternatives missing from choice sets: availability 0 in the wide form, no row
// in the long form; the choice and the alternative written by name in other
// cases or by number; the chosen flag in each accepted spelling; IDs that are
// text and not in order. Every third traveller has no bus unless the bus was
// chosen; NREAD counts observations, not rows.
TEST(DataForms, UnavailableAlternativesAndEverySpellingGiveTheFieldsTwinsRun) {
  const fs::path source = SourcePath("examples/long_table");
  const Table full = ReadTable(ReadFile(source / "travelmode_long.csv"));
  const char* const flags[][2] = {{"yes", "no"}, {"1", "0"}, {"TRUE", "FALSE"}, {"true", "false"}, {"Yes", "NO"}};
  const char* const spellings[][4] = {{"air", "train", "bus", "car"}, {"AIR", "Train", "BUS", "car"},
                                      {"1", "2", "3", "4"}};
  std::string long_text = "obs;choice;mode;wait;vcost;travel;gcost;income;size\n";
  std::string wide_text = "MODE;TRAIN_AV;GC_AIR;GC_TRAIN;GC_BUS;GC_CAR;TTME_AIR;TTME_TRAIN;TTME_BUS;TTME_CAR;"
                          "HINC;AIR_AV;BUS_AV;CAR_AV\n";
  for (std::size_t t = 0; t < 210; ++t) {
    const std::vector<std::string>* rows[4];
    std::size_t chosen = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      rows[k] = &full.rows[4 * t + k];
      if ((*rows[k])[2] == "yes") chosen = k;
    }
    const bool no_bus = t % 3 == 0 && chosen != 2;
    const std::string id = "P" + std::to_string(1000 - t);  // text IDs in falling order
    const auto& flag = flags[t % 5];
    const auto& spelling = spellings[t % 3];
    // The long rows in another alternative order for every other traveller.
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t k = t % 2 == 0 ? i : 3 - i;
      if (k == 2 && no_bus) continue;
      const std::vector<std::string>& r = *rows[k];
      long_text += id + ";" + flag[k == chosen ? 0 : 1] + ";" + spelling[k] + ";" + r[3] + ";" + r[4] + ";" + r[5] +
                   ";" + r[6] + ";" + r[7] + ";" + r[8] + "\n";
    }
    wide_text += std::string(spelling[chosen]) + ";1";
    for (std::size_t k = 0; k < 4; ++k) wide_text += ";" + (*rows[k])[6];
    for (std::size_t k = 0; k < 4; ++k) wide_text += ";" + (k == 2 && no_bus ? std::string("0") : (*rows[k])[3]);
    wide_text += ";" + (*rows[0])[7] + ";1;" + (no_bus ? "0" : "1") + ";1\n";
  }
  // Constants of air, train and bus, income for air, generic GC and TTME; NREAD
  // leaves out the last 10 travellers, and the last 5 read are predicted.
  const auto deck = [](const std::string& nvax, const std::string& generic, const std::string& income,
                       const std::string& data, const std::string& group) {
    return "mnl.start\n&MODEL NOPT=1, NSTEP=500, EPSI=1.0D-9, WGHT=0.1, NVAX=" + nvax +
           ", NWT=1, NALT=4, NDV=4, NSV=2,1,1,0, NGV=2, NPRINT=3, NELAST=1, NMRS=1, NRES=5, NCOR=1, NREAD=200,"
           " NPRED=5, NUMVT=1 /\nSPECIFIC\n1 1 " + income + "\n2 1\n3 1\n4\nGENERIC\n" + generic +
           "LISTED DUMMIES\n0\nSOCIO-ECONOMIC\n1\n" + income + "\nCOST\n" + generic.substr(0, generic.find(' ')) +
           " 0 0 0\nDATA FILE\n" + data + "\n" + group;
  };
  {
    SCOPED_TRACE("long");
    const fs::path dir = MakeWorkDirectory("data_forms_spellings_long", {});
    std::ofstream(dir / "long.csv", std::ios::binary) << long_text;
    std::string semicolons = long_text;
    std::replace(semicolons.begin(), semicolons.end(), ';', ',');
    // wait 2..5, vcost 6..9, travel 10..13, gcost 14..17, income 18..21, size 22..25.
    const std::string report = ExpectTheRunOfTheFieldsTwin(
        dir,
        deck("25", "14 2\n15 3\n16 4\n17 5\n", "18", "long.csv",
             "$DATA FORM='long' ALTNAMES='Air' 'Train' 'Bus' 'Car' ID='obs' ALT='mode' CHOICE='choice' $END\n"),
        "long.csv", FieldsTwinOfLong(ReadTable(semicolons), "obs", "mode", "choice", {"Air", "Train", "Bus", "Car"}));
    EXPECT_NE(report.find(" - read                     200\n"), std::string::npos);
    EXPECT_NE(report.find(" - used in prediction         5\n"), std::string::npos);
    EXPECT_LT(NumberAfter(report, " - with a full choice set"), 150);
  }
  {
    SCOPED_TRACE("choice column");
    const fs::path dir = MakeWorkDirectory("data_forms_spellings_wide", {});
    std::ofstream(dir / "wide.csv", std::ios::binary) << wide_text;
    std::string semicolons = wide_text;
    std::replace(semicolons.begin(), semicolons.end(), ';', ',');
    const std::vector<std::string> avail = {"AIR_AV", "TRAIN_AV", "BUS_AV", "CAR_AV"};
    // MODE 2, TRAIN_AV 3, GC 4..7, TTME 8..11, HINC 12, availabilities 13..15.
    const std::string group =
        "&DATA FORM='CHOICE',\n  ALTNAMES='AIR','TRAIN','BUS','CAR', ! by name or number\n"
        "  CHOICE='MODE', AVAIL='AIR_AV','TRAIN_AV','BUS_AV','CAR_AV' /\n";
    const std::string report = ExpectTheRunOfTheFieldsTwin(
        dir, deck("15", "4 8\n5 9\n6 10\n7 11\n", "12", "wide.csv", group), "wide.csv",
        FieldsTwinOfWide(ReadTable(semicolons), "MODE", avail, {"AIR", "TRAIN", "BUS", "CAR"}));
    EXPECT_LT(NumberAfter(report, " - with a full choice set"), 150);
  }
}

}  // namespace
}  // namespace choicefit::testing
