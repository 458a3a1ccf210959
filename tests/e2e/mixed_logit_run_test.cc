// Whole runs of the mixed logit: with every coefficient fixed it is the logit run of
// the same model; 1, 2 and 3 threads give the same bytes on a panel whose person
// crosses the 4096th observation; bad draws records and panels end the run with a
// message naming the record or the line, and leave no side file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/program_run.h"
#include "likelihood/simulation_draws.h"

namespace choicefit::testing {
namespace {

namespace fs = std::filesystem;

// The mixed deck of examples/mixed with the given distribution codes, spreads, draws
// record and data file; NOPT = 1 drops the three records.
std::string Deck(int nopt, const std::string& codes, const std::string& draws, const std::string& data,
                 int nread, int nwt = 1, int npred = 0) {
  std::ostringstream deck;
  deck << "mixed.start\n&MODEL NOPT=" << nopt << ", NLIST=0, NSTEP=500, EPSI=1.0D-9, WGHT=0.1,\n"
       << "       NVAX=8, NWT=" << nwt << ", NALT=3, NDV=3, NSV=1,1,0, NGV=2,\n"
       << "       INIT=0, NCON=0, NLAM=0, NFL=0,\n"
       << "       NPRINT=0, NELAST=1, NMRS=1, NRES=0, NCOR=0, NSCALE=0,\n"
       << "       NREAD=" << nread << ", NPRED=" << npred << ",\n"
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

// The "Weighted Aggregate" rows of a results table, keyed by alternative and variable
// name: the elasticities, the changes and the derivatives, `alternatives` values each.
std::map<std::string, std::vector<double>> AggregateRows(const std::string& table, int alternatives) {
  std::istringstream in(table);
  std::string line;
  while (std::getline(in, line) && line.rfind("Weighted Aggregate", 0) != 0) {
  }
  for (int skip = 0; skip < 4; ++skip) std::getline(in, line);  // three captions, the names
  std::map<std::string, std::vector<double>> rows;
  std::string first;
  while (std::getline(in, first) && first.size() >= 22 + 15 * static_cast<std::size_t>(alternatives) &&
         first[0] != ' ') {
    std::vector<double>& values = rows[first.substr(0, 22)];
    for (std::string text = first; const int part : {0, 1, 2}) {
      if (part > 0) std::getline(in, text);
      for (int i = 0; i < alternatives; ++i) {
        std::string field = text.substr(22 + 15 * static_cast<std::size_t>(i), 15);
        std::replace(field.begin(), field.end(), 'D', 'E');
        values.push_back(std::stod(field));
      }
    }
  }
  return rows;
}

TEST(MixedLogitRun, EveryCoefficientFixedIsTheLogitRun) {
  const fs::path dir = MakeWorkDirectory("mixed_fixed", {SourcePath("examples/mixed/panel.csv")});
  const ProgramResult logit = RunProgram(dir, Deck(1, "", "", "panel.csv", 1800));
  ASSERT_EQ(logit.exit_status, 0) << logit.errors;
  const nlohmann::json l = ReadJson(dir / "Results27.json");
  const ProgramResult mixed = RunProgram(dir, Deck(7, "0 0 0 0", "5 1 0 8", "panel.csv", 1800));
  ASSERT_EQ(mixed.exit_status, 0) << mixed.errors;
  const nlohmann::json m = ReadJson(dir / "Results27.json");
  // The aggregate elasticities averaged over five identical draws are the logit's.
  const auto logit_rows = AggregateRows(ReadFile(dir / "P2Variant27.tab"), 3);
  const auto mixed_rows = AggregateRows(ReadFile(dir / "P8Variant27.tab"), 3);
  ASSERT_EQ(logit_rows.size(), 8u);
  ASSERT_EQ(mixed_rows.size(), logit_rows.size());
  for (const auto& [name, values] : logit_rows) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(mixed_rows.contains(name));
    for (std::size_t v = 0; v < values.size(); ++v) {
      EXPECT_NEAR(mixed_rows.at(name)[v], values[v], 1e-5 * std::fabs(values[v]) + 1e-12) << v;
    }
  }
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
      // The aggregate elasticities, simulated over the draws in blocks of observations, are compared too.
      EXPECT_NE(report.find("weighted aggregate :"), std::string::npos);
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

// The aggregate elasticities against a direct simulation: 60 persons x 4 tasks, a
// negative lognormal cost and a normal time whose column is Box-Cox transformed
// (lambda 0.5 held fixed), 30 modified Latin hypercube draws. Each observation's
// probabilities are averaged over its person's draws at the reported estimates, and
// their derivatives with respect to a variable are central differences of those
// averages; the sums over the sample agree with the table's figures (8 digits).
TEST(MixedLogitRun, AggregateElasticitiesAverageOverEachPersonsDraws) {
  const fs::path dir = MakeWorkDirectory("mixed_aggregate", {});
  const int persons = 60;
  const int tasks = 4;
  const std::string data = PanelText(persons, tasks, 11);
  std::ofstream(dir / "panel.csv") << data;
  std::string deck = Deck(7, "0 0 3 1", "30 2 77 8", "panel.csv", persons * tasks);
  deck.replace(deck.find("NLAM=0, NFL=0"), 13, "NLAM=1, NFL=1");
  deck.insert(deck.find("DATA FILE"), "LAMBDA GROUPS\n0 0 0 1\nLAMBDA TYPE AND VALUE\n0 0.5\nASSOCIATED DUMMIES\n0\n");
  const ProgramResult run = RunProgram(dir, deck);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const nlohmann::json r = ReadJson(dir / "Results27.json");
  ASSERT_EQ(r["parameters"].size(), 6u);
  double theta[6];
  for (int p = 0; p < 6; ++p) theta[p] = r["parameters"][p]["estimate"].get<double>();
  const auto rows = AggregateRows(ReadFile(dir / "P8Variant27.tab"), 3);

  // The records: 1, then cost and time of train, bus and car, the person, the choices.
  std::vector<std::array<double, 6>> x;
  std::istringstream lines(data);
  std::string line;
  for (int skip = 0; skip < 3; ++skip) std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::array<double, 6> values{};
    std::istringstream fields(line);
    std::string field;
    std::getline(fields, field, ',');
    for (double& v : values) {
      std::getline(fields, field, ',');
      v = std::stod(field);
    }
    x.push_back(values);
  }
  ASSERT_EQ(x.size(), static_cast<std::size_t>(persons * tasks));
  const int draws = 30;
  std::vector<double> cost(draws), time(draws), u(draws);
  const auto box_cox = [](double v) { return (std::sqrt(v) - 1) / 0.5; };
  // P(i) of observation values `v` of person n, averaged over the person's draws.
  const auto probability = [&](const std::array<double, 6>& v, int i) {
    double mean = 0;
    for (int d = 0; d < draws; ++d) {
      double e[3];
      double sum = 0;
      for (int k = 0; k < 3; ++k) {
        e[k] = std::exp((k == 0 ? theta[0] : k == 1 ? theta[1] : 0.0) + cost[d] * v[2 * k] +
                        time[d] * box_cox(v[2 * k + 1]));
        sum += e[k];
      }
      mean += e[i] / sum;
    }
    return mean / draws;
  };
  struct Row {
    std::string key;
    int value;  // the variable's place in the record values
  };
  for (const Row& row : {Row{"TRAIN       TIME_TRAIN", 1}, Row{"BUS         COST_BUS  ", 2}}) {
    SCOPED_TRACE(row.key);
    ASSERT_TRUE(rows.contains(row.key));
    double weighted[3] = {}, elasticity[3] = {}, change[3] = {}, derivative[3] = {};
    for (int n = 0; n < persons; ++n) {
      PersonUniforms(2, 77, static_cast<std::uint64_t>(n), 0, u);
      for (int d = 0; d < draws; ++d) cost[d] = -std::exp(theta[2] + theta[4] * NormalQuantile(u[d]));
      PersonUniforms(2, 77, static_cast<std::uint64_t>(n), 1, u);
      for (int d = 0; d < draws; ++d) time[d] = theta[3] + theta[5] * NormalQuantile(u[d]);
      for (int t = 0; t < tasks; ++t) {
        const std::array<double, 6>& v = x[static_cast<std::size_t>(n * tasks + t)];
        const double level = v[static_cast<std::size_t>(row.value)];
        const double h = 1e-5 * level;
        std::array<double, 6> up = v, down = v;
        up[static_cast<std::size_t>(row.value)] += h;
        down[static_cast<std::size_t>(row.value)] -= h;
        for (int i = 0; i < 3; ++i) {
          const double p = probability(v, i);
          const double dp = (probability(up, i) - probability(down, i)) / (2 * h);
          weighted[i] += p;
          elasticity[i] += dp * level;
          change[i] += dp * level * p;
          derivative[i] += dp * p;
        }
      }
    }
    const std::vector<double>& printed = rows.at(row.key);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("alternative " + std::to_string(i + 1));
      const double expected[3] = {elasticity[i] / weighted[i], change[i] / weighted[i], derivative[i] / weighted[i]};
      for (int m = 0; m < 3; ++m) {
        EXPECT_NEAR(printed[static_cast<std::size_t>(3 * m + i)], expected[m], 1e-6 * std::fabs(expected[m])) << m;
      }
    }
  }
}

// 2,000 persons x 8 tasks drawn from known values (constants 0.5 and -0.3, cost
// -exp(-0.5 + 0.4 xi), time -1 + 0.6 xi), 500 Halton draws: every estimate within 3
// standard errors of the truth (a spread may come out with either sign).
TEST(MixedLogitRun, RecoversTheTrueDistributionsFromASimulatedPanel) {
#if defined(__SANITIZE_ADDRESS__)
  // Its size is for the statistics (about 50 s optimised, over 15 minutes under the
  // address sanitizer); the smaller runs above take the same paths under the sanitizers.
  GTEST_SKIP() << "a statistical run of 8 million observation-draws per evaluation";
#endif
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

// The prediction sample (the last 10 persons of examples/mixed) with every coefficient
// fixed predicts as the logit does; with a negative lognormal cost and a normal time it
// predicts the probabilities averaged over its draws (prediction observation t is
// person 290 + t - 1 of the draws), and their standard errors are those of the delta
// method with central differences of that average.
TEST(MixedLogitRun, PredictionsAverageOverTheDraws) {
  const fs::path dir = MakeWorkDirectory("mixed_predictions", {SourcePath("examples/mixed/panel.csv")});
  ASSERT_EQ(RunProgram(dir, Deck(1, "", "", "panel.csv", 1800, 1, 60)).exit_status, 0);
  const nlohmann::json logit = ReadJson(dir / "Results27.json");
  ASSERT_EQ(RunProgram(dir, Deck(7, "0 0 0 0", "5 1 0 8", "panel.csv", 1800, 1, 60)).exit_status, 0);
  const nlohmann::json fixed = ReadJson(dir / "Results27.json");
  ASSERT_EQ(fixed["predictions"].size(), 60u);
  for (std::size_t o = 0; o < 60; ++o) {
    for (std::size_t k = 0; k < 3; ++k) {
      const double p = logit["predictions"][o]["probability"][k].get<double>();
      const double se = logit["predictions"][o]["std_error"][k].get<double>();
      EXPECT_NEAR(fixed["predictions"][o]["probability"][k].get<double>(), p, 1e-7);
      EXPECT_NEAR(fixed["predictions"][o]["std_error"][k].get<double>(), se, 1e-4 * se);
    }
  }

  ASSERT_EQ(RunProgram(dir, Deck(7, "0 0 3 1", "50 2 7 8", "panel.csv", 1800, 1, 60)).exit_status, 0);
  const nlohmann::json mixed = ReadJson(dir / "Results27.json");
  std::vector<double> theta;
  for (const nlohmann::json& p : mixed["parameters"]) theta.push_back(p["estimate"].get<double>());
  const nlohmann::json& covariance = mixed["covariance"]["matrix"];
  // The prediction records: the last 60 lines of the data file.
  std::vector<std::vector<double>> rows;
  std::istringstream lines(ReadFile(dir / "panel.csv"));
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    if (++number <= 3 + 1740) continue;
    for (char& c : line) c = c == ',' ? ' ' : c;
    std::istringstream values(line);
    std::vector<double> row;
    for (double v = 0; values >> v;) row.push_back(v);
    rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 60u);
  const auto average = [](const std::vector<double>& th, const std::vector<double>& row, int t, int k) {
    std::vector<double> u_cost(50), u_time(50);
    PersonUniforms(2, 7, static_cast<std::uint64_t>(290 + t), 0, u_cost);
    PersonUniforms(2, 7, static_cast<std::uint64_t>(290 + t), 1, u_time);
    double mean = 0;
    for (int r = 0; r < 50; ++r) {
      const double cost = -std::exp(th[2] + th[4] * MixingVariate(3, u_cost[r]));
      const double time = th[3] + th[5] * MixingVariate(1, u_time[r]);
      double e[3], s = 0;
      for (int a = 0; a < 3; ++a) {
        e[a] = std::exp((a == 0 ? th[0] : a == 1 ? th[1] : 0.0) + cost * row[1 + 2 * a] + time * row[2 + 2 * a]);
        s += e[a];
      }
      mean += e[k] / s / 50;
    }
    return mean;
  };
  for (int t = 0; t < 60; t += 7) {
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE("prediction " + std::to_string(t + 1) + ", alternative " + std::to_string(k + 1));
      const double p = average(theta, rows[t], t, k);
      EXPECT_NEAR(mixed["predictions"][t]["probability"][k].get<double>(), p, 1e-12);
      std::vector<double> g(6);
      for (int q = 0; q < 6; ++q) {
        std::vector<double> up = theta, down = theta;
        up[q] += 1e-6;
        down[q] -= 1e-6;
        g[q] = (average(up, rows[t], t, k) - average(down, rows[t], t, k)) / 2e-6;
      }
      double variance = 0;
      for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 6; ++b) variance += g[a] * covariance[a][b].get<double>() * g[b];
      }
      EXPECT_NEAR(mixed["predictions"][t]["std_error"][k].get<double>(), std::sqrt(variance), 1e-6);
    }
  }
}

struct BadDeck {
  const char* name;
  std::string codes;
  std::string draws;
  std::string data_edit;  // "return": person 1 comes back; "weight": NWT on a varying variable
  std::string message;
  int nread = 12;  // -1: the samples are known at the end of the file, the faults still by their line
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
  const ProgramResult run = RunProgram(dir, Deck(7, c.codes, c.draws, "panel.csv", c.nread, c.data_edit == "weight" ? 2 : 1));
  EXPECT_NE(run.exit_status, 0);
  EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
  EXPECT_FALSE(fs::exists(dir / "Conditionals27.csv"));
  EXPECT_FALSE(fs::exists(dir / "Results27.json"));
}

// With NREAD = -1 a person of the prediction sample may take any panel value: the
// estimation persons are those that start within the estimation sample.
TEST(MixedLogitRun, ReadingAllObservationsChecksTheEstimationPersonsOnly) {
  const fs::path dir = MakeWorkDirectory("mixed_read_all", {});
  std::string panel = PanelText(40, 3, 9);
  panel.replace(panel.rfind(",40,"), 4, ",1,");  // the last prediction observation is person 1's again
  std::ofstream(dir / "panel.csv") << panel;
  const ProgramResult run = RunProgram(dir, Deck(7, "0 0 3 1", "10 1 0 8", "panel.csv", -1, 1, 3));
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(ReadJson(dir / "Results27.json")["mixed"]["persons"].get<int>(), 39);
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
        BadDeck{"weight", "0 0 3 1", "10 1 0 8", "weight", "line 5, field 8: observation 2: the weight"},
        BadDeck{"return_reading_all", "0 0 3 1", "10 1 0 8", "return",
                "line 15, field 8: observation 12: the panel value 1.000000 comes back", -1},
        BadDeck{"weight_reading_all", "0 0 3 1", "10 1 0 8", "weight", "line 5, field 8: observation 2: the weight",
                -1}),
    [](const ::testing::TestParamInfo<BadDeck>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace choicefit::testing
