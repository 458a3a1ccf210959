/*
 * Checks how the extra parameters of the model variants (theta, phi, mu and nest coefficients) get
 * their places in the optimizer's vector x. Tests fill the tables with SetupExtraParameters or
 * with control records, derive a layout, and then copy values from tables to x and back through a
 * ParameterSet. The order in x is betas, extra parameters, Box-Cox lambdas. An index of 0 holds an
 * entry at its table value, and entries with equal positive indices share one place. Malformed
 * records must raise an IoError with the right line.
 */
#include "model/extra_parameter_setup.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "model/parameter_layout.h"
#include "model/parameter_set.h"
#include "model_test_support.h"

namespace choicefit {
namespace {

using testing::ControlInput;
using testing::ExpectIoError;

// Leaves ndv unset, so the number of extra parameters has to come from the index counts in the
// tables, which must be filled first.
ParameterLayout LayoutOf(int nopt, int niv, int nlam, int nfl, const ExtraParameterTables& tables) {
  ModelStructure s;
  s.nopt = nopt;
  s.niv = niv;
  s.nlam = nlam;
  s.nfl = nfl;
  return ComputeParameterLayout(s, tables);
}

// The parameters of `ndv` alternatives after `niv` betas that enter none.
ParameterSet SetOf(int nopt, int ndv, int niv, const ExtraParameterTables& tables) {
  // No lambdas are requested here, so the set ends with the extra parameters and the first of them
  // sits at x[niv].
  ModelStructure s;
  s.nopt = nopt;
  s.ndv = ndv;
  s.nalt = ndv;
  s.niv = niv;
  for (int k = 0; k < ndv; ++k) {
    s.alternative_code[k] = k + 1;
    s.alternative_names.push_back("A" + std::to_string(k + 1));
  }
  return BuildParameterSet(s, tables, ComputeParameterLayout(s, tables));
}

// Variant 1 has no extra parameters, so the lambdas start right at 7. Of the 3 lambdas 1 is fixed,
// giving 7 + 3 - 1 = 9 free parameters, while the conditional count stops before the lambdas.
TEST(ParameterLayout, LogitLambdasFollowTheBetas) {
  ExtraParameterTables tables;
  SetupExtraParameters(1, 4, tables);
  const ParameterLayout layout = LayoutOf(1, 7, 3, 1, tables);
  EXPECT_EQ(layout.nextra, 0);
  EXPECT_EQ(layout.lambda_offset, 7);
  EXPECT_EQ(layout.free_count, 9);
  EXPECT_EQ(layout.conditional_count(), 7);
}

TEST(ParameterLayout, DefaultsOfEachVariant) {
  struct Case {
    int nopt;
    int nextra;
    double start;  // phi and mu defaults
  };
  // With three alternatives, variant 2 has 3 thetas, variant 3 has 3 * 2 = 6 off-diagonal ones,
  // and variants 4 and 5 have 3 phi plus 3 mu. The final + 1 in the free count is the one lambda
  // of two that is not fixed.
  for (const Case& c : {Case{2, 3, 0}, Case{3, 6, 0}, Case{4, 6, 1.0}, Case{5, 6, 0.0}}) {
    ExtraParameterTables tables;
    SetupExtraParameters(c.nopt, 3, tables);
    const ParameterLayout layout = LayoutOf(c.nopt, 5, 2, 1, tables);
    EXPECT_EQ(layout.nextra, c.nextra) << c.nopt;
    EXPECT_EQ(layout.lambda_offset, 5 + c.nextra) << c.nopt;
    EXPECT_EQ(layout.free_count, 5 + c.nextra + 1) << c.nopt;
    if (c.nopt >= 4) {
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tables.phi_index[i], i + 1);
        EXPECT_EQ(tables.mu_index[i], i + 1);
        EXPECT_EQ(tables.phi[i], c.start);
        EXPECT_EQ(tables.mu[i], c.start);
      }
    }
  }
}

TEST(ExtraParameters, GeneralizedDogitNumbersTheOffDiagonalByRows) {
  ExtraParameterTables tables;
  SetupExtraParameters(3, 3, tables);
  EXPECT_EQ(tables.n_theta, 6);
  const std::vector<std::pair<int, int>> expected = {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}};
  // Indices are 1-based because 0 is taken as the mark for "no free parameter"; the diagonal
  // checked below carries that 0.
  for (int m = 0; m < 6; ++m) {
    EXPECT_EQ(tables.theta_pair_index[expected[m].first][expected[m].second], m + 1);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tables.theta_pair_index[i][i], 0);
}

TEST(ExtraParameters, StandardDogitIndicesAreTheAlternatives) {
  ExtraParameterTables tables;
  SetupExtraParameters(2, 4, tables);
  EXPECT_EQ(tables.n_theta, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(tables.theta_index[i], i + 1);
    EXPECT_EQ(tables.theta[i], 0);
  }
}

TEST(ExtraParameters, ThetaIsExchangedAsItsSquareRoot) {
  ExtraParameterTables tables;
  SetupExtraParameters(2, 2, tables);
  tables.theta[0] = 0.25;
  tables.theta[1] = 4.0;
  std::array<double, 10> x{};
  const ParameterSet set = SetOf(2, 2, 3, tables);
  set.CopyTablesToVector(tables, x);
  EXPECT_EQ(x[3], 0.5);
  EXPECT_EQ(x[4], 2.0);
  // The sign of x is lost in squaring: -0.5 gives back 0.25, so the search may cross 0 without
  // theta turning negative.
  x[3] = -0.5;
  x[4] = 3.0;
  set.CopyVectorToTables(x, tables);
  EXPECT_EQ(tables.theta[0], 0.25);
  EXPECT_EQ(tables.theta[1], 9.0);
}

TEST(ExtraParameters, SharedPhiIndexAndFixedEntryFromConstraintRecords) {
  // Two captions precede the phi indices and values, but only one precedes those of mu. Phi
  // entries 1 and 2 share index 1, and entry 3 is fixed.
  ControlInput input(testing::JoinLines(
      {"caption", "caption", "1 1 0", "0.4 0.6 0.8", "mu caption", "1 2 3", "0.1 0.2 0.3", "next"}));
  ExtraParameterTables tables;
  SetupExtraParameters(4, 3, tables);
  ReadExtraParameterConstraints(4, 3, input.reader, tables);
  EXPECT_EQ(tables.n_phi, 1);
  EXPECT_EQ(tables.n_mu, 3);
  const int niv = 2;
  std::array<double, 10> x{};
  // The filler shows which places the copy writes: x[2] for the shared phi and x[3] to x[5] for
  // the mus, with x[6] left at -7.
  x.fill(-7);
  const ParameterSet set = SetOf(4, 3, niv, tables);
  set.CopyTablesToVector(tables, x);
  EXPECT_EQ(x[niv], 0.6);  // the last of the entries sharing index 1
  EXPECT_EQ(x[niv + 1], 0.1);
  EXPECT_EQ(x[niv + 2], 0.2);
  EXPECT_EQ(x[niv + 3], 0.3);
  EXPECT_EQ(x[niv + 4], -7);
  x[niv] = 1.5;
  x[niv + 3] = 0.9;
  set.CopyVectorToTables(x, tables);
  EXPECT_EQ(tables.phi[0], 1.5);
  EXPECT_EQ(tables.phi[1], 1.5);
  EXPECT_EQ(tables.phi[2], 0.8);  // fixed at its read value
  EXPECT_EQ(tables.mu[2], 0.9);
  EXPECT_EQ(LayoutOf(4, niv, 0, 0, tables).nextra, 4);
}

TEST(ExtraParameters, GeneralizedDogitConstraintRowsShareAndFix) {
  // Three rows of indices come before three rows of values. Pairs (1,2) and (2,1) share index 1,
  // (2,3) and (3,2) share index 2, and (1,3) and (3,1) are fixed.
  ControlInput input(testing::JoinLines(
      {"caption", "caption", "0 1 0", "1 0 2", "0 2 0", "0 0.1 0.5", "0.2 0 0.3", "0.7 0.4 0"}));
  ExtraParameterTables tables;
  SetupExtraParameters(3, 3, tables);
  ReadExtraParameterConstraints(3, 3, input.reader, tables);
  EXPECT_EQ(tables.n_theta, 2);
  std::array<double, 6> x{};
  const ParameterSet set = SetOf(3, 3, 1, tables);
  set.CopyTablesToVector(tables, x);
  EXPECT_DOUBLE_EQ(x[1], std::sqrt(0.2));  // (2,1) is the last entry of index 1
  // Entry (3,2) comes after (2,3) in row order, so its 0.4 replaces 0.3 as the start of index 2.
  EXPECT_DOUBLE_EQ(x[2], std::sqrt(0.4));
  x[1] = 0.3;
  set.CopyVectorToTables(x, tables);
  EXPECT_DOUBLE_EQ(tables.theta_pair[0][1], 0.09);
  EXPECT_DOUBLE_EQ(tables.theta_pair[1][0], 0.09);
  EXPECT_EQ(tables.theta_pair[0][2], 0.5);  // fixed
}

TEST(ExtraParameters, ConstraintErrorsNameTheLine) {
  struct Case {
    int nopt;
    std::vector<std::string> lines;
    long line;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {2, {"c", "c", "0 2 0", "0 0 0"}, 3, "theta indices have a gap: 1 is missing"},
      {2, {"c", "c", "1 -2 0", "0 0 0"}, 3, "theta index -2 of entry 2 is below 0"},
      {2, {"c", "c", "1 1 0", "0 -0.01 0"}, 4, "theta starting value"},
      {3, {"c", "c", "0 1 0", "3 0 0", "0 0 0", "0 0 0", "0 0 0", "0 0 0"}, 5, "2 is missing below the largest index 3"},
      {5, {"c", "c", "1 2 3", "0 0 0", "c", "1 1 -1", "0 0 0"}, 6, "mu index -1"},
      {4, {"c", "c", "1 2 x", "0 0 0"}, 3, "expected an integer in phi indices"},
  };
  for (const Case& c : cases) {
    ControlInput input(testing::JoinLines(c.lines));
    ExtraParameterTables tables;
    SetupExtraParameters(c.nopt, 3, tables);
    // If nothing is thrown, the helper records a failure and returns a placeholder error, so the
    // remaining cases still run.
    const IoError error = ExpectIoError([&] { ReadExtraParameterConstraints(c.nopt, 3, input.reader, tables); });
    EXPECT_EQ(error.place().line, c.line) << error.what();
    EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
  }
}

TEST(NestRecords, SharedAndFixedCoefficientsMapAfterTheBetas) {
  // Four alternatives: 1 and 3 in nest 2, 2 in nest 1, 4 in nest 3; nests 1 and 3
  // share the first free coefficient, nest 2 is fixed.
  ControlInput input(testing::JoinLines({"nests", "2 1 2 3", "coefficients", "1 0 1", "0.4 0.9 0.6", "next"}));
  ExtraParameterTables tables;
  ReadNestRecords(4, input.reader, tables);
  EXPECT_EQ(tables.n_nests, 3);
  EXPECT_EQ(tables.n_nest_lambda, 1);
  EXPECT_EQ(tables.nest[0], 2);
  EXPECT_EQ(tables.nest[3], 3);
  const int niv = 5;
  const ParameterLayout layout = LayoutOf(6, niv, 2, 1, tables);
  EXPECT_EQ(layout.nextra, 1);
  EXPECT_EQ(layout.lambda_offset, niv + 1);  // the Box-Cox lambdas follow the coefficients
  // Five betas, one shared nest coefficient and one free lambda of two make 7.
  EXPECT_EQ(layout.free_count, niv + 2);
  std::array<double, 8> x{};
  x.fill(-7);
  const ParameterSet set = SetOf(6, 4, niv, tables);
  set.CopyTablesToVector(tables, x);
  EXPECT_EQ(x[niv], 0.6);  // the last nest of index 1
  // The copy writes one place only, x[5]; nest 2 is fixed and gets none.
  EXPECT_EQ(x[niv + 1], -7);
  x[niv] = 0.3;
  set.CopyVectorToTables(x, tables);
  EXPECT_EQ(tables.nest_lambda[0], 0.3);
  EXPECT_EQ(tables.nest_lambda[1], 0.9);  // fixed
  EXPECT_EQ(tables.nest_lambda[2], 0.3);
  std::string line;
  // Reading the next raw line proves that the nest reader consumed exactly its four records and
  // left the following one for the next reader.
  input.reader.lines().ReadLine(line);
  EXPECT_EQ(line, "next");
}

TEST(NestRecords, ErrorsNameTheRecordAndTheLine) {
  struct Case {
    std::vector<std::string> lines;
    long line;
    const char* expected;
  };
  // Nest number 0 is allowed for an alternative outside the nests, but used numbers must run from
  // 1 without holes, and at least one nest must exist. A coefficient must be above 0 even when its
  // index 0 fixes it, as the -0.5 case shows. When input ends early there is no offending line, so
  // the place holds 0 and the message gives the last line read.
  const std::vector<Case> cases = {
      {{"c", "1 5 0", "c", "0", "1"}, 2, "nest numbers: the nest number 5 of alternative 2 is not 0..NDV (3)"},
      {{"c", "1 -1 0", "c", "0", "1"}, 2, "nest numbers: the nest number -1 of alternative 2"},
      {{"c", "1 3 3", "c", "0 0 0", "1 1 1"}, 2, "nest numbers: nest 2 has no alternative"},
      {{"c", "0 0 0", "c", "", ""}, 2, "nest numbers: no alternative is in a nest"},
      {{"c", "1 2 2", "c", "0 2", "1 1"}, 4, "nest coefficient indices have a gap: 1 is missing"},
      {{"c", "1 2 2", "c", "1 -1", "1 1"}, 4, "nest coefficient index -1 of entry 2 is below 0"},
      {{"c", "1 2 2", "c", "1 2", "0.5 0"}, 5, "nest coefficient values: the value 0.000000 of nest 2 is not above 0"},
      {{"c", "1 2 2", "c", "0 1", "-0.5 1"}, 5, "nest coefficient values: the value -0.500000 of nest 1"},
      {{"c", "1 2 x"}, 2, "expected an integer in nest numbers"},
      {{"c", "1 2 2", "c", "1 2"}, 0, "input ended while reading nest coefficient values (after line 4)"},
  };
  for (const Case& c : cases) {
    ControlInput input(testing::JoinLines(c.lines));
    ExtraParameterTables tables;
    const IoError error = ExpectIoError([&] { ReadNestRecords(3, input.reader, tables); });
    EXPECT_EQ(error.place().line, c.line) << error.what();
    // Matching a substring lets a case list just the telling part of the message.
    EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace choicefit
