// Data as analysts hold them, through the real program: the header-table example
// against its fixed-layout twin, NREAD = -1 against the count written out, and the
// notes on names that the reports show cut.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "e2e/reported_parameters.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The report without its timing line, and with `given` (the echo of NREAD) put
// where `echoed` stands.
std::string Comparable(const std::string& report, const std::string& echoed, const std::string& given) {
  std::string text = report.substr(0, report.rfind("CPU TIME:"));
  const std::size_t at = text.find(echoed);
  if (at == std::string::npos) {
    ADD_FAILURE() << "'" << echoed << "' not in the report";
    return text;
  }
  return text.replace(at, echoed.size(), given);
}

fs::path FolderCopy(const std::string& example, const std::string& run_name) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(SourcePath("examples/" + example))) files.push_back(entry.path());
  return MakeWorkDirectory(run_name, files);
}

// The pandas and R exports of the logit data, read with NREAD = -1, give the run of
// the fixed layout with NREAD = 1000 line for line (the echo of NREAD aside), the
// same side files, and the estimates recorded for the logit example, which an
// independent Newton-Raphson fit confirms (examples_test.cc).
TEST(HeaderTableExample, GivesTheRunOfItsFixedLayoutTwin) {
  const fs::path twin_dir = FolderCopy("logit", "header_table_twin");
  const ProgramResult twin = RunProgram(twin_dir, ReadFile(twin_dir / "logit.in"));
  ASSERT_EQ(twin.exit_status, 0) << twin.errors;

  for (const std::string export_name : {"from_pandas", "from_r"}) {
    SCOPED_TRACE(export_name);
    const fs::path dir = FolderCopy("header_table", "header_table_" + export_name);
    // R quotes the names of the header, pandas does not.
    const std::string header = Lines(ReadFile(dir / (export_name + ".csv"))).front();
    EXPECT_EQ(header.substr(0, 11), export_name == "from_r" ? "\"CONSTANT\"," : "CONSTANT,CO");
    const ProgramResult run = RunProgram(dir, ReadFile(dir / (export_name + ".in")));
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(Comparable(run.report, " NREAD=-1,\n", " NREAD=1000,\n"), Comparable(twin.report, "", ""));
    EXPECT_NE(run.report.find(" - read                    1000\n"), std::string::npos);
    for (const char* side_file : {"P2Variant1.tab", "UtilityIndex1.txt", "ElaPxUx1.txt"}) {
      EXPECT_EQ(ReadFile(dir / side_file), ReadFile(twin_dir / side_file)) << side_file;
    }
    EXPECT_EQ(ReadFile(dir / (export_name + ".start")), ReadFile(twin_dir / "logit.start"));

    const std::vector<ReportedParameter> reported = ReadReportedParameters(run.report);
    const struct {
      const char* label;
      double value;
      double std_error;
    } recorded[] = {{"TRAIN/CONSTANT", 1.025408, 0.2427915},
                    {"TRAIN/INCOME", 0.2336999, 0.07343767},
                    {"BUS/CONSTANT", 0.3634219, 0.1213426},
                    {"TRAIN/COST_TRAIN", -0.2894694, 0.01568891},
                    {"TRAIN/TIME_TRAIN", -0.9904137, 0.0638314}};
    for (const auto& r : recorded) {
      const ReportedParameter p = FindParameter(reported, r.label);
      EXPECT_NEAR(p.value, r.value, 1e-3 * r.std_error) << r.label;
      EXPECT_NEAR(p.std_error, r.std_error, 1e-4 * r.std_error) << r.label;
    }
  }
}

// NREAD = -1 with a prediction sample: the last NPRED observations of the file are
// predicted and numbered as with the count written out.
TEST(EveryObservation, PredictionSampleIsTheLastNpredOfTheFile) {
  const fs::path dir = FolderCopy("prediction", "every_observation_prediction");
  const std::string deck = ReadFile(dir / "prediction.in");
  const ProgramResult given = RunProgram(dir, deck);
  ASSERT_EQ(given.exit_status, 0) << given.errors;
  std::string every = deck;
  every.replace(every.find("NREAD=1010,"), 11, "NREAD=-1,");
  // Blank lines after the last observation are no observations.
  std::ofstream(dir / "prediction.dat", std::ios::app) << "\n   \n";
  const ProgramResult run = RunProgram(dir, every);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_NE(run.report.find("  1010  "), std::string::npos);  // the last prediction observation's number
  EXPECT_EQ(Comparable(run.report, " NREAD=-1,\n", " NREAD=1010,\n"), Comparable(given.report, "", ""));
}

// Names longer than 10 characters are cut for the reports, and each such name, and
// each name with blanks, is said once on standard error; the run goes on.
TEST(HeaderTableNames, CutNamesAreSaidOnceOnStandardError) {
  const fs::path dir = FolderCopy("header_table", "header_table_names");
  std::string table = ReadFile(dir / "from_pandas.csv");
  table.replace(0, table.find('\n'),
                "CONSTANT,COST_TRAIN_EUR,TIME_TRAIN,COST_BUS,TIME_BUS,COST_CAR,TIME_CAR,household income,TRAIN,"
                "BUS,CAR");
  std::ofstream(dir / "from_pandas.csv", std::ios::binary) << table;
  const ProgramResult run = RunProgram(dir, ReadFile(dir / "from_pandas.in"));
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const std::string place = "choicefit: warning: channel 7 (file 'from_pandas.csv'), line 1: ";
  EXPECT_EQ(Lines(run.errors),
            (std::vector<std::string>{
                place + "column 2 (COST_TRAIN_EUR): the reports show the name cut to 10 characters: 'COST_TRAIN'",
                place + "column 8 (household income): the name holds blanks, and the reports show the name cut to "
                        "10 characters: 'household'"}));
  const std::vector<ReportedParameter> reported = ReadReportedParameters(run.report);
  EXPECT_NEAR(FindParameter(reported, "TRAIN/COST_TRAIN").value, -0.2894694, 1e-3 * 0.01568891);
  EXPECT_NEAR(FindParameter(reported, "TRAIN/household").value, 0.2336999, 1e-3 * 0.07343767);
}

}  // namespace
}  // namespace choicefit::testing
