// The TravelMode conditional logit (Greene's published estimates) on the real data:
// elasticities at the sample means and weighted aggregates against closed forms
// computed here, and the prediction success table of the aggregate pass.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/elasticities.h"
#include "analysis/prediction_success.h"
#include "model/extra_parameters.h"
#include "model/parameter_layout.h"

namespace choicefit {
namespace {

constexpr int kAlternatives = 4;
constexpr int kFields = 19;
constexpr int kAlone = 20;  // added variable: 1 when PSIZE = 1, else 0

// Raw records: the 19 fields, the added dummy, then the four choice fields.
std::vector<std::vector<double>> ReadTravelMode() {
  std::ifstream in(std::string(CHOICEFIT_SOURCE_DIR) + "/examples/travelmode/travelmode.dat");
  std::string line;
  for (int skip = 0; skip < 5; ++skip) std::getline(in, line);  // layout, 3 name lines, alternatives
  std::vector<std::vector<double>> records;
  std::vector<double> values;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    for (double v; fields >> v;) values.push_back(v);
    if (values.size() == kFields + kAlternatives) {
      std::vector<double> record(values.begin(), values.begin() + kFields);
      record.push_back(values[18] == 1.0 ? 1.0 : 0.0);
      record.insert(record.end(), values.begin() + kFields, values.end());
      records.push_back(record);
      values.clear();
    }
  }
  return records;
}

struct TravelModeModel {
  ModelStructure model;
  ColumnStatistics stats;
  ExtraParameterTables tables;
  ParameterLayout layout;
  ParameterSet parameters;
  RunSettings settings;
  VariantNames names;
  std::vector<double> x = {5.2074, 0.013287, 3.8690, 3.1632, -0.015501, -0.096125, 0.25};
  AltColumnTable<double> cstu{};

  // Columns: constant air, HINC air, constant train, constant bus, GC and TTME
  // generic, and ALONE in the car alternative (a real dummy added for this test).
  explicit TravelModeModel(const std::vector<std::vector<double>>& records) {
    model.nopt = 1;
    model.ndv = kAlternatives;
    model.nvar = kFields + 1;
    model.nalt = kAlternatives;
    model.niv = 7;
    model.alternative_code = {1, 2, 3, 4};
    model.variable[0] = {1, 18, 0, 0, 3, 2, 0};
    model.variable[1] = {0, 0, 1, 0, 7, 6, 0};
    model.variable[2] = {0, 0, 0, 1, 11, 10, 0};
    model.variable[3] = {0, 0, 0, 0, 15, 14, kAlone};
    model.listed_dummies = {{kAlone, 3}};
    model.socio_economic_flag[0][1] = 1;
    settings.nwt = 1;
    model.variable_names.assign(static_cast<std::size_t>(model.nvar), "VARIABLE  ");
    model.alternative_names.assign(kAlternatives, "MODE      ");
    layout = ComputeParameterLayout(model, ExtraParameterTables{});
    parameters = BuildParameterSet(model, tables, layout);
    // Means over all observations (every alternative is always available), and the
    // non-zero means, as the data pass forms them.
    stats.nobs = static_cast<int>(records.size());
    for (int k = 0; k < kAlternatives; ++k) {
      for (int j = 0; j < model.niv; ++j) {
        const int a = model.variable[k][j];
        if (a == 0) continue;
        double sum = 0;
        int nonzero = 0;
        for (const auto& r : records) {
          sum += r[a - 1];
          nonzero += r[a - 1] != 0 ? 1 : 0;
        }
        stats.elasticity_mean[k][j] = sum / static_cast<double>(records.size());
        stats.nonzero_mean[k][j] = sum / nonzero;
      }
    }
  }
  AnalysisInputs Inputs() const { return {model, stats, tables, layout, parameters, settings, names, x, cstu}; }

  // Coefficient of variable a in alternative k, summed over its columns.
  double Coefficient(int k, int a) const {
    double b = 0;
    for (int j = 0; j < model.niv; ++j) b += model.variable[k][j] == a ? x[j] : 0;
    return b;
  }
  template <class Value>
  std::array<double, kAlternatives> Probabilities(Value value) const {
    std::array<double, kAlternatives> p{};
    double total = 0;
    for (int k = 0; k < kAlternatives; ++k) {
      double v = 0;
      for (int j = 0; j < model.niv; ++j) v += model.variable[k][j] != 0 ? x[j] * value(k, j) : 0;
      p[k] = std::exp(v);
      total += p[k];
    }
    for (double& q : p) q /= total;
    return p;
  }
};

TEST(TravelModeElasticitiesTest, SampleMeansAndWeightedAggregatesAgainstClosedForms) {
  const std::vector<std::vector<double>> records = ReadTravelMode();
  ASSERT_EQ(records.size(), 210u);
  const TravelModeModel tm(records);
  const AnalysisInputs in = tm.Inputs();
  const std::vector<ElasticityRow> rows = BuildElasticityRows(tm.model);
  ASSERT_EQ(rows.size(), 13u);

  // At the means: dP(i)/dx = P(i) (b(i) - sum of P(m) b(m)).
  const SampleMeansElasticities means = ComputeSampleMeansElasticities(in, rows);
  const auto pbar = tm.Probabilities([&](int k, int j) { return tm.stats.elasticity_mean[k][j]; });
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int a = rows[r].variable;
    double bbar = 0;
    for (int m = 0; m < kAlternatives; ++m) bbar += pbar[m] * tm.Coefficient(m, a);
    const double level = rows[r].is_dummy() ? tm.stats.nonzero_mean[rows[r].alternative][rows[r].column]
                                            : tm.stats.elasticity_mean[rows[r].alternative][rows[r].column];
    for (int i = 0; i < kAlternatives; ++i) {
      const double derivative = pbar[i] * (tm.Coefficient(i, a) - bbar);
      EXPECT_NEAR(means.rows[r].derivative[i], derivative, 1e-13) << r << " " << i;
      EXPECT_NEAR(means.rows[r].elasticity[i], derivative * level / pbar[i], 1e-12) << r << " " << i;
    }
  }
  // Own elasticities of variables entering one alternative: b x (1 - P).
  EXPECT_NEAR(means.rows[2].elasticity[0],
              -0.015501 * tm.stats.elasticity_mean[0][4] * (1 - pbar[0]), 1e-12);  // GC of air
  EXPECT_NEAR(means.rows[1].elasticity[0], 0.013287 * tm.stats.elasticity_mean[0][1] * (1 - pbar[0]),
              1e-12);  // HINC (socio-economic)
  EXPECT_NEAR(means.rows[12].elasticity[3], 0.25 * 1.0 * (1 - pbar[3]), 1e-12);  // ALONE at its non-zero mean

  // Weighted aggregates over the 210 observations, with the prediction success table.
  PredictionSuccessTable success(kAlternatives);
  AggregateElasticityPass pass(in, rows, success);
  std::vector<std::array<double, kAlternatives>> elasticity(rows.size()), change(rows.size()),
      derivative(rows.size()), dummy(rows.size());
  std::array<double, kAlternatives> wp{};
  std::array<double, kAlternatives> chosen{};
  for (const auto& raw : records) {
    const auto p = tm.Probabilities([&](int k, int j) { return raw[tm.model.variable[k][j] - 1]; });
    std::vector<double> probability_record(p.begin(), p.end());
    double s = 0;
    for (int k = 0; k < kAlternatives; ++k) {
      double v = 0;
      for (int j = 0; j < tm.model.niv; ++j) {
        v += tm.model.variable[k][j] != 0 ? tm.x[j] * raw[tm.model.variable[k][j] - 1] : 0;
      }
      probability_record.push_back(std::exp(v));
      s += std::exp(v);
    }
    probability_record.push_back(s);
    for (int k = 0; k < kAlternatives; ++k) probability_record.push_back(raw[kFields + 1 + k]);
    pass.AddObservation(raw, probability_record);

    for (int k = 0; k < kAlternatives; ++k) {
      wp[k] += p[k];
      chosen[k] += raw[kFields + 1 + k];
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const int a = rows[r].variable;
      const double x = raw[a - 1];
      double bbar = 0;
      for (int m = 0; m < kAlternatives; ++m) bbar += p[m] * tm.Coefficient(m, a);
      for (int i = 0; i < kAlternatives; ++i) {
        const double dp = p[i] * (tm.Coefficient(i, a) - bbar);
        elasticity[r][i] += dp * x;
        change[r][i] += dp * x * p[i];
        derivative[r][i] += dp * p[i];
        if (rows[r].is_dummy() && x > 0) dummy[r][i] += p[i];
      }
    }
  }
  const AggregateElasticities aggregate = pass.Finish();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (int i = 0; i < kAlternatives; ++i) {
      const double base = rows[r].is_dummy() ? dummy[r][i] : wp[i];
      EXPECT_NEAR(aggregate.rows[r].elasticity[i], elasticity[r][i] / base, 1e-12) << r << " " << i;
      EXPECT_NEAR(aggregate.rows[r].change[i], change[r][i] / base, 1e-12) << r << " " << i;
      EXPECT_NEAR(aggregate.rows[r].derivative[i], derivative[r][i] / wp[i], 1e-14) << r << " " << i;
    }
  }
  // TTME of car is 0 throughout: a row with zero level.
  EXPECT_EQ(aggregate.rows[11].elasticity[3], 0.0);

  // Unit weights: the grand total is the 210 observations, the observed counts are
  // the choice counts 58, 63, 30, 59 and the observed shares sum to 1.
  EXPECT_NEAR(success.cells[4][4], 210.0, 1e-9);
  EXPECT_NEAR(success.cells[4][5], 1.0, 1e-12);
  const double counts[] = {58, 63, 30, 59};
  for (int k = 0; k < kAlternatives; ++k) {
    EXPECT_EQ(chosen[k], counts[k]);
    EXPECT_NEAR(success.cells[k][4], counts[k], 1e-9);
    EXPECT_NEAR(success.cells[4][k], wp[k], 1e-9);
  }
}

}  // namespace
}  // namespace choicefit
