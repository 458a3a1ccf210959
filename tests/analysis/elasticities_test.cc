#include "analysis/elasticities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "common/exact_constants.h"
#include "analysis/small_model.h"

namespace choicefit {
namespace {

using analysis_test::MakeSmallModel;
using analysis_test::RawColumnValue;
using analysis_test::RawRecord;
using analysis_test::ReferenceProbabilities;
using analysis_test::SmallModel;

// |actual - expected| within a relative 1e-6 of the larger of |expected| and scale.
void ExpectClose(double actual, double expected, double scale, const std::string& what) {
  const double tolerance = 1e-6 * std::max(std::fabs(expected), scale);
  EXPECT_NEAR(actual, expected, tolerance) << what;
}

TEST(ElasticityRowsTest, RowsFollowAlternativesThenColumnsWithDummyMarkers) {
  SmallModel s = MakeSmallModel(Variant::kLogit, false);
  const std::vector<ElasticityRow> rows = BuildElasticityRows(s.model);
  struct Expected {
    int alternative, column, variable;
    bool first;
    std::string_view marker;
  };
  const Expected expected[] = {
      {0, 0, 1, true, "  "},  {0, 2, 2, false, "  "}, {0, 3, 5, false, "  "},
      {1, 1, 1, true, "  "},  {1, 2, 3, false, "  "}, {1, 4, 5, false, "  "},
      {2, 2, 4, true, "  "},  {2, 5, 6, false, "**"}, {2, 6, 4, false, "  "},
  };
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].alternative, expected[r].alternative) << r;
    EXPECT_EQ(rows[r].column, expected[r].column) << r;
    EXPECT_EQ(rows[r].variable, expected[r].variable) << r;
    EXPECT_EQ(rows[r].first_of_alternative, expected[r].first) << r;
    EXPECT_EQ(rows[r].marker, expected[r].marker) << r;
  }

  // The last listed entry of the variable decides its marker.
  s.model.listed_dummies = {{6, 3}, {6, 2}, {6, 1}};
  EXPECT_EQ(BuildElasticityRows(s.model)[7].marker, kQuasiDummyMarker);
  EXPECT_TRUE(BuildElasticityRows(s.model)[7].is_dummy());
}

// LOGIT at the means, worked by hand: dP(i)/dx = P(i) (b(i) - sum of P(m) b(m)),
// b(m) the total coefficient of the variable in alternative m.
TEST(SampleMeansElasticitiesTest, LogitRowsMatchTheClosedForm) {
  const SmallModel s = MakeSmallModel(Variant::kLogit, false);
  const AnalysisInputs in = s.Inputs();
  const std::vector<ElasticityRow> rows = BuildElasticityRows(s.model);
  const SampleMeansElasticities means = ComputeSampleMeansElasticities(in, rows);

  const double v[3] = {0.4 - 0.05 * 30 + 0.02 * 40, -0.3 - 0.05 * 20 - 0.01 * 42, -0.05 * 15 + 0.6 * 0.3 - 0.02 * 15};
  const double total = std::exp(v[0]) + std::exp(v[1]) + std::exp(v[2]);
  const double p[3] = {std::exp(v[0]) / total, std::exp(v[1]) / total, std::exp(v[2]) / total};
  for (int i = 0; i < 3; ++i) ExpectClose(means.probability[i], p[i], 0, "P at the means");

  // Row 4: COST_B in alternative 1 alone: own elasticity b x (1 - P), cross -b x P(1).
  const double b = -0.05;
  ExpectClose(means.rows[4].elasticity[1], b * 20 * (1 - p[1]), 0, "own elasticity");
  ExpectClose(means.rows[4].elasticity[0], -b * 20 * p[1], 0, "cross elasticity");
  ExpectClose(means.rows[4].elasticity[2], -b * 20 * p[1], 0, "cross elasticity");
  ExpectClose(means.rows[4].derivative[1], b * p[1] * (1 - p[1]), 0, "own derivative");
  ExpectClose(means.rows[4].change[1], b * p[1] * (1 - p[1]) * 20, 0, "own change");

  // Rows 2 and 5: INCOME enters alternatives 0 and 1; each row moves both utilities
  // and is scaled by its own mean (40 and 42).
  const double income[3] = {0.02, -0.01, 0.0};
  const double income_bar = p[0] * income[0] + p[1] * income[1];
  for (int i = 0; i < 3; ++i) {
    ExpectClose(means.rows[2].elasticity[i], 40 * (income[i] - income_bar), 0, "income row of alternative 0");
    ExpectClose(means.rows[5].elasticity[i], 42 * (income[i] - income_bar), 0, "income row of alternative 1");
    ExpectClose(means.rows[2].derivative[i], means.rows[5].derivative[i], 0, "same variable, same derivative");
  }
  ExpectClose(means.utility_index_elasticity[2], 40 * income_bar, 0, "utility index elasticity");

  // Rows 6 and 8: COST_C enters alternative 2 in two columns; both coefficients count.
  const double cost_c = -0.05 - 0.02;
  ExpectClose(means.rows[6].elasticity[2], cost_c * 15 * (1 - p[2]), 0, "two columns, one variable");
  ExpectClose(means.rows[8].elasticity[2], cost_c * 15 * (1 - p[2]), 0, "two columns, one variable");

  // Row 7: the dummy CHILD is measured at its non-zero mean 1.0, not its mean 0.3.
  ExpectClose(means.rows[7].derivative[2], 0.6 * p[2] * (1 - p[2]), 0, "dummy derivative");
  ExpectClose(means.rows[7].change[2], 0.6 * p[2] * (1 - p[2]) * 1.0, 0, "dummy change");
  ExpectClose(means.rows[7].elasticity[2], 0.6 * 1.0 * (1 - p[2]), 0, "dummy elasticity");
  ExpectClose(means.rows[7].elasticity[0], -0.6 * 1.0 * p[2], 0, "dummy cross elasticity");
}

struct VariantCase {
  Variant variant;
  bool lambdas;
  int nscale;
};

void PrintTo(const VariantCase& c, std::ostream* out) {
  *out << "NOPT " << static_cast<int>(c.variant) << (c.lambdas ? " with lambdas" : "") << " NSCALE " << c.nscale;
}

std::string CaseName(const ::testing::TestParamInfo<VariantCase>& info) {
  static const char* const kNames[] = {"", "Logit", "StandardDogit", "GeneralizedDogit", "LinIpt", "BtIpt", "Nested"};
  return std::string(kNames[static_cast<int>(info.param.variant)]) + (info.param.lambdas ? "Lambdas" : "") +
         (info.param.nscale != 0 ? "Scale" + std::to_string(info.param.nscale) : "");
}

SmallModel MakeCase(const VariantCase& c) {
  SmallModel s = MakeSmallModel(c.variant, c.lambdas);
  s.settings.nscale = c.nscale;
  if (c.nscale != 0) s.stats.scale_factor = {1, 1, 0.1, 0.01, 0.01, 1, 0.1};
  if (c.nscale == 2) {
    // Betas in the units of the scaled data.
    s.x[2] = -0.5;
    s.x[3] = 2.0;
    s.x[4] = -1.0;
    s.x[6] = -0.2;
  }
  return s;
}

class ElasticityVariantTest : public ::testing::TestWithParam<VariantCase> {};

// At the means, every derivative agrees with a central difference of the
// independently computed probability when all means of the row's variable move.
TEST_P(ElasticityVariantTest, SampleMeansDerivativesMatchFiniteDifferences) {
  const SmallModel s = MakeCase(GetParam());
  const AnalysisInputs in = s.Inputs();
  const std::vector<ElasticityRow> rows = BuildElasticityRows(s.model);
  const SampleMeansElasticities means = ComputeSampleMeansElasticities(in, rows);
  const std::array<bool, 3> all = {true, true, true};

  const auto mean = [&](int i, int k) { return s.stats.elasticity_mean[i][k]; };
  const std::array<double, 3> p = ReferenceProbabilities(s, mean, all);
  for (int i = 0; i < 3; ++i) ExpectClose(means.probability[i], p[i], 0, "P at the means");

  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int a = rows[r].variable;
    const double h = 1e-5;
    const auto shifted = [&](double by) {
      return [&, by](int i, int k) { return mean(i, k) + (s.model.variable[i][k] == a ? by : 0.0); };
    };
    const std::array<double, 3> up = ReferenceProbabilities(s, shifted(h), all);
    const std::array<double, 3> down = ReferenceProbabilities(s, shifted(-h), all);
    const double level = rows[r].is_dummy() ? s.stats.nonzero_mean[rows[r].alternative][rows[r].column]
                                            : mean(rows[r].alternative, rows[r].column);
    for (int i = 0; i < 3; ++i) {
      const double derivative = (up[i] - down[i]) / (2 * h);
      const std::string what = "row " + std::to_string(r) + " alternative " + std::to_string(i);
      ExpectClose(means.rows[r].derivative[i], derivative, 1e-6, what);
      ExpectClose(means.rows[r].change[i], derivative * level, 1e-6, what);
      ExpectClose(means.rows[r].elasticity[i], derivative * level / p[i], 1e-5, what);
    }
  }
}

std::vector<std::vector<double>> AggregateRecords() {
  return {
      RawRecord(30, 20, 15, 40, 1, 1.0, {1, 0, 0}),
      RawRecord(25, 22, 18, 55, 0, 2.0, {0, 1, 0}),
      RawRecord(40, 18, 12, 30, 2, 0.5, {0, 0, 1}),
      RawRecord(35, 25, 14, 60, 1, 1.5, {0, 1, -1}),  // dummy positive, its alternative unavailable
      RawRecord(28, 21, 16, 45, 0, 1.0, {-1, 0, 1}),
  };
}

// Channel 3 record of an observation: P, E, S, d; E of an unavailable alternative
// is meaningless and set to NaN here.
std::vector<double> ProbabilityRecord(const SmallModel& s, const std::vector<double>& raw) {
  std::array<bool, 3> available{};
  std::array<double, 3> d{};
  for (int i = 0; i < 3; ++i) {
    d[i] = raw[s.model.nvar + s.model.alternative_code[i] - 1];
    available[i] = d[i] >= 0;
  }
  std::array<double, 3> e{};
  double sum = 0;
  const std::array<double, 3> p = ReferenceProbabilities(
      s, [&](int i, int k) { return RawColumnValue(s, raw, i, k); }, available, &e, &sum);
  std::vector<double> record;
  for (int i = 0; i < 3; ++i) record.push_back(p[i]);
  for (int i = 0; i < 3; ++i) record.push_back(available[i] ? e[i] : std::numeric_limits<double>::quiet_NaN());
  record.push_back(sum);
  for (int i = 0; i < 3; ++i) record.push_back(d[i]);
  return record;
}

// The weighted aggregates against sums formed directly from central differences of
// each observation's probabilities in the row's variable.
TEST_P(ElasticityVariantTest, WeightedAggregatesMatchDirectSums) {
  const SmallModel s = MakeCase(GetParam());
  const AnalysisInputs in = s.Inputs();
  const std::vector<ElasticityRow> rows = BuildElasticityRows(s.model);
  PredictionSuccessTable success(3);
  AggregateElasticityPass pass(in, rows, success);

  const std::size_t nrows = rows.size();
  std::vector<std::array<double, 3>> elasticity(nrows), change(nrows), derivative(nrows), dummy(nrows);
  std::array<double, 3> wp{};
  double total_weight = 0;
  for (const std::vector<double>& raw : AggregateRecords()) {
    pass.AddObservation(raw, ProbabilityRecord(s, raw));

    const double w = raw[6];
    total_weight += w;
    std::array<bool, 3> available{};
    for (int i = 0; i < 3; ++i) available[i] = raw[7 + s.model.alternative_code[i] - 1] >= 0;
    const std::array<double, 3> p =
        ReferenceProbabilities(s, [&](int i, int k) { return RawColumnValue(s, raw, i, k); }, available);
    for (int i = 0; i < 3; ++i) wp[i] += available[i] ? w * p[i] : 0;
    for (std::size_t r = 0; r < nrows; ++r) {
      const int a = rows[r].variable;
      const double x = raw[a - 1];
      const double h = 1e-5 * std::max(1.0, std::fabs(x));
      std::vector<double> up_raw = raw;
      std::vector<double> down_raw = raw;
      up_raw[a - 1] += h;
      down_raw[a - 1] -= h;
      const auto up = ReferenceProbabilities(s, [&](int i, int k) { return RawColumnValue(s, up_raw, i, k); }, available);
      const auto down =
          ReferenceProbabilities(s, [&](int i, int k) { return RawColumnValue(s, down_raw, i, k); }, available);
      for (int i = 0; i < 3; ++i) {
        if (!available[i]) continue;
        const double dp = (up[i] - down[i]) / (2 * h);
        elasticity[r][i] += w * dp * x;
        change[r][i] += w * dp * x * p[i];
        derivative[r][i] += w * dp * p[i];
        if (rows[r].is_dummy() && available[rows[r].alternative] && x > 0) dummy[r][i] += w * p[i];
      }
    }
  }
  const AggregateElasticities aggregate = pass.Finish();

  ExpectClose(aggregate.total_weight, total_weight, 0, "W");
  for (int i = 0; i < 3; ++i) ExpectClose(aggregate.weighted_probability[i], wp[i], 0, "WP");
  for (std::size_t r = 0; r < nrows; ++r) {
    for (int i = 0; i < 3; ++i) {
      const std::string what = "row " + std::to_string(r) + " alternative " + std::to_string(i);
      const double base = rows[r].is_dummy() ? dummy[r][i] : wp[i];
      ExpectClose(aggregate.rows[r].elasticity[i], elasticity[r][i] / base, 1e-5, what);
      ExpectClose(aggregate.rows[r].change[i], change[r][i] / base, 1e-6, what);
      ExpectClose(aggregate.rows[r].derivative[i], derivative[r][i] / wp[i], 1e-7, what);
    }
  }
  // The dummy sums skip the observation whose dummy alternative is unavailable.
  ExpectClose(aggregate.dummy_weight[7][0], dummy[7][0], 0, "DW");
}

INSTANTIATE_TEST_SUITE_P(Variants, ElasticityVariantTest,
                         ::testing::Values(VariantCase{Variant::kLogit, false, 0}, VariantCase{Variant::kLogit, true, 0},
                                           VariantCase{Variant::kStandardDogit, true, 0},
                                           VariantCase{Variant::kGeneralizedDogit, true, 0},
                                           VariantCase{Variant::kLinIptLogit, true, 0},
                                           VariantCase{Variant::kBtIptLogit, true, 0},
                                           VariantCase{Variant::kLogit, true, 2},
                                           VariantCase{Variant::kBtIptLogit, true, 2},
                                           VariantCase{Variant::kNestedLogit, true, 0},
                                           VariantCase{Variant::kNestedLogit, true, 2}),
                         CaseName);

// BT-IPT-LOGIT at the means: phi = 0 and |phi| = 1e-5 both take the limiting
// numerator N = G = E + mu; the derivative keeps the form G^(phi - 1) N dE, which is
// dE itself at phi = 0.
TEST(SampleMeansElasticitiesTest, BtIptLimitingFormsAtTheBound) {
  SmallModel s = MakeSmallModel(Variant::kBtIptLogit, false);
  s.tables.phi = {0.0, kExtraParameterTolerance, 0.4};
  const std::vector<ElasticityRow> rows = BuildElasticityRows(s.model);
  const SampleMeansElasticities means = ComputeSampleMeansElasticities(s.Inputs(), rows);

  const double e[3] = {std::exp(0.4 - 0.05 * 30 + 0.02 * 40), std::exp(-0.3 - 0.05 * 20 - 0.01 * 42),
                       std::exp(-0.05 * 15 + 0.6 * 0.3 - 0.02 * 15)};
  const double mu[3] = {0.5, 0.3, 0.1};
  const double n[3] = {e[0] + mu[0], e[1] + mu[1], std::exp((std::pow(e[2] + mu[2], 0.4) - 1) / 0.4)};
  const double total = n[0] + n[1] + n[2];
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(means.probability[i], n[i] / total, 1e-15);

  // Row 1: COST_A moves alternative 0 alone: dN(0) = dE(0) = -0.05 E(0).
  const double dn0 = -0.05 * e[0];
  EXPECT_NEAR(means.rows[1].derivative[0], (dn0 - n[0] / total * dn0) / total, 1e-15);
  // Row 4: COST_B moves alternative 1 alone: dN(1) = G^(1e-5 - 1) N dE = G^(1e-5) dE.
  const double dn1 = std::pow(e[1] + mu[1], kExtraParameterTolerance) * -0.05 * e[1];
  EXPECT_NEAR(means.rows[4].derivative[1], (dn1 - n[1] / total * dn1) / total, 1e-15);
  EXPECT_NEAR(means.rows[4].derivative[2], -n[2] / total * dn1 / total, 1e-15);
}

// With NSCALE = 1 the betas are already in raw units: the scale factors must not be
// applied again, so the results equal those of an unscaled run.
TEST(ElasticityUnitsTest, ScaleFactorsAreIgnoredWhenTheBetasWereConvertedBack) {
  SmallModel plain = MakeSmallModel(Variant::kLogit, true);
  SmallModel converted = plain;
  converted.settings.nscale = 1;
  converted.stats.scale_factor = {1, 1, 0.1, 0.01, 0.01, 1, 0.1};
  const std::vector<ElasticityRow> rows = BuildElasticityRows(plain.model);
  const SampleMeansElasticities a = ComputeSampleMeansElasticities(plain.Inputs(), rows);
  const SampleMeansElasticities b = ComputeSampleMeansElasticities(converted.Inputs(), rows);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.rows[r].derivative[i], b.rows[r].derivative[i]);
  }
}

TEST(AggregateElasticityTest, DummyWithoutPositiveObservationsGetsTheMarker) {
  const SmallModel s = MakeSmallModel(Variant::kLogit, false);
  const AnalysisInputs in = s.Inputs();
  const std::vector<ElasticityRow> rows = BuildElasticityRows(s.model);
  PredictionSuccessTable success(3);
  AggregateElasticityPass pass(in, rows, success);
  // CHILD is positive only where its alternative is unavailable.
  const std::vector<std::vector<double>> records = {
      RawRecord(30, 20, 15, 40, 0, 1.0, {1, 0, 0}),
      RawRecord(25, 22, 18, 55, 3, 2.0, {0, 1, -1}),
  };
  for (const auto& raw : records) pass.AddObservation(raw, ProbabilityRecord(s, raw));
  const AggregateElasticities aggregate = pass.Finish();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(aggregate.rows[7].elasticity[i], kSingleNoAggregateMarker);
    EXPECT_EQ(aggregate.rows[7].change[i], kSingleNoAggregateMarker);
  }
  EXPECT_EQ(kSingleNoAggregateMarker, -9.999990463256836);
  // Its derivative is an ordinary value: the first observation moves P(CAR) with CHILD.
  EXPECT_TRUE(std::isfinite(aggregate.rows[7].derivative[2]));
  EXPECT_GT(aggregate.rows[7].derivative[2], 0);
}

// The aggregate pass fills the prediction success table: the grand total is the
// total weight and the observed shares add up to 1, unavailable alternatives
// included.
TEST(AggregateElasticityTest, FillsThePredictionSuccessTable) {
  const SmallModel s = MakeSmallModel(Variant::kStandardDogit, false);
  const AnalysisInputs in = s.Inputs();
  const std::vector<ElasticityRow> rows = BuildElasticityRows(s.model);
  PredictionSuccessTable success(3);
  AggregateElasticityPass pass(in, rows, success);
  double total_weight = 0;
  double air_air = 0;
  for (const std::vector<double>& raw : AggregateRecords()) {
    const std::vector<double> record = ProbabilityRecord(s, raw);
    pass.AddObservation(raw, record);
    total_weight += raw[6];
    if (record[7] >= 0 && record[7] == 1) air_air += raw[6] * record[0];
  }
  const AggregateElasticities aggregate = pass.Finish();
  EXPECT_DOUBLE_EQ(aggregate.total_weight, 6.0);
  EXPECT_DOUBLE_EQ(success.total_weight, total_weight);
  EXPECT_NEAR(success.cells[3][3], total_weight, 1e-12);
  EXPECT_NEAR(success.cells[3][4], 1.0, 1e-12);
  EXPECT_NEAR(success.cells[0][0], air_air, 1e-15);
}

}  // namespace
}  // namespace choicefit
