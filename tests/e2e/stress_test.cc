// Numerically hostile data run through the real program: each must end with a
// whole report and exit status 0 (not a hang, not an error), printing undefined
// figures as NaN where they come out so. The decks are tiny: two alternatives,
// a constant for the first and one generic cost column.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

struct Observation {
  const char* cost_a;  // a field of 10 columns, as written in the data file
  double cost_b;
  int choice_a;  // 1 chosen, 0 not chosen, -1 not available
  int choice_b;
};

std::string DataFile(const std::vector<Observation>& observations) {
  std::string text = "(5f10.3)\nCONSTANT  COST_A    COST_B\nA         B\n";
  for (const Observation& o : observations) {
    char line[80];
    std::snprintf(line, sizeof line, "%10.3f%10s%10.3f%10.3f%10.3f\n", 1.0, o.cost_a, o.cost_b,
                  static_cast<double>(o.choice_a), static_cast<double>(o.choice_b));
    text += line;
  }
  return text;
}

std::string Deck(int nread, int npred) {
  return "start.txt\n"
         "&MODEL NOPT=1, NSTEP=200, EPSI=1.0D-9, WGHT=0.1, NVAX=3, NWT=0, NALT=2, NDV=2, NSV=1,0, NGV=1,\n"
         " NREAD=" + std::to_string(nread) + ", NPRED=" + std::to_string(npred) +
         ", NRES=2, NELAST=1, NMRS=1, NCOR=1, NUMVT=1 /\n"
         "SPECIFIC COLUMNS\n1 1\n2\nGENERIC COLUMNS\n2\n3\nLISTED DUMMIES\n0\nSOCIO-ECONOMIC VARIABLES\n0\n"
         "COST VARIABLES\n2 3\nDATA FILE\ntiny.dat\n";
}

ProgramResult RunTiny(const std::string& name, const std::vector<Observation>& observations, int npred = 0) {
  const fs::path dir = MakeWorkDirectory("stress_" + name, {});
  std::ofstream(dir / "tiny.dat", std::ios::binary) << DataFile(observations);
  const int nread = static_cast<int>(observations.size());
  return RunProgram(dir, Deck(nread, npred));
}

// A run that completed: status 0, nothing on standard error, nothing left in the
// temporary directory, and the report closed by its timing line.
void ExpectCompleted(const ProgramResult& run) {
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(LeftoverScratchFiles(run.directory).empty());
  const std::size_t last_line = run.report.rfind('\n', run.report.size() - 2);
  EXPECT_EQ(run.report.compare(last_line + 1, 9, "CPU TIME:"), 0) << run.report.substr(last_line + 1);
}

// The two records of a beta in the parameter report,
// (1x,a10,a4,i4,2x,2d15.7,f15.4,d15.7,/,36x,d15.7,f15.4,/): the fields by column.
struct BetaLines {
  std::string estimate, std_error, t_value, conditional_std_error, conditional_t_value;
};

BetaLines FindBeta(const std::string& report, const std::string& name_and_kind) {
  BetaLines b;
  const std::size_t at = report.find("\n " + name_and_kind);
  if (at == std::string::npos) return b;
  std::istringstream lines(report.substr(at + 1));
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  if (first.size() < 66 || second.size() < 66) return b;
  b.estimate = first.substr(21, 15);
  b.std_error = first.substr(36, 15);
  b.t_value = first.substr(51, 15);
  b.conditional_std_error = second.substr(36, 15);
  b.conditional_t_value = second.substr(51, 15);
  return b;
}

// A number printed in D form, such as -0.1612173D+02.
double FieldValue(std::string field) {
  for (char& c : field) {
    if (c == 'D') c = 'E';
  }
  return field.find_first_not_of(' ') == std::string::npos ? NAN : std::stod(field);
}

const std::string kNaN15 = "            NaN";

void ExpectNaNStandardErrors(const std::string& report, const std::string& name_and_kind) {
  const BetaLines b = FindBeta(report, name_and_kind);
  EXPECT_EQ(b.std_error, kNaN15) << name_and_kind;
  EXPECT_EQ(b.t_value, kNaN15) << name_and_kind;
  EXPECT_EQ(b.conditional_std_error, kNaN15) << name_and_kind;
  EXPECT_EQ(b.conditional_t_value, kNaN15) << name_and_kind;
}

void ExpectCovarianceFailures(const std::string& report) {
  EXPECT_NE(report.find("\n Unable to compute the conditional covariance matrix ...\n"), std::string::npos);
  EXPECT_NE(report.find("\n Unable to compute the unconditional covariance matrix ...\n"), std::string::npos);
}

// The chosen alternative is always the cheaper one: the likelihood tends to 1
// as the cost coefficient runs to minus infinity, and a stopping rule must end
// the search.
TEST(Stress, PerfectlySeparatedData) {
  const ProgramResult run = RunTiny("separated", {{"4.0", 7, 1, 0},
                                                  {"7.0", 6, 0, 1},
                                                  {"3.0", 5, 1, 0},
                                                  {"6.0", 4, 0, 1},
                                                  {"2.0", 3, 1, 0},
                                                  {"5.0", 2, 0, 1},
                                                  {"1.0", 7, 1, 0},
                                                  {"4.0", 6, 1, 0}});
  ExpectCompleted(run);
  EXPECT_TRUE(run.report.find("therefore the run has been terminated") != std::string::npos ||
              run.report.find("terminated since no improvement") != std::string::npos);
  const double at_convergence = NumberAfter(run.report, "log likelihood at convergence      =");
  EXPECT_LE(at_convergence, 0.0);
  EXPECT_GT(at_convergence, -1e-3);
  EXPECT_EQ(NumberAfter(run.report, "per cent right         ="), 100.0);
  // The cost coefficient has run far from 0 towards minus infinity.
  EXPECT_LT(FieldValue(FindBeta(run.report, "COST_A    gene").estimate), -10.0);
}

// A cost of 1e300: any non-zero cost coefficient puts that utility beyond the
// ceiling, so only the constant moves and the fit is that of the shares,
// 4 ln(2/3) + 2 ln(1/3) = -3.8191. The statistics show the extreme value.
TEST(Stress, DataValueOf1e300) {
  const ProgramResult run = RunTiny("huge", {{"4.0", 7, 1, 0},
                                             {"7.0", 6, 1, 0},
                                             {"1.0E+300", 5, 0, 1},
                                             {"6.0", 4, 0, 1},
                                             {"2.0", 3, 1, 0},
                                             {"5.0", 2, 1, 0}});
  ExpectCompleted(run);
  const double shares = 4 * std::log(2.0 / 3.0) + 2 * std::log(1.0 / 3.0);
  EXPECT_NEAR(NumberAfter(run.report, "log likelihood at convergence      ="), shares, 5e-5);
  EXPECT_NEAR(NumberAfter(run.report, "log likelihood with constants only ="), shares, 5e-5);
  EXPECT_NE(run.report.find("\n   2 COST_A    network   0.20000D+01 0.16667+300 0.10000+301"), std::string::npos);
}

// Every observation has one available alternative: every probability is 1, the
// log-likelihood is 0 whatever the parameters, and the second moments vanish.
TEST(Stress, OneAvailableAlternativeInEveryObservation) {
  const ProgramResult run = RunTiny("one_available", {{"4.0", 7, 1, -1},
                                                      {"7.0", 6, -1, 1},
                                                      {"3.0", 5, 1, -1},
                                                      {"6.0", 4, -1, 1}});
  ExpectCompleted(run);
  EXPECT_EQ(NumberAfter(run.report, "log likelihood at convergence      ="), 0.0);
  ExpectCovarianceFailures(run.report);
  ExpectNaNStandardErrors(run.report, "CONSTANT  spec");
  ExpectNaNStandardErrors(run.report, "COST_A    gene");
}

// All observations form the prediction sample: nothing to estimate from, and
// every ratio over the observation count is printed as it comes out.
TEST(Stress, NoEstimationObservations) {
  const ProgramResult run = RunTiny("nobs0", {{"4.0", 7, 1, 0}, {"7.0", 6, 0, 1}}, 2);
  ExpectCompleted(run);
  EXPECT_NE(run.report.find("\n - used in estimation         0\n"), std::string::npos);
  EXPECT_NE(run.report.find("\n number of observations =    0\n"), std::string::npos);
  EXPECT_NE(run.report.find("\n rho-squared                        =         NaN\n"), std::string::npos);
  EXPECT_NE(run.report.find("\n per cent right         =     NaN\n"), std::string::npos);
  ExpectCovarianceFailures(run.report);
  ExpectNaNStandardErrors(run.report, "COST_A    gene");
}

// The cost is the same in both alternatives and every observation: its
// coefficient has no influence, the second-moment matrix is singular, and the
// fit is that of the shares, 3 ln(3/4) + ln(1/4) = -2.2493.
TEST(Stress, ConstantColumnInEveryAlternative) {
  const ProgramResult run = RunTiny("constant_column", {{"4.0", 4, 1, 0},
                                                        {"4.0", 4, 0, 1},
                                                        {"4.0", 4, 1, 0},
                                                        {"4.0", 4, 1, 0}});
  ExpectCompleted(run);
  EXPECT_NEAR(NumberAfter(run.report, "log likelihood at convergence      ="),
              3 * std::log(0.75) + std::log(0.25), 5e-5);
  ExpectCovarianceFailures(run.report);
  ExpectNaNStandardErrors(run.report, "COST_A    gene");
}

}  // namespace
}  // namespace choicefit::testing
