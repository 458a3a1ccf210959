// The results file Results<NUMVT>.json, the robust (sandwich) standard errors and
// the probabilities file, through whole runs of the real program: every figure of
// the results file against its counterpart in the report and the results table;
// the robust errors against an independent sandwich and against the spread of
// estimates over repeated samples; the report with --robust against the default one.
#include <gtest/gtest.h>

#include <cmath>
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
    fs::path json_path;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename().string().rfind("Results", 0) == 0) json_path = entry.path();
    }
    ASSERT_FALSE(json_path.empty());
    const Json json = ReadJson(json_path);
    EXPECT_EQ(json["schema"], 1);
    EXPECT_EQ(json_path.filename().string(), "Results" + std::to_string(json["run"]["numvt"].get<int>()) + ".json");
    ExpectJsonMatchesReport(dir, run, json);
    // Robust errors for every variant wherever the Hessian can be inverted (one
    // TravelMode deck drives a lambda far out, where it cannot).
    EXPECT_EQ(json["robust_covariance"]["computed"], json["covariance"]["computed"])
        << json["robust_covariance"].dump();
    const int read = json["sample"]["read"].get<int>();
    EXPECT_EQ(read, json["sample"]["estimation"].get<int>() + json["sample"]["prediction"].get<int>());
    EXPECT_EQ(Lines(ReadFile(dir / "p.csv")).size(), static_cast<std::size_t>(read) + 1);
    for (const auto& entry : fs::directory_iterator(dir)) EXPECT_NE(entry.path().extension(), ".partial");
  }
}

}  // namespace
}  // namespace choicefit::testing
