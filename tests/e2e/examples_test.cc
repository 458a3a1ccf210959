// Every deck in examples/ runs to completion and gives the estimates recorded when
// it was first verified.
//
// How the recorded values were verified (examples/README.md lists the true
// parameters of each data set): each data file was drawn by
// tests/e2e/synthetic_choices.cc from known parameters; on the first run every
// estimated parameter's |gradient x standard error| was below 1e-5, the
// log-likelihood at convergence was above the log-likelihood of the data at the
// true parameters (as the generator computed it, and for the Box-Cox deck also as
// the program computes it at those parameters, equal to 10 digits), every estimate
// lay within 3 standard errors of its true value (the largest distance, 2.7, is
// the BT-IPT-LOGIT phi; all others within 1.9), and the log-likelihood with
// constants only equalled sum_k n_k ln(n_k / n) of the choice counts (the decks
// without weights and unavailable alternatives). The logit, prediction and free-form
// decks are further checked on every run against the independent Newton-Raphson
// fit below, and the restart deck against an uninterrupted run.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/newton_logit.h"
#include "e2e/program_run.h"
#include "e2e/reported_parameters.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

// A fresh directory holding copies of every file of examples/<example>.
fs::path ExampleDirectory(const std::string& example, const std::string& run_name) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(SourcePath("examples/" + example))) files.push_back(entry.path());
  return MakeWorkDirectory("example_" + run_name, files);
}

ProgramResult RunDeck(const fs::path& dir, const std::string& deck) { return RunProgram(dir, ReadFile(dir / deck)); }

double LowestLogLikelihood(const std::string& report) {
  return -NumberAfter(report, "the lowest value of the function (fcn) was");
}

struct RecordedEstimate {
  const char* label;
  double value;
  double std_error;
};

struct RecordedRun {
  const char* example;
  const char* deck;
  double log_likelihood;  // at convergence
  double constants_only;  // log-likelihood with constants only
  std::vector<RecordedEstimate> estimates;
  int warnings = 0;  // lines on standard error, each a warning (names the reports show cut)
};

void PrintTo(const RecordedRun& run, std::ostream* os) { *os << run.example << "/" << run.deck; }

// Estimates agree to a thousandth of their standard error: far below anything a
// table of results shows, far above the precision at which the search stops.
void ExpectRecordedEstimates(const std::string& report, const std::vector<RecordedEstimate>& recorded) {
  const std::vector<ReportedParameter> reported = ReadReportedParameters(report);
  for (const RecordedEstimate& r : recorded) {
    const ReportedParameter p = FindParameter(reported, r.label);
    EXPECT_NEAR(p.value, r.value, 1e-3 * r.std_error) << r.label;
    EXPECT_NEAR(p.std_error, r.std_error, 1e-4 * r.std_error) << r.label;
  }
}

const std::vector<RecordedEstimate> kLogitEstimates = {{"TRAIN/CONSTANT", 1.025408, 0.2427915},
                                                       {"TRAIN/INCOME", 0.2336999, 0.07343767},
                                                       {"BUS/CONSTANT", 0.3634219, 0.1213426},
                                                       {"TRAIN/COST_TRAIN", -0.2894694, 0.01568891},
                                                       {"TRAIN/TIME_TRAIN", -0.9904137, 0.0638314}};

const RecordedRun kRecordedRuns[] = {
    {"logit", "logit.in", -578.3129073, -1011.5523, kLogitEstimates},
    // The same numbers as the logit deck, written comma-separated.
    {"free_form", "free_form.in", -578.3129073, -1011.5523, kLogitEstimates},
    {"standard_dogit", "standard_dogit.in", -1753.305404, -2106.0339,
     {{"TRAIN/CONSTANT", 0.739468, 0.3314287},
      {"TRAIN/INCOME", 0.4307654, 0.09982171},
      {"BUS/CONSTANT", 0.499337, 0.198129},
      {"TRAIN/COST_TRAIN", -0.2923406, 0.03457561},
      {"TRAIN/TIME_TRAIN", -1.066764, 0.1316129},
      {"theta 1", 0.1783415, 0.04778549},
      {"theta 2", 0.07747655, 0.01858249},
      {"theta 3", 0.2939146, 0.03433727}}},
    {"generalized_dogit", "generalized_dogit.in", -1750.820423, -2130.4956,
     {{"TRAIN/CONSTANT", 1.051432, 0.3550843},
      {"TRAIN/INCOME", 0.3555432, 0.1039384},
      {"BUS/CONSTANT", 0.6287282, 0.1783743},
      {"TRAIN/COST_TRAIN", -0.332649, 0.03653476},
      {"TRAIN/TIME_TRAIN", -1.075366, 0.1281709},
      {"theta 1 2", 0.1173766, 0.03692707},
      {"theta 1 3", 0.1917191, 0.05076158},
      {"theta 2 1", 0.1684266, 0.02313807},
      {"theta 2 3", 0.04850609, 0.02850049},
      {"theta 3 1", 0.2009574, 0.02346931},
      {"theta 3 2", 0.1061612, 0.03016641}}},
    {"lin_ipt_logit", "lin_ipt_logit.in", -1765.461318, -1957.3590,
     {{"TRAIN/CONSTANT", 2.292827, 0.6463763},
      {"TRAIN/INCOME", 0.2798848, 0.1037255},
      {"BUS/CONSTANT", 0.7658815, 0.3794969},
      {"TRAIN/COST_TRAIN", -0.2277188, 0.06415616},
      {"TRAIN/TIME_TRAIN", -0.4551812, 0.1420565},
      {"phi 1", 0.670146, 0.4797548},
      {"mu 1", 0.4662554, 0.257982}}},
    {"bt_ipt_logit", "bt_ipt_logit.in", -1355.034793, -1695.3957,
     {{"TRAIN/CONSTANT", 4.200856, 0.6629883},
      {"TRAIN/INCOME", 0.3242907, 0.07811408},
      {"BUS/CONSTANT", 2.729696, 0.3931942},
      {"TRAIN/COST_TRAIN", -0.2656896, 0.04604537},
      {"TRAIN/TIME_TRAIN", -0.677459, 0.125254},
      {"phi 1", 0.1501348, 0.1304964}}},
    {"boxcox", "boxcox.in", -982.5984403, -1670.0783,
     {{"TRAIN/CONSTANT", 1.135741, 0.1968715},
      {"TRAIN/INCOME", 0.2531747, 0.06009829},
      {"BUS/CONSTANT", 0.5257256, 0.08812055},
      {"TRAIN/COST_TRAIN", -0.5843168, 0.1376615},
      {"TRAIN/TIME_TRAIN", -1.006172, 0.049282},
      {"TRAIN/WAIT_TRAIN", -0.9236334, 0.06918815},
      {"TRAIN/W>0_TRAIN", -0.5531538, 0.1073578},
      {"lambda 1", 0.5235451, 0.1129921},
      {"lambda 2", 0.07499829, 0.1542426}}},
    // TravelMode as a wide table with a choice column and as a long table: Greene's
    // published conditional logit (travelmode/README.md), as travelmode_test.cc
    // checks it for the fixed layout.
    {"choice_column", "travelmode_wide.in", -199.1283687, -283.7588,
     {{"AIR/CONSTANT", 5.207443, 0.7790551},
      {"AIR/HINC", 0.01328702, 0.01026241},
      {"TRAIN/CONSTANT", 3.869043, 0.4431268},
      {"AIR/GC_AIR", -0.01550152, 0.004407993},
      {"AIR/TTME_AIR", -0.09612479, 0.01043985}}},
    {"long_table", "travelmode_long.in", -199.1283687, -283.7588,
     {{"air/CONSTANT", 5.207443, 0.7790551},
      {"air/income_air", 0.01328702, 0.01026241},
      {"train/CONSTANT", 3.869043, 0.4431268},
      {"air/gcost_air", -0.01550152, 0.004407993},
      {"air/wait_air", -0.09612479, 0.01043985}},
     4},
    // TravelMode with AIR alone and TRAIN, BUS, CAR in one nest; its maximum and
    // standard errors agree with examples/nested/nested_check.py (an independent fit in
    // Python) and its log-likelihood with nested_logit_run_test.cc.
    {"nested", "nested.in", -194.9439394, -283.7588,
     {{"AIR/CONSTANT", 2.671792, 1.042318},
      {"AIR/HINC", 0.0146687, 0.009318255},
      {"AIR/GC_AIR", -0.01506367, 0.003326108},
      {"AIR/TTME_AIR", -0.05978931, 0.0142149},
      {"TRAIN/CONSTANT", 2.621666, 0.5482147},
      {"BUS/CONSTANT", 2.14307, 0.4863075},
      {"nest 2", 0.517081, 0.1263083}}},
    // A simulated panel (examples/mixed/make_panel.py: 300 persons x 6 tasks, a negative
    // lognormal cost and a normal time coefficient), 200 Halton draws per person.
    {"mixed", "mixed.in", -1686.055957, -1899.0890,
     {{"TRAIN/CONSTANT", 0.4353774, 0.06011477},
      {"BUS/CONSTANT", -0.3691238, 0.07031578},
      {"TRAIN/COST_TRAIN", -0.5142494, 0.09603611},
      {"TRAIN/TIME_TRAIN", -0.9495118, 0.07138433},
      {"spread COST_TRAIN", 0.4544804, 0.1488945},
      {"spread TIME_TRAIN", 0.3790778, 0.1567088}}},
    {"prediction", "prediction.in", -539.2753886, -999.5227,
     {{"TRAIN/CONSTANT", 0.8557128, 0.2638809},
      {"TRAIN/INCOME", 0.3824686, 0.07933968},
      {"BUS/CONSTANT", 0.5724006, 0.1267108},
      {"TRAIN/COST_TRAIN", -0.3018519, 0.01602304},
      {"TRAIN/TIME_TRAIN", -1.036922, 0.06890549}}},
};

class ExampleDeck : public ::testing::TestWithParam<RecordedRun> {};

TEST_P(ExampleDeck, GivesTheRecordedEstimates) {
  const RecordedRun& recorded = GetParam();
  const fs::path dir = ExampleDirectory(recorded.example, recorded.example);
  const ProgramResult run = RunDeck(dir, recorded.deck);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  int warnings = 0;
  for (std::size_t at = 0; at < run.errors.size(); at = run.errors.find('\n', at) + 1, ++warnings) {
    EXPECT_EQ(run.errors.compare(at, 20, "choicefit: warning: "), 0) << run.errors;
  }
  EXPECT_EQ(warnings, recorded.warnings) << run.errors;
  EXPECT_NEAR(LowestLogLikelihood(run.report), recorded.log_likelihood, 1e-5);
  EXPECT_NEAR(NumberAfter(run.report, "log likelihood with constants only ="), recorded.constants_only, 6e-5);
  ExpectRecordedEstimates(run.report, recorded.estimates);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleDeck, ::testing::ValuesIn(kRecordedRuns),
                         [](const ::testing::TestParamInfo<RecordedRun>& info) {
                           return std::string(info.param.example);
                         });

// The observations of an example data file: the values of each line after the
// three head lines (layout, variable names, alternative names), split at blanks
// and commas. Every example writes one observation per line.
std::vector<std::vector<double>> ReadObservations(const fs::path& file) {
  std::istringstream lines(ReadFile(file));
  std::vector<std::vector<double>> observations;
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    if (++number <= 3) continue;
    for (char& c : line) {
      if (c == ',') c = ' ';
    }
    std::istringstream values(line);
    std::vector<double> observation;
    for (double value = 0; values >> value;) observation.push_back(value);
    observations.push_back(observation);
  }
  return observations;
}

// The model of the logit decks in the order of the parameter vector: constant and
// income of TRAIN, constant of BUS, generic cost and time. Variables: 1 CONSTANT,
// 2..7 cost and time of TRAIN, BUS, CAR, 8 INCOME; choices in fields 9..11.
constexpr int kLogitParameters = 5;
const char* const kLogitLabels[kLogitParameters] = {"TRAIN/CONSTANT", "TRAIN/INCOME", "BUS/CONSTANT",
                                                    "TRAIN/COST_TRAIN", "TRAIN/TIME_TRAIN"};

LogitObservation LogitRegressors(const std::vector<double>& v) {
  LogitObservation o;
  o.x = {{1, v[7], 0, v[1], v[2]}, {0, 0, 1, v[3], v[4]}, {0, 0, 0, v[5], v[6]}};
  o.choice = {v[8], v[9], v[10]};
  return o;
}

std::vector<LogitObservation> LogitSample(const std::vector<std::vector<double>>& observations, std::size_t count) {
  std::vector<LogitObservation> sample;
  for (std::size_t t = 0; t < count; ++t) sample.push_back(LogitRegressors(observations[t]));
  return sample;
}

TEST(LogitExample, AgreesWithANewtonRaphsonFitOfItsData) {
  const fs::path dir = ExampleDirectory("logit", "logit_newton");
  const std::vector<std::vector<double>> data = ReadObservations(dir / "logit.dat");
  ASSERT_EQ(data.size(), 1000u);
  const LogitFit fit = FitLogit(LogitSample(data, data.size()), kLogitParameters);

  const ProgramResult run = RunDeck(dir, "logit.in");
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const std::vector<ReportedParameter> reported = ReadReportedParameters(run.report);
  for (int q = 0; q < kLogitParameters; ++q) {
    const double std_error = std::sqrt(fit.covariance[q][q]);
    const ReportedParameter p = FindParameter(reported, kLogitLabels[q]);
    EXPECT_NEAR(p.value, fit.beta[q], 1e-3 * std_error) << p.label;
    EXPECT_NEAR(p.std_error, std_error, 1e-4 * std_error) << p.label;
  }
  EXPECT_NEAR(LowestLogLikelihood(run.report), fit.log_likelihood, 1e-6);

  // Constants only, every alternative available: the shares are the probabilities.
  double counts[3] = {0, 0, 0};
  for (const std::vector<double>& v : data) {
    for (int k = 0; k < 3; ++k) counts[k] += v[8 + k];
  }
  double constants_only = 0;
  for (const double n : counts) constants_only += n * std::log(n / static_cast<double>(data.size()));
  EXPECT_NEAR(NumberAfter(run.report, "log likelihood with constants only ="), constants_only, 6e-5);
}

// The prediction listing recomputed from the Newton-Raphson fit of the estimation
// sample: probabilities, their standard errors by the delta method with the
// inverse Hessian, the 95% bounds, and the dashes over the most probable
// alternative.
TEST(PredictionExample, ListingFollowsFromTheEstimatesAndTheirCovariance) {
  const fs::path dir = ExampleDirectory("prediction", "prediction_listing");
  const std::vector<std::vector<double>> data = ReadObservations(dir / "prediction.dat");
  ASSERT_EQ(data.size(), 1010u);
  const LogitFit fit = FitLogit(LogitSample(data, 1000), kLogitParameters);

  const ProgramResult run = RunDeck(dir, "prediction.in");
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  std::istringstream lines(run.report.substr(run.report.find("  obs. no.")));
  std::vector<std::string> listing;
  for (std::string line; std::getline(lines, line);) listing.push_back(line);

  int checked = 0;
  for (std::size_t i = 1; i + 4 < listing.size(); ++i) {
    if (listing[i].size() < 7 || listing[i].compare(0, 3, "   ") != 0 || listing[i][6] == ' ') continue;
    const int number = std::stoi(listing[i].substr(3, 4));
    const LogitObservation o = LogitRegressors(data[static_cast<std::size_t>(number - 1)]);
    const std::vector<double> p = LogitProbabilities(o, fit.beta);
    std::size_t highest = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      // dP(k)/db = P(k) (x_k - xbar); its variance through the covariance of b.
      std::vector<double> g(kLogitParameters);
      for (int q = 0; q < kLogitParameters; ++q) {
        double mean = 0;
        for (std::size_t m = 0; m < 3; ++m) mean += p[m] * o.x[m][static_cast<std::size_t>(q)];
        g[static_cast<std::size_t>(q)] = p[k] * (o.x[k][static_cast<std::size_t>(q)] - mean);
      }
      double variance = 0;
      for (int q = 0; q < kLogitParameters; ++q) {
        for (int r = 0; r < kLogitParameters; ++r) variance += g[q] * fit.covariance[q][r] * g[r];
      }
      const double se = std::sqrt(variance);
      const std::size_t column = 12 + 10 * k;
      const std::string what = "observation " + std::to_string(number) + ", alternative " + std::to_string(k + 1);
      EXPECT_NEAR(std::stod(listing[i].substr(column, 10)), p[k], 1e-4) << what;
      EXPECT_NEAR(std::stod(listing[i + 2].substr(column, 10)), se, 1e-4) << what;
      EXPECT_NEAR(std::stod(listing[i + 3].substr(column + 3, 6)), p[k] - 1.96 * se, 1e-3) << what;
      EXPECT_NEAR(std::stod(listing[i + 4].substr(column + 3, 6)), p[k] + 1.96 * se, 1e-3) << what;
      if (p[k] > p[highest]) highest = k;
    }
    EXPECT_EQ(listing[i - 1].substr(12 + 10 * highest, 10), "    ------") << number;
    ++checked;
  }
  EXPECT_EQ(checked, 10);
}

// first.in stops after 4 steps of the search; continue.in (INIT = 1) starts from
// the estimates it stored and must reach the same maximum as a run that is not
// interrupted.
TEST(RestartExample, ContinuesFromTheStoredEstimatesToTheSameMaximum) {
  const fs::path dir = ExampleDirectory("restart", "restart");
  const ProgramResult first = RunDeck(dir, "first.in");
  ASSERT_EQ(first.exit_status, 0) << first.errors;
  EXPECT_EQ(NumberAfter(first.report, " nst="), 4);
  std::istringstream stored(ReadFile(dir / "restart.start"));
  double fzero = 0;
  std::vector<double> betas(kLogitParameters);
  stored >> fzero;
  for (double& b : betas) stored >> b;
  ASSERT_TRUE(stored);

  const ProgramResult second = RunDeck(dir, "continue.in");
  ASSERT_EQ(second.exit_status, 0) << second.errors;
  const std::string start = second.report.substr(second.report.find("first entry to fcn"));
  EXPECT_NEAR(-NumberAfter(start, "f,x(i)\n"), LowestLogLikelihood(first.report), 1e-6);
  std::istringstream start_values(start.substr(start.find('\n') + 1));
  std::string f;
  start_values >> f;
  for (double b : betas) {
    std::string printed;
    start_values >> printed;
    printed[printed.find('D')] = 'E';
    EXPECT_NEAR(std::stod(printed), b, 5e-5 * std::fabs(b));  // five digits (d13.5)
  }
  EXPECT_NEAR(NumberAfter(second.report, "log likelihood with constants only ="), fzero, 6e-5);
  EXPECT_NEAR(fzero, -1014.3958, 6e-5);
  const std::vector<RecordedEstimate> recorded = {{"TRAIN/CONSTANT", 0.8612945, 0.2725305},
                                                  {"TRAIN/INCOME", 0.3089202, 0.08229699},
                                                  {"BUS/CONSTANT", 0.4201114, 0.1257806},
                                                  {"TRAIN/COST_TRAIN", -0.3017759, 0.0160618},
                                                  {"TRAIN/TIME_TRAIN", -0.9832621, 0.0654338}};
  ExpectRecordedEstimates(second.report, recorded);
  EXPECT_NEAR(LowestLogLikelihood(second.report), -548.4927313, 1e-5);

  std::string uninterrupted = ReadFile(dir / "first.in");
  uninterrupted.replace(uninterrupted.find("NSTEP=4,"), 8, "NSTEP=500,");
  const ProgramResult whole = RunProgram(dir, uninterrupted);
  ASSERT_EQ(whole.exit_status, 0) << whole.errors;
  ExpectRecordedEstimates(whole.report, recorded);
}

}  // namespace
}  // namespace choicefit::testing
