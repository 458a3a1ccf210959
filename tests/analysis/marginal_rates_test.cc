#include "analysis/marginal_rates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/small_model.h"

namespace choicefit {
namespace {

using analysis_test::MakeSmallModel;
using analysis_test::SmallModel;

// Derivative tables whose entry for row r and alternative i is (r + 1) * 10 + i,
// and a second table with the sign turned.
std::vector<ProbabilityResponses> CodedTable(std::size_t rows, double sign) {
  std::vector<ProbabilityResponses> table(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    for (int i = 0; i < kMaxAlternatives; ++i) table[r].derivative[i] = sign * ((r + 1) * 10.0 + i);
  }
  return table;
}

TEST(MarginalRatesTest, RatesDivideEachRowByTheLastCostRowOfItsAlternative) {
  SmallModel s = MakeSmallModel(Variant::kLogit, false);
  s.model.cost_variable = {2, 0, 4};  // alternative 1 has no cost variable
  const std::vector<ElasticityRow> rows = BuildElasticityRows(s.model);
  const auto means = CodedTable(rows.size(), 1.0);
  const auto aggregate = CodedTable(rows.size(), -2.0);
  const MarginalRates rates = ComputeMarginalRates(s.model, rows, means, aggregate);

  // Alternative 0: rows 0 CONSTANT, 1 COST_A (cost), 2 INCOME.
  EXPECT_EQ(rates.cost_row[0], 1);
  ASSERT_EQ(rates.rates[0].size(), 2u);
  EXPECT_EQ(rates.rates[0][0].variable, 1);
  EXPECT_DOUBLE_EQ(rates.rates[0][0].at_means, 10.0 / 20.0);
  EXPECT_DOUBLE_EQ(rates.rates[0][0].aggregate, 10.0 / 20.0);
  EXPECT_EQ(rates.rates[0][1].variable, 5);
  EXPECT_DOUBLE_EQ(rates.rates[0][1].at_means, 30.0 / 20.0);

  EXPECT_TRUE(rates.rates[1].empty());

  // Alternative 2: COST_C in rows 6 and 8, both skipped; the later one divides.
  EXPECT_EQ(rates.cost_row[2], 8);
  ASSERT_EQ(rates.rates[2].size(), 1u);
  EXPECT_EQ(rates.rates[2][0].variable, 6);
  EXPECT_DOUBLE_EQ(rates.rates[2][0].at_means, 82.0 / 92.0);
  EXPECT_DOUBLE_EQ(rates.rates[2][0].aggregate, 82.0 / 92.0);
}

TEST(MarginalRatesTest, CostVariableOutsideItsAlternativeDividesByZero) {
  SmallModel s = MakeSmallModel(Variant::kLogit, false);
  s.model.cost_variable = {3, 3, 4};  // COST_B does not enter alternative 0
  const std::vector<ElasticityRow> rows = BuildElasticityRows(s.model);
  const auto means = CodedTable(rows.size(), 1.0);
  const MarginalRates rates = ComputeMarginalRates(s.model, rows, means, means);
  EXPECT_EQ(rates.cost_row[0], -1);
  ASSERT_EQ(rates.rates[0].size(), 3u);  // no row is skipped
  for (const MarginalRate& rate : rates.rates[0]) {
    EXPECT_TRUE(std::isinf(rate.at_means));
    EXPECT_TRUE(std::isinf(rate.aggregate));
  }
}

// LOGIT at the means: for a variable that enters only its own alternative, the rate
// is its coefficient times x^(lambda - 1) over the same for the cost columns.
TEST(MarginalRatesTest, LogitRateAtTheMeansIsTheRatioOfCoefficients) {
  const SmallModel s = MakeSmallModel(Variant::kLogit, true);
  const AnalysisInputs in = s.Inputs();
  const std::vector<ElasticityRow> rows = BuildElasticityRows(s.model);
  const SampleMeansElasticities means = ComputeSampleMeansElasticities(in, rows);
  const MarginalRates rates = ComputeMarginalRates(s.model, rows, means.rows, means.rows);
  ASSERT_EQ(rates.rates[2].size(), 1u);
  const double cost = -0.05 * std::pow(15.0, 0.5 - 1) - 0.02 * std::pow(15.0, 1.3 - 1);
  EXPECT_NEAR(rates.rates[2][0].at_means, 0.6 / cost, 1e-12);
}

}  // namespace
}  // namespace choicefit
