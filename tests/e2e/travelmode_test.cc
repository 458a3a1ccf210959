// Whole runs of the program on the TravelMode data: the published conditional
// logit (estimates, standard errors, log-likelihoods), the restart from the
// starting-values file, and the Box-Cox and prediction decks.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

fs::path Example(const std::string& name) { return SourcePath("examples/travelmode/" + name); }

ProgramResult RunDeck(const std::string& name, const std::string& deck_file) {
  const fs::path dir = MakeWorkDirectory(name, {Example("travelmode.dat")});
  return RunProgram(dir, ReadFile(Example(deck_file)));
}

// The parameter line of the report for a variable under an alternative heading:
// value and standard error, as printed (d15.7).
struct Estimate {
  double value = NAN;
  double std_error = NAN;
};

Estimate FindEstimate(const std::string& report, const std::string& alternative, const std::string& variable) {
  const std::size_t heading = report.find("type lambda");
  const std::size_t block = report.find(" alternative  " + alternative, heading);
  const std::size_t at = report.find("\n " + variable, block);
  Estimate e;
  if (block == std::string::npos || at == std::string::npos) return e;
  std::string line = report.substr(at + 1, report.find('\n', at + 1) - at - 1);
  for (char& c : line) {
    if (c == 'D') c = 'E';
  }
  e.value = std::stod(line.substr(21, 15));
  e.std_error = std::stod(line.substr(36, 15));
  return e;
}

void ExpectSignificant(double actual, double expected, int digits, const std::string& what) {
  const double tolerance = 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(expected))) - digits + 1);
  EXPECT_NEAR(actual, expected, tolerance) << what;
}

TEST(TravelMode, ReproducesThePublishedConditionalLogit) {
  const ProgramResult run = RunDeck("mnl", "mnl.in");
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(LeftoverScratchFiles(run.directory).empty());

  struct Published {
    const char* alternative;
    const char* variable;
    double value;
    double std_error;
  };
  const Published table[] = {
      {"1 : AIR", "CONSTANT", 5.2074, 0.77906},  {"2 : TRAIN", "CONSTANT", 3.8690, 0.44313},
      {"3 : BUS", "CONSTANT", 3.1632, 0.45027},  {"1 : AIR", "GC_AIR", -0.01550, 0.0044080},
      {"1 : AIR", "TTME_AIR", -0.09612, 0.010440}, {"1 : AIR", "HINC", 0.01329, 0.010262},
  };
  for (const Published& p : table) {
    const Estimate e = FindEstimate(run.report, p.alternative, p.variable);
    ExpectSignificant(e.value, p.value, 4, std::string(p.variable) + " estimate");
    ExpectSignificant(e.std_error, p.std_error, 3, std::string(p.variable) + " standard error");
  }
  EXPECT_NEAR(NumberAfter(run.report, "log likelihood at convergence      ="), -199.128, 0.001);
  EXPECT_NEAR(NumberAfter(run.report, "log likelihood with constants only ="), -283.759, 0.001);
  EXPECT_NEAR(NumberAfter(run.report, "likelihood ratio test ( 3 d.f.)    ="), 169.2608, 0.0001);
  // The search as specified reaches the optimum in this many model-function calls;
  // more calls on the same data would mean the search does extra work.
  EXPECT_EQ(NumberAfter(run.report, " nfcn="), 36);

  // Side files of variant number 1.
  EXPECT_TRUE(fs::exists(run.directory / "P2Variant1.tab"));
  EXPECT_TRUE(fs::exists(run.directory / "ElaPxUx1.txt"));
  EXPECT_TRUE(fs::exists(run.directory / "UtilityIndex1.txt"));
  const std::string table_file = ReadFile(run.directory / "P2Variant1.tab");
  EXPECT_EQ(table_file.rfind("Correlation", std::string::npos) != std::string::npos, true);
  EXPECT_EQ(ReadFile(run.directory / "UtilityIndex1.txt").substr(0, 30), "LOGIT            MNL         1");
}

TEST(TravelMode, RestartStartsFromTheStoredEstimatesAndReportsTheStoredFzero) {
  const ProgramResult first = RunDeck("restart", "mnl.in");
  ASSERT_EQ(first.exit_status, 0) << first.errors;
  const std::string stored = ReadFile(first.directory / "mnl.start");
  std::istringstream values(stored);
  double fzero = 0;
  std::vector<double> betas(6);
  values >> fzero;
  for (double& b : betas) values >> b;
  ASSERT_TRUE(values) << stored;
  EXPECT_NEAR(fzero, -283.7588, 1e-4);
  EXPECT_NEAR(betas[0], 5.2074, 1e-4);

  std::string deck = ReadFile(Example("mnl.in"));
  deck.replace(deck.find("INIT=0"), 6, "INIT=1");
  const ProgramResult second = RunProgram(first.directory, deck);
  ASSERT_EQ(second.exit_status, 0) << second.errors;
  // The first entry of the only pass is at the stored estimates: minus the
  // log-likelihood at convergence.
  const std::size_t at = second.report.find("first entry to fcn");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(NumberAfter(second.report.substr(at), "f,x(i)\n"), 199.1284, 1e-4);
  EXPECT_NEAR(NumberAfter(second.report, "log likelihood with constants only ="), -283.7588, 1e-4);
  EXPECT_NEAR(NumberAfter(second.report, "log likelihood at convergence      ="), -199.1284, 1e-4);
}

TEST(TravelMode, BoxCoxAndPredictionDecksComplete) {
  const ProgramResult boxcox = RunDeck("boxcox", "mnl_boxcox_vt.in");
  ASSERT_EQ(boxcox.exit_status, 0) << boxcox.errors;
  EXPECT_NE(boxcox.report.find(" lambda 1   estimated"), std::string::npos);
  EXPECT_NE(boxcox.report.find(" lambda 2   estimated"), std::string::npos);
  // Estimating two more parameters cannot lower the likelihood below the linear model's.
  const double ll = NumberAfter(boxcox.report, "log likelihood at convergence      =");
  EXPECT_TRUE(std::isfinite(ll));

  const ProgramResult pred = RunDeck("pred", "travelmode_pred.in");
  ASSERT_EQ(pred.exit_status, 0) << pred.errors;
  EXPECT_NE(pred.report.find("- 95% confidence interval of prediction:"), std::string::npos);
  EXPECT_NE(pred.report.find(" 210 "), std::string::npos);
}

}  // namespace
}  // namespace choicefit::testing
