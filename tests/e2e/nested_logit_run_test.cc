// Whole runs of the nested logit on TravelMode (examples/nested/): with both nest
// coefficients fixed at 1 it is the logit of examples/travelmode/mnl.in, figure for
// figure; with AIR alone and TRAIN, BUS, CAR in one nest its log-likelihood at the
// reported estimates agrees with the one computed here, apart from the program; the
// nest records of the report, the results table, the results file and the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/program_run.h"
#include "e2e/reported_parameters.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

fs::path ExampleCopy(const std::string& example, const std::string& name) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(SourcePath("examples/" + example))) files.push_back(entry.path());
  return MakeWorkDirectory(name, files);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The report from the parameter heading on, without the lines only the nested
// logit writes there (where its errors come from, its extra-parameter block).
std::vector<std::string> ResultLines(const std::string& report) {
  const std::vector<std::string> all = Lines(WithoutTiming(report));
  std::vector<std::string> kept;
  bool started = false;
  bool in_nests = false;
  for (const std::string& line : all) {
    if (line.rfind(" variable  type lambda", 0) == 0) started = true;
    if (!started) continue;
    if (line.rfind(" standard errors from ", 0) == 0) continue;
    if (line == " extra parameters") {
      in_nests = true;
      kept.pop_back();  // the blank line that opens the block
    }
    if (line.rfind(" =====", 0) == 0) in_nests = false;
    if (in_nests) continue;
    kept.push_back(line);
  }
  return kept;
}

TEST(NestedLogitRun, CoefficientsFixedAtOneGiveTheLogitFigureForFigure) {
  const fs::path nested_dir = ExampleCopy("nested", "nested_one");
  const fs::path logit_dir = ExampleCopy("travelmode", "nested_logit_reference");
  const ProgramResult nested = RunProgram(nested_dir, ReadFile(nested_dir / "nested_one.in"));
  const ProgramResult logit = RunProgram(logit_dir, ReadFile(logit_dir / "mnl.in"));
  ASSERT_EQ(nested.exit_status, 0) << nested.errors;
  ASSERT_EQ(logit.exit_status, 0) << logit.errors;
  // Estimates, standard errors (here from the numerical Hessian, there from the
  // exact one), fit, elasticities, rates, prediction success, predictions, correlations.
  const std::vector<std::string> a = ResultLines(nested.report);
  const std::vector<std::string> b = ResultLines(logit.report);
  ASSERT_GT(b.size(), 200u);
  EXPECT_EQ(a, b);
  EXPECT_NE(nested.report.find("\n nest 2     fixed      0.1000000D+01\n"), std::string::npos);
  EXPECT_EQ(nested.report.find("not consistent with random-utility"), std::string::npos);
}

// Observations of travelmode.dat: 19 variables and 4 choice fields in fields of 10.
std::vector<std::vector<double>> ReadTravelMode(const fs::path& file) {
  const std::vector<std::string> lines = Lines(ReadFile(file));
  std::vector<double> values;
  for (std::size_t i = 5; i < lines.size(); ++i) {
    for (std::size_t c = 0; c < lines[i].size(); c += 10) values.push_back(std::stod(lines[i].substr(c, 10)));
  }
  std::vector<std::vector<double>> observations;
  for (std::size_t t = 0; t + 23 <= values.size(); t += 23) {
    observations.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(t),
                              values.begin() + static_cast<std::ptrdiff_t>(t + 23));
  }
  return observations;
}

// LL of nested.in written out: AIR alone, TRAIN, BUS and CAR in a nest with
// coefficient l; b = constant and HINC of AIR, constants of TRAIN and BUS, GC, TTME.
double NestedLogLikelihood(const std::vector<std::vector<double>>& data, const std::vector<double>& b, double l) {
  long double total = 0;
  for (const std::vector<double>& v : data) {
    const long double u[4] = {b[0] + b[1] * v[17] + b[4] * v[2] + b[5] * v[1], b[2] + b[4] * v[6] + b[5] * v[5],
                              b[3] + b[4] * v[10] + b[5] * v[9], b[4] * v[14] + b[5] * v[13]};
    long double s = 0;
    for (int k = 1; k < 4; ++k) s += std::exp(u[k] / l);
    const long double denominator = std::exp(u[0]) + std::pow(s, static_cast<long double>(l));
    for (int k = 0; k < 4; ++k) {
      if (v[19 + k] != 1) continue;
      const long double numerator = k == 0 ? std::exp(u[0]) : std::exp(u[k] / l) * std::pow(s, l - 1.0L);
      total += std::log(numerator / denominator);
    }
  }
  return static_cast<double>(total);
}

TEST(NestedLogitRun, TravelModeNestsAgreeWithAnIndependentComputation) {
  const fs::path dir = ExampleCopy("nested", "nested_travelmode");
  const ProgramResult run = RunProgram(dir, ReadFile(dir / "nested.in"), {"--html", "nested.html"});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");

  std::ifstream in(dir / "Results7.json");
  const nlohmann::json results = nlohmann::json::parse(in);
  std::vector<double> x;
  for (const auto& p : results["parameters"]) x.push_back(p["estimate"].get<double>());
  ASSERT_EQ(x.size(), 7u);
  const double at_convergence = results["fit"]["log_likelihood"]["at_convergence"].get<double>();
  const std::vector<std::vector<double>> data = ReadTravelMode(dir / "travelmode.dat");
  ASSERT_EQ(data.size(), 210u);
  EXPECT_NEAR(NestedLogLikelihood(data, x, x[6]), at_convergence, 1e-6);
  // The maximum found by examples/nested/nested_check.py (damped Newton-Raphson in Python).
  EXPECT_NEAR(at_convergence, -194.9439394412, 1e-6);

  // The nests in the results file; the errors of the Hessian, the outer products and
  // the sandwich for every parameter, without --robust.
  const auto& nests = results["nests"];
  EXPECT_EQ(nests["std_error_source"], "numerical Hessian");
  ASSERT_EQ(nests["nests"].size(), 2u);
  EXPECT_EQ(nests["nests"][0]["alternatives"], nlohmann::json::array({"AIR"}));
  EXPECT_EQ(nests["nests"][0]["estimated"], false);
  EXPECT_EQ(nests["nests"][1]["alternatives"], nlohmann::json::array({"TRAIN", "BUS", "CAR"}));
  EXPECT_EQ(nests["nests"][1]["parameter"], 7);
  EXPECT_DOUBLE_EQ(nests["nests"][1]["coefficient"].get<double>(), x[6]);
  EXPECT_TRUE(results["robust_covariance"]["computed"].get<bool>());
  for (const auto& p : results["parameters"]) {
    EXPECT_GT(p["outer_product_std_error"].get<double>(), 0) << p["name"];
    EXPECT_GT(p["robust_std_error"].get<double>(), 0) << p["name"];
    EXPECT_NE(p["outer_product_std_error"].get<double>(), p["std_error"].get<double>()) << p["name"];
  }
  EXPECT_EQ(run.report.find("robust (sandwich) standard errors"), std::string::npos);

  // The report: the line under the heading, and the nest records column for column:
  // (1x,'nest',i2,5x,'estimated',2d15.7,f15.4,d15.7,/,51x,f15.4).
  EXPECT_NE(run.report.find("\n standard errors from the inverse of the Hessian (central differences of the "
                            "analytic gradient)\n"),
            std::string::npos);
  const std::vector<std::string> lines = Lines(run.report);
  const auto estimated = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string& l) { return l.rfind(" nest 2     estimated", 0) == 0; });
  ASSERT_NE(estimated, lines.end());
  ASSERT_EQ(estimated->size(), 81u) << *estimated;
  const double value = std::stod(estimated->substr(21, 15).replace(11, 1, "E"));
  const double se = std::stod(estimated->substr(36, 15).replace(11, 1, "E"));
  EXPECT_NEAR(value, x[6], 1e-7);
  EXPECT_NEAR(std::stod(estimated->substr(51, 15)), value / se, 1e-4);
  const std::string& against_one = *(estimated + 1);
  ASSERT_EQ(against_one.size(), 66u) << against_one;
  EXPECT_EQ(against_one.substr(0, 51), std::string(51, ' '));
  EXPECT_NEAR(std::stod(against_one.substr(51)), (value - 1) / se, 1e-4);
  EXPECT_NE(run.report.find("\n nest 1     fixed      0.1000000D+01\n"), std::string::npos);

  // The results table: its stem, the nest numbers and indices, one line per nest.
  const std::string table = ReadFile(dir / "P7Variant7.tab");
  EXPECT_EQ(table.rfind("NESTED LOGIT     \nNOPT 6\n", 0), 0u) << table.substr(0, 80);
  EXPECT_NE(table.find("EXTRA PARAMETERS\n 1 2 2 2\n 0 1\nnest 1  0.1000000D+01\nnest 2  0.5170"),
            std::string::npos);

  // The page draws the tree with the coefficient on each nest.
  const std::string page = ReadFile(dir / "nested.html");
  EXPECT_NE(page.find("<h3>Nest structure</h3>"), std::string::npos);
  EXPECT_NE(page.find("data-nest=\"2\" data-coefficient=\"0.5170"), std::string::npos);
  EXPECT_NE(page.find(">TRAIN</text>"), std::string::npos);
}

// A coefficient above 1 adds the line about random-utility maximisation; a nest
// coefficient that the search drives to 0 or below is refused, and a record error
// names its record.
TEST(NestedLogitRun, CoefficientAboveOneAndRecordErrors) {
  const fs::path dir = ExampleCopy("nested", "nested_above_one");
  std::string deck = ReadFile(dir / "nested.in");
  // TRAIN and BUS alone in a nest held at 1.5.
  deck.replace(deck.find("1 2 2 2\n"), 8, "1 2 2 0\n");
  deck.replace(deck.find("0 1\n1.0 0.5\n"), 12, "0 0\n1.0 1.5\n");
  const ProgramResult run = RunProgram(dir, deck);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_NE(run.report.find("\n a nest coefficient is above 1: the model is not consistent with random-utility "
                            "maximisation over the whole range of the data\n"),
            std::string::npos);

  std::string bad = ReadFile(dir / "nested.in");
  bad.replace(bad.find("0 1\n1.0 0.5\n"), 12, "0 1\n1.0 -0.5\n");
  const ProgramResult refused = RunProgram(dir, bad);
  EXPECT_NE(refused.exit_status, 0);
  EXPECT_NE(refused.errors.find("standard input, line 22"), std::string::npos) << refused.errors;
  EXPECT_NE(refused.errors.find("nest coefficient values: the value -0.500000 of nest 2 is not above 0"),
            std::string::npos)
      << refused.errors;
  EXPECT_FALSE(fs::exists(dir / "P7Variant7.tab") && !ReadFile(dir / "P7Variant7.tab").empty());
}

}  // namespace
}  // namespace choicefit::testing
