// A data file read free form (layout line '*', comma-separated values) gives the
// same run as the same numbers in a fixed layout: every line of the report but the
// timing line, and every side file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "e2e/program_run.h"
#include "e2e/synthetic_choices.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

// Weights, unavailable alternatives, estimated lambdas with associated dummies and
// a prediction sample: every kind of value the data file carries.
TEST(FreeFormRun, GivesTheSameRunAsTheFixedLayout) {
  ChoiceDesign design;
  design.estimation = 600;
  design.prediction = 5;
  design.weights = true;
  design.unavailable = 0.2;
  design.box_cox = true;

  const fs::path fixed_dir = MakeWorkDirectory("free_form_fixed", {});
  WriteChoiceData(design, fixed_dir / "synthetic.dat");
  std::string deck = ChoiceControlInput(design, "synthetic.dat");
  deck.replace(deck.find("NREAD="), 6, "NPRINT=3, NRES=3, NELAST=1, NMRS=1, NREAD=");
  const ProgramResult fixed = RunProgram(fixed_dir, deck);
  ASSERT_EQ(fixed.exit_status, 0) << fixed.errors;

  design.free_form = true;
  const fs::path free_dir = MakeWorkDirectory("free_form_free", {});
  WriteChoiceData(design, free_dir / "synthetic.dat");
  ASSERT_EQ(ReadFile(free_dir / "synthetic.dat").substr(0, 2), "*\n");
  const ProgramResult free = RunProgram(free_dir, deck);
  ASSERT_EQ(free.exit_status, 0) << free.errors;

  EXPECT_NE(fixed.report.find("predicted probability value"), std::string::npos);
  EXPECT_EQ(WithoutTiming(free.report), WithoutTiming(fixed.report));
  for (const char* side_file : {"P2Variant1.tab", "UtilityIndex1.txt", "ElaPxUx1.txt", "synthetic.start"}) {
    EXPECT_EQ(ReadFile(free_dir / side_file), ReadFile(fixed_dir / side_file)) << side_file;
    EXPECT_FALSE(ReadFile(fixed_dir / side_file).empty()) << side_file;
  }
}

// An export with one column more than NVAX + NALT stops at the first observation,
// naming the line and the value, instead of reading shifted values.
TEST(FreeFormRun, AValueCountOtherThanNvaxPlusNaltIsAnErrorNamingLineAndValue) {
  ChoiceDesign design;
  design.estimation = 20;
  design.free_form = true;
  const fs::path dir = MakeWorkDirectory("free_form_extra_column", {});
  WriteChoiceData(design, dir / "synthetic.dat");
  std::istringstream lines(ReadFile(dir / "synthetic.dat"));
  std::string widened;
  int number = 0;
  for (std::string line; std::getline(lines, line);) widened += line + (++number > 3 ? ",7\n" : "\n");
  std::ofstream(dir / "synthetic.dat") << widened;
  const ProgramResult run = RunProgram(dir, ChoiceControlInput(design, "synthetic.dat"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.errors.find("channel 7 (file 'synthetic.dat'), line 4, field 12: estimation observation 1: the line "
                            "holds more values than the observation's NVAX + NALT = 11"),
            std::string::npos)
      << run.errors;
}

}  // namespace
}  // namespace choicefit::testing
