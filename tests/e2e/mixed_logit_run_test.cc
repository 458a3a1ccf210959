// Whole runs of the mixed logit: with every coefficient fixed it is the logit run of
// the same model; 1, 2 and 3 threads give the same bytes on a panel whose person
// crosses the 4096th observation; bad draws records and panels end the run with a
// message naming the record or the line, and leave no side file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/program_run.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

// The mixed deck of examples/mixed with the given distribution codes, spreads, draws
// record and data file; NOPT = 1 drops the three records.
std::string Deck(int nopt, const std::string& codes, const std::string& draws, const std::string& data,
                 int nread, int nwt = 1) {
  std::ostringstream deck;
  deck << "mixed.start\n&MODEL NOPT=" << nopt << ", NLIST=0, NSTEP=500, EPSI=1.0D-9, WGHT=0.1,\n"
       << "       NVAX=8, NWT=" << nwt << ", NALT=3, NDV=3, NSV=1,1,0, NGV=2,\n"
       << "       INIT=0, NCON=0, NLAM=0, NFL=0,\n"
       << "       NPRINT=0, NELAST=1, NMRS=1, NRES=0, NCOR=0, NSCALE=0,\n"
       << "       NREAD=" << nread << ", NPRED=0,\n"
       << "       NAMEVT='MIXED', NUMVT=27, NAMEDEP='MODE' /\n"
       << "ALTERNATIVE-SPECIFIC COLUMNS\n1 1\n2 1\n3\nGENERIC COLUMNS: COST, TIME\n2 3\n4 5\n6 7\n";
  if (nopt == 7) {
    deck << "DISTRIBUTIONS\n" << codes << "\nSPREADS\n0 0 0.2 0.2\nDRAWS\n" << draws << "\n";
  }
  deck << "LISTED DUMMIES\n0\nSOCIO-ECONOMIC VARIABLES\n0\nCOST VARIABLE OF EACH ALTERNATIVE\n2 4 6\n"
       << "DATA FILE\n"
       << data << "\n";
  return deck.str();
}

nlohmann::json ReadJson(const fs::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

TEST(MixedLogitRun, EveryCoefficientFixedIsTheLogitRun) {
  const fs::path dir = MakeWorkDirectory("mixed_fixed", {SourcePath("examples/mixed/panel.csv")});
  const ProgramResult logit = RunProgram(dir, Deck(1, "", "", "panel.csv", 1800));
  ASSERT_EQ(logit.exit_status, 0) << logit.errors;
  const nlohmann::json l = ReadJson(dir / "Results27.json");
  const ProgramResult mixed = RunProgram(dir, Deck(7, "0 0 0 0", "5 1 0 8", "panel.csv", 1800));
  ASSERT_EQ(mixed.exit_status, 0) << mixed.errors;
  const nlohmann::json m = ReadJson(dir / "Results27.json");
  EXPECT_NEAR(m["fit"]["log_likelihood"]["at_convergence"].get<double>(),
              l["fit"]["log_likelihood"]["at_convergence"].get<double>(), 1e-9);
  ASSERT_EQ(m["parameters"].size(), l["parameters"].size());
  for (std::size_t p = 0; p < l["parameters"].size(); ++p) {
    const nlohmann::json& a = l["parameters"][p];
    const nlohmann::json& b = m["parameters"][p];
    SCOPED_TRACE(a["name"].get<std::string>());
    const double se = a["std_error"].get<double>();
    EXPECT_NEAR(b["estimate"].get<double>(), a["estimate"].get<double>(), 1e-5 * se);
    // The exact Hessian against central differences of the gradient.
    EXPECT_NEAR(b["std_error"].get<double>(), se, 1e-5 * se);
    // Persons of one observation each would give the logit's robust errors; these
    // are clustered by person (six tasks each) and stay near them.
    EXPECT_GT(b["robust_std_error"].get<double>(), 0);
  }
  EXPECT_NE(mixed.report.find("MIXED LOGIT"), std::string::npos);
  EXPECT_NE(mixed.report.find(" standard errors from the inverse of the Hessian"), std::string::npos);
  EXPECT_EQ(m["mixed"]["persons"].get<int>(), 300);
  EXPECT_TRUE(m["robust_covariance"]["computed"].get<bool>());
  EXPECT_EQ(m["robust_covariance"]["hessian"].get<std::string>(), "numerical Hessian, clustered by person");
}

// 1400 persons of three observations: person 1366 holds observations 4096 to 4098.
std::string PanelText(int persons, int tasks, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::ostringstream text;
  text << "*\nCONSTANT  COST_TRAINTIME_TRAINCOST_BUS  TIME_BUS  COST_CAR  TIME_CAR  PERSON\nTRAIN     BUS       CAR\n";
  text.precision(3);
  for (int n = 0; n < persons; ++n) {
    const double cost = -std::exp(-0.5 + 0.4 * normal(random));
    const double time = -1.0 + 0.6 * normal(random);
    for (int t = 0; t < tasks; ++t) {
      double c[3], m[3], e[3], s = 0;
      for (int k = 0; k < 3; ++k) {
        c[k] = std::round(100 * (0.5 + 2.5 * uniform(random))) / 100;
        m[k] = std::round(100 * (0.2 + 1.8 * uniform(random))) / 100;
        e[k] = std::exp((k == 0 ? 0.5 : k == 1 ? -0.3 : 0.0) + cost * c[k] + time * m[k]);
        s += e[k];
      }
      const double u = uniform(random) * s;
      const int chosen = u < e[0] ? 0 : u < e[0] + e[1] ? 1 : 2;
      text << "1," << c[0] << "," << m[0] << "," << c[1] << "," << m[1] << "," << c[2] << "," << m[2] << ","
           << n + 1;
      for (int k = 0; k < 3; ++k) text << "," << (k == chosen ? 1 : 0);
      text << "\n";
    }
  }
  return text.str();
}

std::string WithoutRunTime(const fs::path& path) {
  nlohmann::ordered_json json;
  std::ifstream(path) >> json;
  json["run"].erase("wall_seconds");
  json["run"].erase("threads");
  return json.dump();
}

TEST(MixedLogitRun, ThreadCountsGiveTheSameBytesWithAPersonAcrossABlockBoundary) {
  const fs::path dir = MakeWorkDirectory("mixed_threads", {});
  std::ofstream(dir / "panel.csv") << PanelText(1400, 3, 5);
  const std::string deck = Deck(7, "0 0 3 1", "20 1 0 8", "panel.csv", 4200);
  std::string first_report, first_table, first_conditionals, first_json;
  for (const int threads : {1, 2, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const ProgramResult run = RunProgram(dir, deck, {"--threads", std::to_string(threads)});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    const std::string report = WithoutTiming(run.report);
    const std::string table = ReadFile(dir / "P8Variant27.tab");
    const std::string conditionals = ReadFile(dir / "Conditionals27.csv");
    const std::string json = WithoutRunTime(dir / "Results27.json");
    if (threads == 1) {
      first_report = report;
      first_table = table;
      first_conditionals = conditionals;
      first_json = json;
      // A header and one row per person.
      EXPECT_EQ(std::count(conditionals.begin(), conditionals.end(), '\n'), 1401);
      EXPECT_EQ(conditionals.substr(0, conditionals.find('\n')), "person,COST_TRAIN_-lognormal,TIME_TRAIN_normal");
      continue;
    }
    EXPECT_EQ(report, first_report);
    EXPECT_EQ(table, first_table);
    EXPECT_EQ(conditionals, first_conditionals);
    EXPECT_EQ(json, first_json);
  }
}

// 2,000 persons x 8 tasks drawn from known values (constants 0.5 and -0.3, cost
// -exp(-0.5 + 0.4 xi), time -1 + 0.6 xi), 500 Halton draws: every estimate within 3
// standard errors of the truth (a spread may come out with either sign).
TEST(MixedLogitRun, RecoversTheTrueDistributionsFromASimulatedPanel) {
  const fs::path dir = MakeWorkDirectory("mixed_recovery", {});
  std::ofstream(dir / "panel.csv") << PanelText(2000, 8, 2026);
  const ProgramResult run = RunProgram(dir, Deck(7, "0 0 3 1", "500 1 0 8", "panel.csv", 16000));
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const nlohmann::json r = ReadJson(dir / "Results27.json");
  const double truth[] = {0.5, -0.3, -0.5, -1.0, 0.4, 0.6};
  ASSERT_EQ(r["parameters"].size(), 6u);
  for (std::size_t p = 0; p < 6; ++p) {
    const nlohmann::json& q = r["parameters"][p];
    SCOPED_TRACE(q["name"].get<std::string>());
    double estimate = q["estimate"].get<double>();
    if (p >= 4) estimate = std::fabs(estimate);
    const double se = q["std_error"].get<double>();
    EXPECT_LT(std::fabs(estimate - truth[p]), 3 * se) << estimate;
    // The Hessian's errors and the errors clustered by person describe the same spread.
    EXPECT_NEAR(q["robust_std_error"].get<double>(), se, 0.25 * se);
  }
}

struct BadDeck {
  const char* name;
  std::string codes;
  std::string draws;
  std::string data_edit;  // "return": person 1 comes back; "weight": NWT on a varying variable
  std::string message;
};

void PrintTo(const BadDeck& c, std::ostream* os) { *os << c.name; }

class MixedLogitBadInput : public ::testing::TestWithParam<BadDeck> {};

TEST_P(MixedLogitBadInput, EndsTheRunNamingTheRecord) {
  const BadDeck& c = GetParam();
  const fs::path dir = MakeWorkDirectory(std::string("mixed_bad_") + c.name, {});
  std::string panel = PanelText(4, 3, 9);
  if (c.data_edit == "return") {
    // The last observation of person 4 becomes person 1's.
    panel.replace(panel.rfind(",4,"), 3, ",1,");
  }
  std::ofstream(dir / "panel.csv") << panel;
  const ProgramResult run = RunProgram(dir, Deck(7, c.codes, c.draws, "panel.csv", 12, c.data_edit == "weight" ? 2 : 1));
  EXPECT_NE(run.exit_status, 0);
  EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
  EXPECT_FALSE(fs::exists(dir / "Conditionals27.csv"));
  EXPECT_FALSE(fs::exists(dir / "Results27.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Records, MixedLogitBadInput,
    ::testing::Values(
        BadDeck{"code", "0 0 6 1", "10 1 0 8", "", "line 17, field 3: distribution codes: the code 6 of column 3"},
        BadDeck{"draws", "0 0 3 1", "0 1 0 8", "", "line 21, field 1: draws record (R, kind, seed, panel variable)"},
        BadDeck{"kind", "0 0 3 1", "10 4 0 8", "", "field 2: draws record (R, kind, seed, panel variable): the kind"},
        BadDeck{"panel", "0 0 3 1", "10 1 0 9", "", "field 4: draws record (R, kind, seed, panel variable): the panel "
                                                    "variable 9 is not 0..NVAX (8)"},
        BadDeck{"return", "0 0 3 1", "10 1 0 8", "return",
                "line 15, field 8: observation 12: the panel value 1.000000 comes back"},
        BadDeck{"weight", "0 0 3 1", "10 1 0 8", "weight", "line 5, field 8: observation 2: the weight"}),
    [](const ::testing::TestParamInfo<BadDeck>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace choicefit::testing
