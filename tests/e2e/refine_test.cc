// Whole runs with --refine. The TravelMode logit and the Box-Cox example are checked
// against exact optima computed outside the program (tests/e2e/exact_optimum.py:
// Newton's method in 40-digit decimal arithmetic from the model formulas, sharing
// nothing with the program); the variants with extra parameters and estimated
// lambdas against the threshold of the scaled gradient and the log-likelihood
// without the option; a model with two identical columns stops at once and
// otherwise runs as without the option.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/program_run.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct Exact {
  double estimate;
  double std_error;
};

// exact_optimum.py travelmode: constant air, HINC air, constant train, constant bus,
// GC, TTME; log-likelihood -199.1283687159816047614773.
constexpr Exact kTravelModeExact[] = {
    {5.20744329866667681e+0, 7.79055142509813438e-1},  {1.32870262506032237e-2, 1.02624069997445761e-2},
    {3.86904270153217361e+0, 4.43126852002384347e-1},  {3.16319421186721908e+0, 4.50265930528186555e-1},
    {-1.55015253161088503e-2, 4.40799307835640494e-3}, {-9.61247961047775505e-2, 1.04398465313766341e-2},
};
constexpr double kTravelModeLogLikelihood = -199.1283687159816047614773;

// exact_optimum.py boxcox: constant train, income train, constant bus, cost, time,
// wait, wait above 0, lambda of cost, lambda of wait; log-likelihood
// -982.5984402735822578514643.
constexpr Exact kBoxCoxExact[] = {
    {1.13574149441864867e+0, 1.96871454599598317e-1},   {2.53174727902577551e-1, 6.00982937650068099e-2},
    {5.25725596429920612e-1, 8.81205547143514174e-2},   {-5.84316803785937413e-1, 1.37661531337575963e-1},
    {-1.00617243264225783e+0, 4.92819951756048796e-2},  {-9.23633347767380202e-1, 6.91881498603123525e-2},
    {-5.53153784313387831e-1, 1.07357804091592804e-1},  {5.23545128626506105e-1, 1.12992119026761357e-1},
    {7.49982806185818879e-2, 1.54242595234397424e-1},
};
constexpr double kBoxCoxLogLikelihood = -982.5984402735822578514643;

constexpr double kAgreement = 1e-11;  // relative, the least the refinement must reach
const std::string kConverged = "the largest scaled gradient is below its threshold";

Json ReadJson(const fs::path& path) { return Json::parse(ReadFile(path)); }

double Relative(double actual, double expected) { return std::fabs(actual - expected) / std::fabs(expected); }

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string Example(const std::string& path) { return ReadFile(SourcePath("examples/" + path)); }

// Every estimate and standard error of the results file within kAgreement of the table.
template <std::size_t N>
void ExpectExact(const Json& results, const Exact (&table)[N], const std::string& what) {
  ASSERT_EQ(results["parameters"].size(), N) << what;
  for (std::size_t p = 0; p < N; ++p) {
    const Json& parameter = results["parameters"][p];
    EXPECT_LT(Relative(parameter["estimate"].get<double>(), table[p].estimate), kAgreement)
        << what << " estimate " << p + 1 << ": " << parameter["estimate"];
    EXPECT_LT(Relative(parameter["std_error"].get<double>(), table[p].std_error), kAgreement)
        << what << " standard error " << p + 1 << ": " << parameter["std_error"];
  }
}

void ExpectConverged(const Json& results, const std::string& what) {
  ASSERT_TRUE(results["run"].contains("refinement")) << what;
  const Json& r = results["run"]["refinement"];
  EXPECT_EQ(r["ending"], kConverged) << what;
  EXPECT_LT(r["largest_scaled_gradient_after"].get<double>(), 1e-12) << what;
  EXPECT_LE(r["newton_steps"].get<int>(), 10) << what;
}

TEST(Refine, TravelModeEstimatesAndStandardErrorsAreThoseOfTheExactOptimum) {
  const fs::path dir = MakeWorkDirectory("refine_travelmode", {SourcePath("examples/travelmode/travelmode.dat")});
  const std::string deck = Example("travelmode/mnl.in");
  const ProgramResult run = RunProgram(dir, deck, {"--refine"});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  const Json results = ReadJson(dir / "Results1.json");
  ExpectExact(results, kTravelModeExact, "TravelMode");
  ExpectConverged(results, "TravelMode");
  const Json& r = results["run"]["refinement"];
  EXPECT_GE(r["newton_steps"].get<int>(), 1);
  EXPECT_GT(r["largest_scaled_gradient_before"].get<double>(), 1e-9);  // what the search alone leaves
  EXPECT_EQ(r["hessians"], r["newton_steps"]);
  EXPECT_LT(Relative(results["fit"]["log_likelihood"]["at_convergence"].get<double>(), kTravelModeLogLikelihood),
            1e-14);

  // The report says so after the search summary, before the final entry's reports.
  const std::size_t summary = run.report.find(" nfcn=");
  const std::size_t refined = run.report.find("\n estimates refined by newton steps:   1 steps\n");
  const std::size_t gradient = run.report.find("\n largest scaled gradient before  0.1659D-06  after  0.");
  const std::size_t ended = run.report.find("\n refinement ended: " + kConverged + "\n");
  const std::size_t final_entry = run.report.find("residuals listed");
  EXPECT_LT(summary, refined);
  EXPECT_LT(refined, gradient);
  EXPECT_LT(gradient, ended);
  EXPECT_LT(ended, final_entry);
  EXPECT_NE(final_entry, std::string::npos);

  // The starting-values file: fzero, then the refined betas.
  std::istringstream start(ReadFile(dir / "mnl.start"));
  double fzero = 0;
  start >> fzero;
  for (const Exact& e : kTravelModeExact) {
    double beta = 0;
    start >> beta;
    EXPECT_LT(Relative(beta, e.estimate), kAgreement) << beta;
  }
  EXPECT_FALSE(start.fail());

  // Without the option the search leaves fewer digits, and no record of a refinement.
  const fs::path plain =
      MakeWorkDirectory("refine_travelmode_plain", {SourcePath("examples/travelmode/travelmode.dat")});
  const ProgramResult unrefined = RunProgram(plain, deck);
  ASSERT_EQ(unrefined.exit_status, 0) << unrefined.errors;
  EXPECT_EQ(unrefined.report.find("refine"), std::string::npos);
  const Json searched = ReadJson(plain / "Results1.json");
  EXPECT_FALSE(searched["run"].contains("refinement"));
  double worst = 0;
  for (std::size_t p = 0; p < std::size(kTravelModeExact); ++p) {
    const double estimate = searched["parameters"][p]["estimate"].get<double>();
    worst = std::max(worst, Relative(estimate, kTravelModeExact[p].estimate));
  }
  EXPECT_GT(worst, 1e-9);
}

// Scaled data: the refinement works in the units of the search and the final entry
// converts; a restart (INIT = 1) from the starting-values file refines again.
TEST(Refine, ScaledDataAndARestartReachTheExactOptimum) {
  const fs::path dir = MakeWorkDirectory("refine_scaled", {SourcePath("examples/travelmode/travelmode.dat")});
  const std::string scaled = Replaced(Example("travelmode/mnl.in"), "NSCALE=0", "NSCALE=1");
  const ProgramResult first = RunProgram(dir, scaled, {"--refine"});
  ASSERT_EQ(first.exit_status, 0) << first.errors;
  const Json first_results = ReadJson(dir / "Results1.json");
  ExpectExact(first_results, kTravelModeExact, "NSCALE=1");
  ExpectConverged(first_results, "NSCALE=1");

  const ProgramResult restart = RunProgram(dir, Replaced(scaled, "INIT=0", "INIT=1"), {"--refine"});
  ASSERT_EQ(restart.exit_status, 0) << restart.errors;
  const Json restart_results = ReadJson(dir / "Results1.json");
  ExpectExact(restart_results, kTravelModeExact, "NSCALE=1, INIT=1");
  ExpectConverged(restart_results, "NSCALE=1, INIT=1");
}

TEST(Refine, BoxCoxExampleEstimatesAreThoseOfTheExactOptimum) {
  const fs::path dir = MakeWorkDirectory("refine_boxcox", {SourcePath("examples/boxcox/boxcox.dat")});
  const ProgramResult run = RunProgram(dir, Example("boxcox/boxcox.in"), {"--refine"});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const Json results = ReadJson(dir / "Results6.json");
  ExpectExact(results, kBoxCoxExact, "Box-Cox");
  ExpectConverged(results, "Box-Cox");
  EXPECT_LT(Relative(results["fit"]["log_likelihood"]["at_convergence"].get<double>(), kBoxCoxLogLikelihood), 1e-14);
}

// The variants whose Hessian comes from gradient differences, with fixed and shared
// extra parameters and an estimated lambda on scaled data.
TEST(Refine, ExtraParametersAndEstimatedLambdasReachTheThreshold) {
  const std::string dogit = Example("standard_dogit/standard_dogit.in");
  struct Case {
    std::string name;
    std::string deck;
    std::string data;
    std::string results;
  };
  const Case cases[] = {
      {"theta shared by two, one fixed", Replaced(dogit, "1 2 3\n0.1 0.1 0.1", "1 1 0\n0.1 0.1 0.05"),
       "standard_dogit/standard_dogit.dat", "Results2.json"},
      {"estimated lambda of time, scaled data",
       Replaced(Replaced(Replaced(dogit, "NLAM=0", "NLAM=1"), "NSCALE=0", "NSCALE=1"), "DATA FILE",
                "LAMBDA GROUP OF EACH COLUMN\n0 0 0 0 1\nLAMBDA TYPE AND VALUE OF EACH GROUP\n1 1.0\n"
                "ASSOCIATED DUMMIES: COUNT\n0\nDATA FILE"),
       "standard_dogit/standard_dogit.dat", "Results2.json"},
      {"phi and mu each shared by all", Example("lin_ipt_logit/lin_ipt_logit.in"), "lin_ipt_logit/lin_ipt_logit.dat",
       "Results4.json"},
  };
  for (const Case& c : cases) {
    const fs::path data = SourcePath("examples/" + c.data);
    const fs::path plain = MakeWorkDirectory("refine_variant_plain", {data});
    const ProgramResult unrefined = RunProgram(plain, c.deck);
    ASSERT_EQ(unrefined.exit_status, 0) << c.name << unrefined.errors;
    const fs::path dir = MakeWorkDirectory("refine_variant", {data});
    const ProgramResult refined = RunProgram(dir, c.deck, {"--refine"});
    ASSERT_EQ(refined.exit_status, 0) << c.name << refined.errors;

    const Json before = ReadJson(plain / c.results);
    const Json after = ReadJson(dir / c.results);
    ExpectConverged(after, c.name);
    EXPECT_GT(after["run"]["refinement"]["largest_scaled_gradient_before"].get<double>(), 1e-12) << c.name;
    // Not lower than without the option (to the rounding of the sum, ~1e-13).
    const double ll_before = before["fit"]["log_likelihood"]["at_convergence"].get<double>();
    const double ll_after = after["fit"]["log_likelihood"]["at_convergence"].get<double>();
    EXPECT_GE(ll_after, ll_before - 1e-13 * std::fabs(ll_before)) << c.name;
    // The gradient the final entry reports at the refined point, outside the thetas
    // (reported as table values): below the threshold to its rounding.
    for (const Json& p : after["parameters"]) {
      if (p["kind"] == "theta") continue;
      const double scaled = std::fabs(p["gradient"].get<double>()) *
                            std::max(std::fabs(p["estimate"].get<double>()), 1.0) / std::fabs(ll_after);
      EXPECT_LT(scaled, 1e-11) << c.name << " " << p["name"];
    }
  }
}

// Two identical columns: the Hessian is singular at the optimum. The refinement stops
// at once and says so; everything else is as without the option.
TEST(Refine, SingularHessianStopsAtOnceAndTheRunIsAsWithout) {
  const std::string deck = Replaced(Replaced(Example("travelmode/mnl.in"), "NGV=2", "NGV=3"),
                                    "GENERIC COLUMNS: GC, TTME\n3 2\n7 6\n11 10\n15 14",
                                    "GENERIC COLUMNS: GC, TTME, GC AGAIN\n3 2 3\n7 6 7\n11 10 11\n15 14 15");
  const fs::path data = SourcePath("examples/travelmode/travelmode.dat");
  const fs::path plain = MakeWorkDirectory("refine_singular_plain", {data});
  const fs::path dir = MakeWorkDirectory("refine_singular", {data});
  const ProgramResult unrefined = RunProgram(plain, deck);
  const ProgramResult refined = RunProgram(dir, deck, {"--refine"});
  ASSERT_EQ(unrefined.exit_status, 0) << unrefined.errors;
  ASSERT_EQ(refined.exit_status, 0) << refined.errors;

  const std::string message = " refinement ended: the hessian of the log likelihood is not negative definite\n";
  const std::size_t start = refined.report.find("\n\n estimates refined by newton steps:   0 steps\n");
  const std::size_t end = refined.report.find(message);
  ASSERT_NE(start, std::string::npos) << refined.report;
  ASSERT_NE(end, std::string::npos);
  std::string without_lines = refined.report;
  without_lines.erase(start + 1, end + message.size() - start - 1);
  EXPECT_EQ(WithoutTiming(without_lines), WithoutTiming(unrefined.report));
  ExpectSameFiles(plain, dir, kTravelModeSideFiles);

  Json a = ReadJson(plain / "Results1.json");
  Json b = ReadJson(dir / "Results1.json");
  EXPECT_EQ(b["run"]["refinement"]["newton_steps"], 0);
  EXPECT_EQ(b["run"]["refinement"]["largest_scaled_gradient_before"],
            b["run"]["refinement"]["largest_scaled_gradient_after"]);
  for (Json* results : {&a, &b}) {
    (*results)["run"].erase("refinement");
    (*results)["run"].erase("wall_seconds");
  }
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace choicefit::testing
