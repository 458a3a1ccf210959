// The results file Results<NUMVT>.json, the robust (sandwich) standard errors and
// the probabilities file, through whole runs of the real program: every figure of
// the results file against its counterpart in the report and the results table;
// the robust errors against an independent sandwich and against the spread of
// estimates over repeated samples; the report with --robust against the default one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/newton_logit.h"
#include "e2e/program_run.h"
#include "e2e/reported_parameters.h"
#include "e2e/synthetic_choices.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

double ReportNumber(std::string text) {
  for (char& c : text) {
    if (c == 'D') c = 'E';
  }
  return std::stod(text);
}

// A JSON number, NaN for null.
double Number(const Json& value) { return value.is_null() ? NAN : value.get<double>(); }

// `json` rounded to the printed digits of a D15.7 field equals `printed`.
void ExpectPrintedD(double json, double printed, const std::string& what) {
  if (std::isnan(printed)) {
    EXPECT_TRUE(std::isnan(json)) << what;
    return;
  }
  // 0.dddddddD+ee: half a unit of the seventh digit of the mantissa.
  const double half_unit = printed == 0 ? 0 : 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(printed))) - 6);
  EXPECT_LE(std::fabs(json - printed), half_unit * 1.000001) << what << ": " << json;
}

void ExpectPrintedF(double json, double printed, double half_unit, const std::string& what) {
  if (std::isnan(printed)) {
    EXPECT_TRUE(std::isnan(json)) << what;
    return;
  }
  EXPECT_LE(std::fabs(json - printed), half_unit * 1.000001) << what << ": " << json;
}

struct ExampleRun {
  ProgramResult result;
  Json json;
};

Json ReadJson(const fs::path& path) {
  std::ifstream in(path);
  return Json::parse(in);  // throws on anything that is not strict JSON
}

fs::path ExampleDirectory(const std::string& example, const std::string& run_name) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(SourcePath("examples/" + example))) files.push_back(entry.path());
  return MakeWorkDirectory("results_" + run_name, files);
}

// The JSON parameter that a report label names: "ALT/VARIABLE" for a beta, "theta
// i", "theta i m", "phi i", "mu i" (model alternative i) or "lambda g".
const Json* FindJsonParameter(const Json& json, const std::string& label) {
  const Json& names = json["alternatives"];
  std::istringstream words(label);
  std::string kind;
  words >> kind;
  for (const Json& p : json["parameters"]) {
    const std::size_t slash = label.find('/');
    if (slash != std::string::npos) {
      if (p["kind"] != "specific" && p["kind"] != "generic") continue;
      for (const Json& m : p["alternatives"]) {
        if (m["alternative"] == label.substr(0, slash) && m["variable"] == label.substr(slash + 1)) return &p;
      }
      continue;
    }
    if (p["kind"] != kind) continue;
    if (kind == "lambda") {
      std::string group;
      words >> group;
      if (p["name"] == "lambda(" + group + ")") return &p;
      words.clear();
      words.str(label);
      words >> kind;
      continue;
    }
    std::istringstream numbers(label.substr(kind.size()));
    int i = 0;
    numbers >> i;
    int m = 0;
    if (kind == "theta" && (numbers >> m)) {
      if (p["name"] == "theta(" + std::to_string(i) + "," + std::to_string(m) + ")") return &p;
      continue;
    }
    for (const Json& member : p["alternatives"]) {
      if (member["alternative"] == names[static_cast<std::size_t>(i - 1)]) return &p;
    }
  }
  return nullptr;
}

// Every estimate of the report, the fit records of the results table, the robust
// block of the report, and the sample counts against the results file.
void ExpectJsonMatchesReport(const fs::path& dir, const ProgramResult& run, const Json& json) {
  for (const ReportedParameter& r : ReadReportedParameters(run.report)) {
    const Json* p = FindJsonParameter(json, r.label);
    ASSERT_NE(p, nullptr) << r.label;
    ExpectPrintedD(Number((*p)["estimate"]), r.value, r.label + " estimate");
    ExpectPrintedD(Number((*p)["std_error"]), r.std_error, r.label + " std.error");
    ExpectPrintedF(Number((*p)["t_value"]), r.t_value, 5e-5, r.label + " t-value");
    ExpectPrintedD(Number((*p)["gradient"]), r.gradient, r.label + " gradient");
  }

  // The results table's fit records: values to 4 decimals, per cent right to 2.
  const int nopt = json["run"]["variant"]["number"].get<int>();
  const std::string table_file =
      "P" + std::to_string(nopt + 1) + "Variant" + std::to_string(json["run"]["numvt"].get<int>()) + ".tab";
  const std::vector<std::string> table = Lines(ReadFile(dir / table_file));
  std::size_t at = 0;
  while (at < table.size() && table[at].rfind("fzero,finit,f,", 0) != 0) ++at;
  ASSERT_LT(at + 3, table.size());
  std::istringstream values(table[at + 1]);
  std::vector<double> fit;
  for (std::string word; values >> word;) fit.push_back(ReportNumber(word));
  ASSERT_EQ(fit.size(), 10u);
  const Json& f = json["fit"];
  const Json& ll = f["log_likelihood"];
  const std::vector<std::pair<double, const char*>> expected = {
      {Number(ll["constants_only"]), "fzero"},
      {Number(ll["at_start"]), "finit"},
      {Number(ll["at_convergence"]), "f"},
      {f["likelihood_ratio"]["against_constants_only"]["degrees_of_freedom"].get<double>(), "ndf"},
      {Number(f["likelihood_ratio"]["against_constants_only"]["statistic"]), "test"},
      {Number(f["sum_of_squared_residuals"]), "ssr"},
      {Number(f["rho_squared"]["constants_only"]), "r2"},
      {Number(f["rho_squared"]["akaike"]), "r2a"},
      {Number(f["rho_squared"]["horowitz"]), "r2h"},
      {Number(f["rho_squared"]["hensher_johnson"]), "r2j"}};
  for (std::size_t i = 0; i < expected.size(); ++i) ExpectPrintedF(expected[i].first, fit[i], 5e-5, expected[i].second);
  std::istringstream counts(table[at + 3]);
  double pcr = 0;
  int nobs = 0;
  counts >> pcr >> nobs;
  ExpectPrintedF(Number(f["percent_right"]), pcr, 5e-3, "pcr");
  EXPECT_EQ(json["sample"]["estimation"].get<int>(), nobs);
  EXPECT_EQ(f["observations"].get<int>(), nobs);

  // The elasticity tables of the results table, three lines per row (elasticity,
  // change, derivative), the values in d15.7 fields from column 23.
  const std::size_t ndv = json["alternatives"].size();
  const auto values_of = [&](const std::string& text) {
    std::vector<double> v;
    for (std::size_t i = 0; i < ndv; ++i) v.push_back(ReportNumber(text.substr(22 + 15 * i, 15)));
    return v;
  };
  for (const auto& [heading, key] : {std::pair{"At the sample means of X", "at_means"},
                                     std::pair{"Weighted Aggregate", "aggregate"}}) {
    std::size_t row = 0;
    while (row < table.size() && table[row] != heading) ++row;
    ASSERT_LT(row, table.size()) << heading;
    row += 5;
    for (const Json& e : json["elasticities"]) {
      ASSERT_LT(row + 2, table.size());
      EXPECT_EQ(table[row].substr(0, 22).find(e["variable"].get<std::string>()), 12u) << table[row];
      for (const char* measure : {"elasticity", "change", "derivative"}) {
        const std::vector<double> printed = values_of(table[row++]);
        for (std::size_t i = 0; i < ndv; ++i) {
          ExpectPrintedD(Number(e[key][measure][i]), printed[i], std::string(key) + " " + measure);
        }
      }
    }
  }
  // The closing correlations: one line per alternative and column.
  std::size_t correlation = 0;
  while (correlation < table.size() && table[correlation].rfind("Correlation", 0) != 0) ++correlation;
  ASSERT_LT(correlation, table.size());
  for (const Json& c : json["choice_correlations"]) {
    const std::string& text = table[++correlation];
    ExpectPrintedD(Number(c["original"]), ReportNumber(text.substr(22, 15)), text);
    ExpectPrintedD(Number(c["transformed"]), ReportNumber(text.substr(37, 15)), text);
  }
  EXPECT_EQ(correlation + 1, table.size());

  // The collinearity tables (NCOR > 0), in report order: after the names line, a
  // row per eigenvalue, (1x,i2,f12.4,f15.2,10f10.4).
  std::size_t searched = 0;
  const std::vector<std::string> report_lines = Lines(run.report);
  for (const Json& d : json.value("collinearity", Json::array())) {
    while (searched < report_lines.size() && report_lines[searched].rfind(" no.  eigenvalue", 0) != 0) ++searched;
    ASSERT_LT(searched, report_lines.size());
    if (!d["collinearity_computed"].get<bool>()) continue;
    std::vector<std::string> rows;
    for (std::size_t i = searched + 2; i < report_lines.size() && rows.size() < d["eigenvalue"].size() + 1; ++i) {
      if (!report_lines[i].empty()) rows.push_back(report_lines[i]);
    }
    for (std::size_t j = 0; j < d["eigenvalue"].size(); ++j) {
      const std::string& row = rows[j + 1];
      ExpectPrintedF(Number(d["eigenvalue"][j]), std::stod(row.substr(3, 12)), 5e-5, row);
      ExpectPrintedF(Number(d["condition_index"][j]), std::stod(row.substr(15, 15)), 5e-3, row);
      for (std::size_t i = 0; i < d["names"].size() && i < 10; ++i) {
        ExpectPrintedF(Number(d["variance_proportions"][j][i]), std::stod(row.substr(30 + 10 * i, 10)), 5e-5, row);
      }
    }
    ++searched;
  }

  // The robust block: one line per parameter in vector order.
  const std::vector<std::string> report = Lines(run.report);
  std::size_t block = 0;
  while (block < report.size() && report[block].find("robust (sandwich) standard errors") == std::string::npos) {
    ++block;
  }
  ASSERT_LT(block, report.size());
  std::size_t line = block + 5;  // heading, two blank lines, the column heading and a blank line
  for (const Json& p : json["parameters"]) {
    ASSERT_LT(line, report.size());
    const std::string& text = report[line++];
    ASSERT_EQ(text.size(), 70u) << text;
    ExpectPrintedD(Number(p["estimate"]), ReportNumber(text.substr(25, 15)), text);
    const std::string se = text.substr(40, 15);
    if (se.find("NaN") != std::string::npos) {
      EXPECT_TRUE(p["robust_std_error"].is_null()) << text;
    } else {
      ExpectPrintedD(Number(p["robust_std_error"]), ReportNumber(se), text);
      ExpectPrintedF(Number(p["robust_t_value"]), ReportNumber(text.substr(55, 15)), 5e-5, text);
    }
  }
}

TEST(ResultsFile, EveryExampleDeckAgreesWithItsReport) {
  struct Deck {
    const char* example;
    const char* deck;
    const char* before;  // a deck run first in the same directory, or ""
  };
  const Deck decks[] = {
      {"logit", "logit.in", ""},
      {"prediction", "prediction.in", ""},
      {"free_form", "free_form.in", ""},
      {"boxcox", "boxcox.in", ""},
      {"standard_dogit", "standard_dogit.in", ""},
      {"generalized_dogit", "generalized_dogit.in", ""},
      {"lin_ipt_logit", "lin_ipt_logit.in", ""},
      {"bt_ipt_logit", "bt_ipt_logit.in", ""},
      {"restart", "continue.in", "first.in"},
      {"travelmode", "mnl.in", ""},
      {"travelmode", "mnl_boxcox_vt.in", ""},
      {"travelmode", "travelmode_pred.in", ""},
  };
  for (const Deck& d : decks) {
    SCOPED_TRACE(std::string(d.example) + "/" + d.deck);
    const fs::path dir = ExampleDirectory(d.example, std::string(d.example) + "_" + d.deck);
    if (*d.before != '\0') {
      ASSERT_EQ(RunProgram(dir, ReadFile(dir / d.before)).exit_status, 0);
    }
    const ProgramResult run = RunProgram(dir, ReadFile(dir / d.deck), {"--robust", "--probabilities", "p.csv"});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    // The deck's own results file: the examples folder may also hold one that
    // `make demo` left there, copied along with the deck.
    fs::path json_path;
    const std::string deck_text = ReadFile(dir / d.deck);
    const std::size_t numvt = deck_text.find("NUMVT=");
    if (numvt != std::string::npos) {
      json_path = dir / ("Results" + std::to_string(std::stoi(deck_text.substr(numvt + 6))) + ".json");
    }
    ASSERT_FALSE(json_path.empty());
    const Json json = ReadJson(json_path);
    if (std::system("python3 -c '' 2>/dev/null") == 0) {
      const std::string check = "python3 -m json.tool '" + json_path.string() + "' > /dev/null";
      EXPECT_EQ(std::system(check.c_str()), 0) << "python3 -m json.tool refuses " << json_path;
    }
    EXPECT_EQ(json["schema"], 1);
    EXPECT_EQ(json_path.filename().string(), "Results" + std::to_string(json["run"]["numvt"].get<int>()) + ".json");
    ExpectJsonMatchesReport(dir, run, json);
    EXPECT_EQ(json.contains("collinearity"), run.report.find(" no.  eigenvalue") != std::string::npos);
    // Robust errors for every variant wherever the Hessian can be inverted (one
    // TravelMode deck drives a lambda far out, where it cannot).
    EXPECT_EQ(json["robust_covariance"]["computed"], json["covariance"]["computed"])
        << json["robust_covariance"].dump();
    const int read = json["sample"]["read"].get<int>();
    EXPECT_EQ(read, json["sample"]["estimation"].get<int>() + json["sample"]["prediction"].get<int>());
    EXPECT_EQ(Lines(ReadFile(dir / "p.csv")).size(), static_cast<std::size_t>(read) + 1);
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_EQ(entry.path().filename().string().find(".choicefit-"), std::string::npos) << entry.path();
    }
  }
}

// The TravelMode logit of mnl.in fitted independently (Newton-Raphson on the
// data file read here), and its sandwich C B C formed from the fit: C the inverse
// of minus the Hessian, B the sum of the outer products of the observations'
// gradients (d - P)' X.
TEST(ResultsFile, TravelModeRobustErrorsEqualAnIndependentSandwich) {
  const std::vector<std::string> lines = Lines(ReadFile(SourcePath("examples/travelmode/travelmode.dat")));
  std::vector<double> values;
  for (std::size_t i = 5; i < lines.size(); ++i) {
    for (std::size_t at = 0; at + 10 <= lines[i].size(); at += 10) values.push_back(std::stod(lines[i].substr(at, 10)));
  }
  ASSERT_EQ(values.size(), 210u * 23u);
  // Parameters: constant AIR, income AIR, constant TRAIN, constant BUS, GC, TTME.
  std::vector<LogitObservation> observations;
  for (std::size_t t = 0; t < 210; ++t) {
    const double* v = &values[t * 23];
    auto at = [&](int variable) { return v[variable - 1]; };
    LogitObservation o;
    o.x = {{1, at(18), 0, 0, at(3), at(2)},
           {0, 0, 1, 0, at(7), at(6)},
           {0, 0, 0, 1, at(11), at(10)},
           {0, 0, 0, 0, at(15), at(14)}};
    o.choice = {at(20), at(21), at(22), at(23)};
    observations.push_back(o);
  }
  const int n = 6;
  const LogitFit fit = FitLogit(observations, n);
  std::vector<std::vector<double>> b(n, std::vector<double>(n, 0.0));
  for (const LogitObservation& o : observations) {
    const std::vector<double> p = LogitProbabilities(o, fit.beta);
    std::vector<double> g(n, 0.0);
    for (std::size_t k = 0; k < o.x.size(); ++k) {
      for (int a = 0; a < n; ++a) g[a] += (o.choice[k] - p[k]) * o.x[k][a];
    }
    for (int a = 0; a < n; ++a) {
      for (int c = 0; c < n; ++c) b[a][c] += g[a] * g[c];
    }
  }
  std::vector<double> robust(n, 0.0);
  for (int a = 0; a < n; ++a) {
    double v = 0;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) v += fit.covariance[a][i] * b[i][j] * fit.covariance[j][a];
    }
    robust[a] = std::sqrt(v);
  }

  const fs::path dir = MakeWorkDirectory("results_travelmode_robust", {SourcePath("examples/travelmode/travelmode.dat")});
  const ProgramResult run = RunProgram(dir, ReadFile(SourcePath("examples/travelmode/mnl.in")));
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const Json json = ReadJson(dir / "Results1.json");
  EXPECT_EQ(json["robust_covariance"]["hessian"], "exact Hessian");
  ASSERT_EQ(json["parameters"].size(), 6u);
  for (int a = 0; a < n; ++a) {
    const Json& p = json["parameters"][static_cast<std::size_t>(a)];
    EXPECT_NEAR(Number(p["estimate"]), fit.beta[a], 1e-6 * std::fabs(fit.beta[a]) + 1e-9) << a;
    EXPECT_NEAR(Number(p["robust_std_error"]), robust[a], 1e-6 * robust[a]) << a;
    EXPECT_NEAR(Number(p["robust_t_value"]), fit.beta[a] / robust[a], 1e-5 * std::fabs(fit.beta[a] / robust[a])) << a;
    EXPECT_NEAR(json["robust_covariance"]["matrix"][a][a].get<double>(), robust[a] * robust[a], 2e-6 * robust[a] * robust[a]);
  }
  // The zero model: four alternatives available to every traveller; the criteria
  // from the independent fit's log-likelihood.
  const double zero = -210 * std::log(4.0);
  const Json& fit_json = json["fit"];
  EXPECT_NEAR(Number(fit_json["log_likelihood"]["zero_model"]), zero, 1e-9);
  EXPECT_NEAR(Number(fit_json["log_likelihood"]["at_convergence"]), fit.log_likelihood, 1e-7);
  EXPECT_NEAR(Number(fit_json["aic"]), 2 * 6 - 2 * fit.log_likelihood, 1e-6);
  EXPECT_NEAR(Number(fit_json["bic"]), 6 * std::log(210.0) - 2 * fit.log_likelihood, 1e-6);
  EXPECT_NEAR(Number(fit_json["rho_squared"]["zero_model"]), 1 - fit.log_likelihood / zero, 1e-9);
  EXPECT_NEAR(Number(fit_json["likelihood_ratio"]["against_zero_model"]["statistic"]),
              2 * (fit.log_likelihood - zero), 1e-6);
  EXPECT_EQ(json["sample"]["full_choice_set"], 210);
  // Linear utilities: the rate of substitution of cost for a variable is the ratio
  // of their coefficients, at the means and in the aggregate alike.
  int rates = 0;
  for (const Json& m : json["marginal_rates"]) {
    const std::string variable = m["variable"];
    if (variable == "CONSTANT") continue;
    const double expected = (variable == "HINC" ? fit.beta[1] : fit.beta[5]) / fit.beta[4];
    EXPECT_NEAR(Number(m["at_means"]), expected, 1e-6 * std::fabs(expected)) << variable;
    EXPECT_NEAR(Number(m["aggregate"]), expected, 1e-6 * std::fabs(expected)) << variable;
    ++rates;
  }
  EXPECT_EQ(rates, 5);  // HINC and the terminal time of each of the four alternatives
}

// Estimates of a synthetic logit and their standard errors, classical and robust.
struct SyntheticFit {
  std::vector<double> estimate, classical, robust;
};

SyntheticFit RunSynthetic(const ChoiceDesign& design, const std::string& name) {
  const fs::path dir = MakeWorkDirectory(name, {});
  WriteChoiceData(design, dir / "synthetic.dat");
  const ProgramResult run = RunProgram(dir, ChoiceControlInput(design, "synthetic.dat"));
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  SyntheticFit fit;
  if (run.exit_status != 0) return fit;
  const Json json = ReadJson(dir / "Results1.json");
  for (const Json& p : json["parameters"]) {
    fit.estimate.push_back(Number(p["estimate"]));
    fit.classical.push_back(Number(p["std_error"]));
    fit.robust.push_back(Number(p["robust_std_error"]));
  }
  return fit;
}

// Without weights and with the model that drew the data, the sandwich and the
// inverse Hessian estimate the same covariance: their ratio tends to 1.
TEST(ResultsFile, UnweightedRobustErrorsApproachTheClassicalOnesAsTheSampleGrows) {
  double worst_small = 0;
  double worst_large = 0;
  for (const auto& [size, worst] : {std::pair{300, &worst_small}, std::pair{30000, &worst_large}}) {
    ChoiceDesign design;
    design.estimation = size;
    design.seed = 7;
    const SyntheticFit fit = RunSynthetic(design, "results_growth_" + std::to_string(size));
    ASSERT_FALSE(fit.estimate.empty());
    for (std::size_t p = 0; p < fit.estimate.size(); ++p) {
      *worst = std::max(*worst, std::fabs(fit.robust[p] / fit.classical[p] - 1));
    }
  }
  EXPECT_LT(worst_large, 0.04);
  EXPECT_LT(worst_large, worst_small);
}

// Weights that scale the likelihood (here 1.5 to 4.5) make the inverse-Hessian
// errors too small by about the root of the mean weight; the robust errors follow
// the spread of the estimates over repeated samples.
TEST(ResultsFile, WithWeightsTheRobustErrorsFollowTheSpreadOfTheEstimates) {
  constexpr int kSamples = 40;
  std::vector<SyntheticFit> fits;
  for (int r = 0; r < kSamples; ++r) {
    ChoiceDesign design;
    design.estimation = 800;
    design.weights = true;
    design.weight_scale = 3;
    design.seed = 1000 + static_cast<std::uint64_t>(r);
    fits.push_back(RunSynthetic(design, "results_weights_" + std::to_string(r)));
    ASSERT_FALSE(fits.back().estimate.empty());
  }
  const std::size_t n = fits[0].estimate.size();
  for (std::size_t p = 0; p < n; ++p) {
    double mean = 0;
    double classical = 0;
    double robust = 0;
    for (const SyntheticFit& f : fits) {
      mean += f.estimate[p] / kSamples;
      classical += f.classical[p] / kSamples;
      robust += f.robust[p] / kSamples;
    }
    double variance = 0;
    for (const SyntheticFit& f : fits) variance += (f.estimate[p] - mean) * (f.estimate[p] - mean) / (kSamples - 1);
    const double spread = std::sqrt(variance);
    SCOPED_TRACE("parameter " + std::to_string(p + 1));
    // With 40 samples the spread itself is known to about 11 %.
    EXPECT_NEAR(robust / spread, 1.0, 0.3);
    EXPECT_LT(classical / spread, 0.75);
    EXPECT_LT(std::fabs(robust / spread - 1), std::fabs(classical / spread - 1));
  }
}

// Without --robust the report has no robust block; with it, the block follows the
// closing rule of the parameter report and nothing else of the report or of any
// side file changes. The block's lines, column for column:
// (1x,a24,d15.7,d15.7,f15.4).
TEST(ResultsFile, RobustBlockIsTheOnlyChangeOfTheReport) {
  const std::vector<fs::path> data = {SourcePath("examples/travelmode/travelmode.dat")};
  const std::string deck = ReadFile(SourcePath("examples/travelmode/mnl.in"));
  const fs::path plain_dir = MakeWorkDirectory("results_plain", data);
  const fs::path robust_dir = MakeWorkDirectory("results_robust", data);
  const ProgramResult plain = RunProgram(plain_dir, deck);
  const ProgramResult robust = RunProgram(robust_dir, deck, {"--robust"});
  ASSERT_EQ(plain.exit_status, 0) << plain.errors;
  ASSERT_EQ(robust.exit_status, 0) << robust.errors;
  EXPECT_EQ(plain.report.find("robust"), std::string::npos);

  std::vector<std::string> a = Lines(plain.report);
  std::vector<std::string> b = Lines(robust.report);
  a.pop_back();  // the timing lines
  b.pop_back();
  const std::vector<std::string> block = {
      "",
      " robust (sandwich) standard errors   exact Hessian",
      "",
      "",
      " parameter                estimate       std.error          t-value",
      "",
      " CONSTANT (spec)           0.5207443D+01  0.9788158D+00         5.3201",
      " HINC (spec)               0.1328702D-01  0.9273405D-02         1.4328",
      " CONSTANT (spec)           0.3869043D+01  0.5174583D+00         7.4770",
      " CONSTANT (spec)           0.3163194D+01  0.5462579D+00         5.7907",
      " GC_AIR (gene)            -0.1550152D-01  0.4947555D-02        -3.1332",
      " TTME_AIR (gene)          -0.9612479D-01  0.1506020D-01        -6.3827",
      " ================================================================================",
  };
  // The independent sandwich above checks these figures to 1e-6; here the layout.
  auto rule = std::find(a.begin(), a.end(), " " + std::string(80, '='));
  ASSERT_NE(rule, a.end());
  const auto at = static_cast<std::size_t>(rule - a.begin()) + 1;
  ASSERT_GE(b.size(), at + block.size());
  for (std::size_t i = 0; i < block.size(); ++i) EXPECT_EQ(b[at + i], block[i]) << "line " << at + i + 1;
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + block.size()));
  EXPECT_EQ(b, a);
  ExpectSameFiles(plain_dir, robust_dir, kTravelModeSideFiles);
}

// The probabilities file of the TravelMode prediction deck: a header, then every
// observation in file order, the estimation sample first; the probabilities read
// back to the same doubles as the results file's predictions and agree with the
// report's residual listing to its digits.
TEST(ResultsFile, ProbabilitiesFileListsEveryObservation) {
  const fs::path dir =
      MakeWorkDirectory("results_probabilities", {SourcePath("examples/travelmode/travelmode.dat")});
  const ProgramResult run =
      RunProgram(dir, ReadFile(SourcePath("examples/travelmode/travelmode_pred.in")), {"--probabilities", "p.csv"});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const Json json = ReadJson(dir / "Results3.json");
  const int estimation = json["sample"]["estimation"].get<int>();
  const int prediction = json["sample"]["prediction"].get<int>();
  ASSERT_GT(prediction, 0);
  const std::vector<std::string> lines = Lines(ReadFile(dir / "p.csv"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(estimation + prediction + 1));
  EXPECT_EQ(lines[0], "observation,sample,d_AIR,d_TRAIN,d_BUS,d_CAR,p_AIR,p_TRAIN,p_BUS,p_CAR");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields;
    std::istringstream in(lines[i]);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 10u) << lines[i];
    EXPECT_EQ(std::stoi(fields[0]), static_cast<int>(i));
    const bool predicted = static_cast<int>(i) > estimation;
    EXPECT_EQ(fields[1], predicted ? "prediction" : "estimation");
    double sum = 0;
    for (int k = 0; k < 4; ++k) sum += std::stod(fields[6 + static_cast<std::size_t>(k)]);
    EXPECT_NEAR(sum, 1.0, 1e-14) << lines[i];
    if (predicted) {
      const Json& o = json["predictions"][i - 1 - static_cast<std::size_t>(estimation)];
      EXPECT_EQ(o["observation"], static_cast<int>(i));
      for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(std::stod(fields[6 + k]), o["probability"][k].get<double>());
    }
  }
  // Observation 1 in the residual listing: est.p(i) with 5 decimals.
  const std::size_t listed = run.report.find("     1  obs.d(i)");
  ASSERT_NE(listed, std::string::npos);
  std::istringstream probabilities(run.report.substr(run.report.find("est.p(i)", listed) + 8));
  std::vector<std::string> first;
  std::istringstream in(lines[1]);
  for (std::string field; std::getline(in, field, ',');) first.push_back(field);
  for (std::size_t k = 0; k < 4; ++k) {
    double printed = 0;
    probabilities >> printed;
    EXPECT_NEAR(std::stod(first[6 + k]), printed, 5.000001e-6);
  }
}

}  // namespace
}  // namespace choicefit::testing
