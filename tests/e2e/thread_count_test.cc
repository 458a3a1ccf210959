// The number of threads changes no figure: whole runs of every variant, with
// weights, unavailable alternatives, estimated lambdas (LOGIT), a prediction
// sample and the correlation reports (of the variables as read, and for LOGIT of
// the transformed ones), over enough observations for several blocks, give the
// same report and the same side files with 1, 2, 3 and 8 threads (the timing line
// and the results file's time and thread count aside), the Newton refinement's
// evaluations included. The data files (about 900 KB) are read in several parts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/program_run.h"
#include "e2e/synthetic_choices.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

std::string JsonWithoutRunTime(const fs::path& path) {
  std::ifstream in(path);
  nlohmann::ordered_json json = nlohmann::ordered_json::parse(in);
  json["run"].erase("wall_seconds");
  json["run"].erase("threads");
  return json.dump();
}

TEST(ThreadCount, EveryVariantGivesTheSameRunWithAnyNumberOfThreads) {
  const ChoiceVariant variants[] = {ChoiceVariant::kLogit, ChoiceVariant::kStandardDogit,
                                    ChoiceVariant::kGeneralizedDogit, ChoiceVariant::kLinIptLogit,
                                    ChoiceVariant::kBtIptLogit, ChoiceVariant::kNestedLogit};
  for (const ChoiceVariant variant : variants) {
    SCOPED_TRACE("variant " + std::to_string(static_cast<int>(variant)));
    ChoiceDesign design;
    design.variant = variant;
    // Four blocks: the final entry and the elasticity pass run in waves of 2 and 2, 3 and 1,
    // and one partial wave of 8.
    design.estimation = 13000;
    design.prediction = 20;
    design.weights = true;
    design.unavailable = 0.15;
    design.box_cox = variant == ChoiceVariant::kLogit;
    design.seed = 11;
    std::string deck = ChoiceControlInput(design, "synthetic.dat");
    deck.replace(deck.find("NREAD="), 6, "NRES=3, NELAST=1, NMRS=1, NCOR=1, NREAD=");

    std::string first_report;
    fs::path first_dir;
    for (const int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const fs::path dir = MakeWorkDirectory(
          "threads_" + std::to_string(static_cast<int>(variant)) + "_" + std::to_string(threads), {});
      WriteChoiceData(design, dir / "synthetic.dat");
      const ProgramResult run = RunProgram(dir, deck, {"--threads", std::to_string(threads), "--robust",
                                                       "--refine", "--probabilities", "p.csv"});
      ASSERT_EQ(run.exit_status, 0) << run.errors;
      if (threads == 1) {
        first_report = WithoutTiming(run.report);
        first_dir = dir;
        ASSERT_NE(first_report.find("predicted probability value"), std::string::npos);
        ASSERT_NE(first_report.find("refinement ended: the largest scaled gradient is below"), std::string::npos);
        ASSERT_NE(first_report.find("correlation matrix (original variables)"), std::string::npos);
        if (design.box_cox) {
          ASSERT_NE(first_report.find("correlation matrix (transformed variables)"), std::string::npos);
        }
        continue;
      }
      EXPECT_EQ(WithoutTiming(run.report), first_report);
      for (const char* file : {"P2Variant1.tab", "P3Variant1.tab", "P4Variant1.tab", "P5Variant1.tab",
                               "P6Variant1.tab", "P7Variant1.tab", "UtilityIndex1.txt", "ElaPxUx1.txt",
                               "synthetic.start", "p.csv"}) {
        if (!fs::exists(first_dir / file)) continue;
        EXPECT_EQ(ReadFile(dir / file), ReadFile(first_dir / file)) << file;
      }
      EXPECT_EQ(JsonWithoutRunTime(dir / "Results1.json"), JsonWithoutRunTime(first_dir / "Results1.json"));
    }
  }
}

}  // namespace
}  // namespace choicefit::testing
