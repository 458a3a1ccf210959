#include "model/scale_shift_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "model/box_cox_transform.h"
#include "model/model_definition_reader.h"

namespace choicefit {
namespace {

// A structure from its matrix (rows of variable numbers per alternative), lambda
// groups per column and lambda values per group.
ModelStructure Structure(const std::vector<std::vector<int>>& matrix, const std::vector<int>& groups,
                         const std::vector<double>& lambdas, int nvar) {
  ModelStructure s;
  s.ndv = static_cast<int>(matrix.size());
  s.niv = static_cast<int>(groups.size());
  s.nvar = nvar;
  s.nlam = static_cast<int>(lambdas.size());
  for (int k = 0; k < s.ndv; ++k) {
    s.alternative_code[k] = k + 1;
    for (int j = 0; j < s.niv; ++j) s.variable[k][j] = matrix[k][j];
  }
  for (int j = 0; j < s.niv; ++j) s.lambda_group[j] = groups[j];
  for (int l = 0; l < s.nlam; ++l) s.lambda_value[l] = lambdas[l];
  DeriveStructureValues(s);
  LinkAssociatedDummies(s);
  return s;
}

// Utility of alternative k: the sum over its columns of beta times the column value,
// Box-Cox transformed in a lambda group; associated dummies are built from their source.
double Utility(const ModelStructure& s, int k, const std::vector<double>& data, const std::vector<double>& scale,
               std::span<const double> beta) {
  std::vector<double> v = data;
  for (const AssociatedDummy& d : s.associated_dummies) v[d.dummy_variable - 1] = v[d.source_variable - 1] > 0 ? 1 : 0;
  double u = 0;
  for (int j = 0; j < s.niv; ++j) {
    const int var = s.variable[k][j];
    if (var == 0) continue;
    const double x = v[var - 1] * scale[j];
    const int g = s.lambda_group[j];
    u += beta[j] * (g == 0 ? x : BoxCoxValue(x, s.lambda_value[g - 1]));
  }
  return u;
}

// Every utility difference with raw data and raw betas equals the one with scaled
// data and converted betas, for several positive data points; and converting back
// gives the raw betas to rounding (a few units in the last place of the largest
// value on the way).
void ExpectDifferencesKept(const ModelStructure& s, const std::vector<double>& scale, std::vector<double> beta) {
  const std::vector<double> raw_beta = beta;
  const ScaleShiftPlan plan(s, scale);
  plan.ToScaledUnits(beta);
  std::vector<double> back = beta;
  plan.ToRawUnits(back);
  double largest = 1;
  for (std::size_t j = 0; j < beta.size(); ++j) largest = std::max({largest, std::fabs(beta[j]), std::fabs(raw_beta[j])});
  for (std::size_t j = 0; j < beta.size(); ++j) {
    EXPECT_NEAR(back[j], raw_beta[j], 4 * std::numeric_limits<double>::epsilon() * largest) << "beta " << j;
  }
  const std::vector<double> unit(scale.size(), 1.0);
  for (int point = 0; point < 4; ++point) {
    std::vector<double> data(static_cast<std::size_t>(s.nvar));
    for (int v = 0; v < s.nvar; ++v) data[v] = 1.0 + 37.0 * ((v * 7 + point * 3) % 11) + 0.25 * point;
    data[0] = 1.0;  // the constant variable
    for (const AssociatedDummy& d : s.associated_dummies) data[d.dummy_variable - 1] = 0;
    for (int k = 1; k < s.ndv; ++k) {
      const double before = Utility(s, k, data, unit, raw_beta) - Utility(s, 0, data, unit, raw_beta);
      const double after = Utility(s, k, data, scale, beta) - Utility(s, 0, data, scale, beta);
      EXPECT_NEAR(after, before, 1e-10 * (1 + std::fabs(before))) << "alternative " << k << " point " << point;
    }
  }
}

TEST(ScaleShiftPlanTest, WorkedExample) {
  // Alternative 1: constant (column 0) and a Box-Cox column (1); alternative 2 has none.
  const ModelStructure s = Structure({{1, 2}, {0, 0}}, {0, 1}, {0.5}, 2);
  std::vector<double> x = {3.0, 2.0};
  ScaleShiftPlan(s, std::vector<double>{1.0, 0.01}).ToScaledUnits(x);
  EXPECT_DOUBLE_EQ(x[1], 20.0);        // 2 / 0.01^0.5
  EXPECT_DOUBLE_EQ(x[0], 3.0 + 36.0);  // w = (0.1 - 1) 20 / 0.5 = -36 taken from the constant
}

TEST(ScaleShiftPlanTest, SpecificConstantsLinearAndBoxCoxColumns) {
  // Constants in alternatives 1 and 2; a generic linear column; specific Box-Cox
  // columns with a power and a logarithmic lambda; alternative 3 without constant.
  const ModelStructure s = Structure({{1, 0, 2, 3, 0}, {0, 1, 4, 0, 5}, {0, 0, 6, 0, 7}}, {0, 0, 0, 1, 2},
                                     {0.4, 0.00005}, 7);
  ExpectDifferencesKept(s, {1.0, 1.0, 0.01, 0.1, 1e-3}, {0.3, -0.2, 1.5, 0.8, 2.5});
}

TEST(ScaleShiftPlanTest, LogarithmicBranchLeavesTheFactorAtOne) {
  const ModelStructure s = Structure({{1, 2}, {0, 3}}, {0, 1}, {0.0}, 3);
  std::vector<double> x = {0.5, 1.7};
  ScaleShiftPlan(s, std::vector<double>{1.0, 0.01}).ToScaledUnits(x);
  EXPECT_EQ(x[1], 1.7);
  // Both alternatives hold the generic log column: each gains ln(0.01) 1.7, so the
  // difference and thus the constant stay.
  EXPECT_DOUBLE_EQ(x[0], 0.5);
}

TEST(ScaleShiftPlanTest, GenericConstantMovesOnce) {
  // A generic constant shared by alternatives 1 and 2; a generic Box-Cox column in
  // alternatives 1 and 2 only; alternative 3 has neither.
  const ModelStructure s = Structure({{1, 2, 5}, {1, 3, 5}, {0, 0, 5}}, {0, 1, 0}, {0.6}, 5);
  ASSERT_EQ(s.constant_column[0], 0);
  ASSERT_EQ(s.constant_column[1], 0);
  ExpectDifferencesKept(s, {1.0, 0.001, 0.1}, {0.7, -1.2, 0.4});
}

TEST(ScaleShiftPlanTest, TwoAlternativesWithoutConstant) {
  // Alternatives 2 and 3 have no constant; the generic Box-Cox column enters all three,
  // a specific one only alternative 1, whose shift its constant takes back.
  const ModelStructure s = Structure({{1, 2, 4}, {0, 0, 5}, {0, 0, 6}}, {0, 1, 2}, {-0.3, 0.8}, 6);
  ExpectDifferencesKept(s, {1.0, 0.01, 1e-2}, {1.1, 0.6, -0.9});
}

TEST(ScaleShiftPlanTest, AssociatedDummyTakesTheShiftOfItsSource) {
  // Variable 4 is the dummy of variable 2. Alternative 1: constant, source (Box-Cox)
  // and dummy; alternative 2: a Box-Cox column of its own; alternative 3: reference.
  ModelStructure s = Structure({{1, 2, 4, 0, 0}, {0, 0, 0, 1, 3}, {0, 0, 0, 0, 0}}, {0, 1, 0, 0, 2}, {0.5, 1.5}, 4);
  s.associated_dummies.push_back({"DUMMY     ", 4, 2});
  LinkAssociatedDummies(s);
  ASSERT_EQ(s.associated_dummy_link[0][1], 2);
  std::vector<double> beta = {0.2, 1.3, -0.4, 0.9, 0.05};
  ExpectDifferencesKept(s, {1.0, 0.01, 1.0, 1.0, 0.001}, beta);
  ScaleShiftPlan(s, std::vector<double>{1.0, 0.01, 1.0, 1.0, 0.001}).ToScaledUnits(beta);
  EXPECT_DOUBLE_EQ(beta[0], 0.2);  // alternative 1's constant is untouched: the dummy took the shift
  EXPECT_DOUBLE_EQ(beta[2], -0.4 - (0.1 - 1) * 13.0 / 0.5);
}

}  // namespace
}  // namespace choicefit
