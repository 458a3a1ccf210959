#include "model/utility_function.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace choicefit {
namespace {

// Two alternatives, five columns, five variables (variable 1 is the constant 1):
//   column 0: alternative 1's constant;
//   column 1: variables 2 and 3, Box-Cox at lambda 0 (the logarithm), group 1;
//   column 2: variable 4 in both, Box-Cox at lambda 0.5, group 2;
//   column 3: variable 5 in alternative 2, Box-Cox at lambda 1, group 3;
//   column 4: variable 4 again in alternative 1, scaled by 0.01, untransformed.
// So variable 4 enters alternative 1 twice and alternative 2 once.
struct Fixture {
  ModelStructure model;
  std::vector<double> unit = {1, 1, 1, 1, 0.01};
  std::vector<double> beta = {0.5, -1.2, 0.3, 0.7, 2.0};
  std::vector<double> raw = {1, 2, 3, 4, 5};
  UtilityFunction utility;

  Fixture() {
    model.ndv = 2;
    model.niv = 5;
    model.nvar = 5;
    model.variable[0][0] = 1;
    model.variable[0][1] = 2;
    model.variable[1][1] = 3;
    model.variable[0][2] = 4;
    model.variable[1][2] = 4;
    model.variable[1][3] = 5;
    model.variable[0][4] = 4;
    model.lambda_group = {0, 1, 2, 3, 0};
    model.lambda_value = {0.0, 0.5, 1.0};
    utility.Reset(model, unit);
  }

  double V(int k, const std::vector<double>& record, const std::vector<double>& b) const {
    std::array<double, kMaxColumns> row{};
    utility.Columns(k, record, model.lambda_value, row.data());
    return utility.Value(k, row.data(), b.data());
  }
};

TEST(UtilityFunction, TermsByAlternativeAndByVariable) {
  const Fixture f;
  ASSERT_EQ(f.utility.alternatives(), 2);
  const std::vector<int> first(f.utility.columns(0).begin(), f.utility.columns(0).end());
  const std::vector<int> second(f.utility.columns(1).begin(), f.utility.columns(1).end());
  EXPECT_EQ(first, (std::vector<int>{0, 1, 2, 4}));
  EXPECT_EQ(second, (std::vector<int>{1, 2, 3}));
  std::vector<std::array<int, 2>> of_four;
  for (const auto& term : f.utility.terms_of_variable(4)) of_four.push_back({term.alternative, term.column});
  EXPECT_EQ(of_four, (std::vector<std::array<int, 2>>{{0, 2}, {0, 4}, {1, 2}}));
  EXPECT_EQ(f.utility.terms_of_variable(5).size(), 1u);
  EXPECT_TRUE(f.utility.terms_of_variable(6).empty());
  EXPECT_TRUE(f.utility.terms_of_variable(0).empty());

  // A smaller model in the same object leaves nothing of the first behind.
  ModelStructure one;
  one.ndv = 1;
  one.niv = 1;
  one.nvar = 2;
  one.variable[0][0] = 2;
  UtilityFunction reused = f.utility;
  reused.Reset(one);
  EXPECT_EQ(reused.alternatives(), 1);
  EXPECT_EQ(reused.terms(0).size(), 1u);
  EXPECT_EQ(reused.terms_of_variable(2).size(), 1u);
  EXPECT_TRUE(reused.terms_of_variable(4).empty());
}

TEST(UtilityFunction, UtilitiesAgainstHandWorkedValues) {
  const Fixture f;
  // V(1) = 0.5 * 1 - 1.2 ln 2 + 0.3 (sqrt 4 - 1) / 0.5 + 2.0 * 0.01 * 4
  EXPECT_NEAR(f.V(0, f.raw, f.beta), 0.5 - 1.2 * 0.69314718055994531 + 0.3 * 2 + 0.08, 1e-15);
  // V(2) = -1.2 ln 3 + 0.3 * 2 + 0.7 (5 - 1)
  EXPECT_NEAR(f.V(1, f.raw, f.beta), -1.2 * 1.0986122886681098 + 0.6 + 2.8, 1e-15);

  // The estimation's form: the same values in the order of the terms, the betas gathered alike.
  std::array<double, kMaxColumns> row{};
  f.utility.Columns(1, f.raw, f.model.lambda_value, row.data());
  std::vector<double> values;
  std::vector<double> betas;
  for (const int j : f.utility.columns(1)) {
    values.push_back(row[j]);
    betas.push_back(f.beta[j]);
  }
  EXPECT_EQ(UtilityFunction::Sum(values.data(), betas.data(), static_cast<int>(values.size())), f.V(1, f.raw, f.beta));

  // A transformed column at a non-positive value is held at 0, and so is its slope.
  std::vector<double> record = f.raw;
  record[1] = -2;
  EXPECT_NEAR(f.V(0, record, f.beta), 0.5 + 0.6 + 0.08, 1e-15);
  const auto& log_term = f.utility.terms(0)[1];
  EXPECT_EQ(UtilityFunction::SlopeFactor(log_term, -2, f.model.lambda_value), 0.0);
  EXPECT_EQ(UtilityFunction::SlopeFactor(log_term, 0, f.model.lambda_value), 0.0);
}

TEST(UtilityFunction, DerivativesInTheBetasAndTheLambdasAgainstCentralDifferences) {
  Fixture f;
  constexpr double kStep = 1e-6;
  for (int k = 0; k < 2; ++k) {
    std::array<double, kMaxColumns> row{};
    std::array<double, kMaxColumns> first{};
    f.utility.Columns(k, f.raw, f.model.lambda_value, row.data(), first.data());
    // dV/db(j) = X(k, j): exact where the column enters, 0 elsewhere.
    for (int j = 0; j < f.model.niv; ++j) {
      std::vector<double> up = f.beta, down = f.beta;
      up[j] += kStep;
      down[j] -= kStep;
      const double difference = (f.V(k, f.raw, up) - f.V(k, f.raw, down)) / (2 * kStep);
      EXPECT_NEAR(row[j], difference, 1e-8) << "alternative " << k << ", column " << j;
    }
    // dV/dlambda(g) = sum over the group's columns of b(j) dX/dlambda. Within 1e-4 of
    // lambda 0 the transform is the logarithm itself, so the steps there step past it.
    for (int group = 1; group <= 3; ++group) {
      const double at = f.model.lambda_value[group - 1];
      const double step = at == 0 ? 1e-3 : kStep;
      f.model.lambda_value[group - 1] = at + step;
      const double up = f.V(k, f.raw, f.beta);
      f.model.lambda_value[group - 1] = at - step;
      const double down = f.V(k, f.raw, f.beta);
      f.model.lambda_value[group - 1] = at;
      EXPECT_NEAR(f.utility.LambdaSlope(k, group, first.data(), f.beta.data()), (up - down) / (2 * step),
                  at == 0 ? 1e-6 : 1e-8)
          << "alternative " << k << ", group " << group;
    }
  }
  // Hand-worked: d/dlambda of (4^lambda - 1)/lambda at 0.5 is (2 ln 4 - 2)/0.5; at lambda 0 the
  // derivative of ln 2 is (ln 2)^2 / 2; at lambda 1 that of 5 - 1 is 5 ln 5 - 4.
  std::array<double, kMaxColumns> row{};
  std::array<double, kMaxColumns> first{};
  f.utility.Columns(1, f.raw, f.model.lambda_value, row.data(), first.data());
  EXPECT_NEAR(first[1], std::pow(std::log(3.0), 2) / 2, 1e-15);
  EXPECT_NEAR(first[2], (2 * std::log(4.0) - 2) / 0.5, 1e-15);
  EXPECT_NEAR(first[3], 5 * std::log(5.0) - 4, 1e-14);
}

TEST(UtilityFunction, DerivativesInTheRawVariablesAgainstHandWorkedValuesAndCentralDifferences) {
  const Fixture f;
  // dV/dx(a) per alternative: b u (u x)^(lambda - 1) summed over the columns a enters.
  struct Case {
    int variable;
    std::array<double, 2> slope;
  };
  const Case cases[] = {
      {1, {0.5, 0}},                      // the constant
      {2, {-1.2 / 2, 0}},                 // lambda 0: b / x
      {3, {0, -1.2 / 3}},
      {4, {0.3 * 0.5 + 2.0 * 0.01, 0.15}},  // lambda 0.5: b x^-0.5, plus the scaled column
      {5, {0, 0.7}},                      // lambda 1: b
  };
  constexpr double kStep = 1e-6;
  for (const Case& c : cases) {
    const auto terms = f.utility.terms_of_variable(c.variable);
    std::vector<double> factor;
    for (const auto& term : terms) {
      factor.push_back(UtilityFunction::SlopeFactor(term, f.raw[c.variable - 1], f.model.lambda_value));
    }
    std::array<double, 2> slope{};
    f.utility.VariableSlopes(c.variable, factor, f.beta.data(), slope);
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(slope[k], c.slope[k], 1e-15) << "variable " << c.variable << ", alternative " << k;
      std::vector<double> up = f.raw, down = f.raw;
      up[c.variable - 1] += kStep;
      down[c.variable - 1] -= kStep;
      EXPECT_NEAR(slope[k], (f.V(k, up, f.beta) - f.V(k, down, f.beta)) / (2 * kStep), 1e-8)
          << "variable " << c.variable << ", alternative " << k;
    }
  }
}

}  // namespace
}  // namespace choicefit
