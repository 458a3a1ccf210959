// Runs of the real binary on model files: the Swissmetro logit on the file as
// distributed, the control input --print-deck writes run on its own, and the
// messages a faulty model file gives.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "program_run.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

const char* const kSideFiles[] = {"P2Variant1.tab", "UtilityIndex1.txt", "ElaPxUx1.txt", "logit.start"};

fs::path SwissmetroFolder(const std::string& name) {
  return MakeWorkDirectory(name, {SourcePath("examples/swissmetro/logit.model"),
                                  SourcePath("examples/swissmetro/swissmetro.dat")});
}

// The published estimates of this model (also refitted outside the program by
// examples/swissmetro/swissmetro_check.py, which CTest runs on the refined fit).
TEST(ModelFileRun, FitsTheSwissmetroLogitOnTheFileAsDistributed) {
  const fs::path dir = SwissmetroFolder("model_file_swissmetro");
  const ProgramResult r = RunProgram(dir, "", {"logit.model"});
  ASSERT_EQ(r.exit_status, 0) << r.errors;
  EXPECT_NEAR(NumberAfter(r.report, "log likelihood at convergence      ="), -5331.2520, 5e-5);
  EXPECT_NEAR(NumberAfter(r.report, "number of observations ="), 6768, 0);
  EXPECT_NE(r.report.find(" CONSTANT  spec   0   -0.7011867D+00  0.5487393D-01"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find(" B_TIME    gene   0   -0.1277860D+01  0.5688335D-01"), std::string::npos);
  EXPECT_NE(r.report.find(" B_COST    gene   0   -0.1083791D+01  0.5183019D-01"), std::string::npos);
  EXPECT_NE(r.report.find(" CONSTANT  spec   0   -0.1546324D+00  0.4323547D-01"), std::string::npos);
  for (const char* f : kSideFiles) EXPECT_TRUE(fs::exists(dir / f)) << f;
  // The results file names the parameters as the model file does, and the data the
  // model file reads, not the run's temporary table.
  const std::string json = ReadFile(dir / "Results1.json");
  for (const char* name : {"ASC_TRAIN", "ASC_CAR", "B_TIME", "B_COST"}) {
    EXPECT_NE(json.find(std::string("\"name\": \"") + name + "\""), std::string::npos) << name;
  }
  EXPECT_EQ(json.find("\"name\": \"CONSTANT\""), std::string::npos);
  EXPECT_EQ(r.errors, "") << "no warning about the names of the program's own table";
  EXPECT_NE(ReadFile(dir / "Results1.json").find("\"data_file\": \"swissmetro.dat\""),
            std::string::npos);
  EXPECT_TRUE(LeftoverScratchFiles(dir).empty());
}

// The control input and table --print-deck writes give the same run, figure for
// figure and file for file, as the model file itself (the logit and the nested
// logit; the mixed logit's translation differs from theirs only in its records).
TEST(ModelFileRun, ThePrintedControlInputGivesTheSameRun) {
  const std::pair<const char*, const char*> models[] = {{"logit", "P2Variant1.tab"}, {"nested", "P7Variant1.tab"}};
  for (const auto& [model, table] : models) {
    const std::string file = std::string(model) + ".model";
    const std::vector<fs::path> inputs = {SourcePath("examples/swissmetro/" + file),
                                          SourcePath("examples/swissmetro/swissmetro.dat")};
    const fs::path direct = MakeWorkDirectory(std::string("model_file_direct_") + model, inputs);
    const ProgramResult a = RunProgram(direct, "", {file});
    ASSERT_EQ(a.exit_status, 0) << a.errors;

    const fs::path printed = MakeWorkDirectory(std::string("model_file_printed_") + model, inputs);
    const ProgramResult deck = RunProgram(printed, "", {"--print-deck", file});
    ASSERT_EQ(deck.exit_status, 0) << deck.errors;
    ASSERT_TRUE(fs::exists(printed / (std::string(model) + ".csv")));
    EXPECT_EQ(deck.report.substr(0, deck.report.find('\n')), std::string(model) + ".start");
    EXPECT_NE(deck.report.find("DATA FILE\n" + std::string(model) + ".csv\n"), std::string::npos) << deck.report;
    EXPECT_FALSE(fs::exists(printed / table)) << "--print-deck runs nothing";
    const ProgramResult b = RunProgram(printed, deck.report);
    ASSERT_EQ(b.exit_status, 0) << b.errors;
    // The reports differ only in the data file's name, which the listing does not print.
    EXPECT_EQ(WithoutTiming(a.report), WithoutTiming(b.report)) << model;
    ExpectSameFiles(direct, printed, {table, "UtilityIndex1.txt", "ElaPxUx1.txt", std::string(model) + ".start"});
  }
}

struct FaultCase {
  const char* name;
  const char* model;
  const char* message;  // the whole of standard error
};

TEST(ModelFileRun, AFaultyModelFileStopsTheRunNamingFileLineAndColumn) {
  const FaultCase cases[] = {
      {"unknown_name",
       "data swissmetro.dat\nchoice CHOICE: 1 TRAIN, 2 SM, 3 CAR\nparameters\n  B 0\n"
       "utility TRAIN = B * TRAIN_TIME\nutility SM = B * SM_TT\nutility CAR = B * CAR_TT\n",
       "choicefit: model file (file 'bad.model'), line 5: column 21: 'TRAIN_TIME' is not a column of the data, a "
       "variable defined above or a parameter (did you mean 'TRAIN_TT' or 'TRAIN_HE'?)\n"},
      {"missing_data",
       "data nowhere.dat\nchoice CHOICE: 1 TRAIN, 2 SM\nparameters\n  B 0\nutility TRAIN = B\nutility SM = B * SM_TT\n",
       "choicefit: model file (file 'bad.model'), line 1: column 6: cannot open the data file 'nowhere.dat'\n"},
      {"row_fault",
       "data swissmetro.dat\nchoice CHOICE: 1 TRAIN, 2 SM, 3 CAR\nLOG_GA = log(GA)\nparameters\n  B 0\n"
       "utility TRAIN = B * LOG_GA\nutility SM = B * SM_TT\nutility CAR = B * CAR_TT\n",
       "choicefit: data file (file 'swissmetro.dat'), line 2: the variable LOG_GA: log of a number that is not "
       "positive in 'log(GA)' (model file line 3, column 10): GA = 0\n"},
      {"unchosen_code",
       "data swissmetro.dat\nchoice CHOICE: 1 TRAIN, 2 SM\nparameters\n  B 0\nutility TRAIN = B\nutility SM = B * SM_TT\n",
       "choicefit: data file (file 'swissmetro.dat'), line 68: the choice CHOICE = 3 is the code of no alternative\n"},
  };
  for (const FaultCase& c : cases) {
    const fs::path dir = MakeWorkDirectory(std::string("model_file_fault_") + c.name,
                                           {SourcePath("examples/swissmetro/swissmetro.dat")});
    { std::ofstream(dir / "bad.model") << c.model; }
    const ProgramResult r = RunProgram(dir, "", {"bad.model"});
    EXPECT_EQ(r.exit_status, 1) << c.name;
    EXPECT_EQ(r.errors, c.message) << c.name;
    EXPECT_TRUE(r.report.empty()) << c.name;
    EXPECT_FALSE(fs::exists(dir / "bad.start")) << c.name;
    EXPECT_TRUE(LeftoverScratchFiles(dir).empty()) << c.name;
  }
}

}  // namespace
}  // namespace choicefit::testing
