/*
 * Checks the parameter report and its machine-readable companion table against hand-worked
 * figures, down to the blanks in a line. A deck builder supplies a small two-alternative model
 * with its estimates, gradient and packed matrix. WriteDeck takes that deck through covariance,
 * parameter set, estimates and report in that order, since each later step uses earlier results,
 * and hands back the captured lines with the estimates. The tests then compare whole outputs or
 * blocks cut out by Slice. One test calls the computing steps directly instead, because it expects
 * them to throw.
 */
#include "results/parameter_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "results/captured_channel.h"
#include "results/covariance_matrices.h"

namespace choicefit {
namespace {

using testing::CapturedChannel;
using testing::Line;

// Two alternatives: car with a constant (specific column 1) and a generic cost
// column 2 holding "COST CAR" for car and "COST BUS" for bus.
struct Deck {
  ModelStructure structure;
  ExtraParameterTables tables;
  // Across the decks the four figures run: betas, extra-parameter entries, the sum of those two,
  // and that sum plus the estimated lambda entries. The IPT deck has {2, 2, 4, 4}, the lambda deck
  // {2, 0, 2, 3}. The last figure equals the length of x and gradient.
  ParameterLayout layout;
  RunSettings settings;
  VariantNames names;
  // Betas come first, then extra parameters or estimated lambdas. Fixed parameters have no entry
  // here; their values stand in the structure or the tables.
  std::vector<double> x;
  std::vector<double> gradient;
  std::vector<double> h;  // packed second-moment matrix
};

// Base deck that the other builders copy and then change. Names carry trailing blanks to a fixed
// width, and the expected lines count on them, so trimming a name here would shift or break the
// comparisons.
Deck LogitDeck() {
  Deck d;
  ModelStructure& s = d.structure;
  s.nopt = 1;
  s.ndv = 2;
  s.nsv = {1, 0};
  s.ngv = 1;
  s.niv = 2;
  s.nvax = 3;
  s.nvar = 3;
  s.alternative_code = {1, 2};
  // Entries are numbers counted from 1 into variable_names, indexed by alternative and then
  // column: car uses 1 (ONE) and 2 (COST CAR), bus uses 3 (COST BUS). Bus has nothing in column 0,
  // which matches its column_count of 1.
  s.variable[0][0] = 1;
  s.variable[0][1] = 2;
  s.variable[1][1] = 3;
  s.column_count = {2, 1};
  s.has_constant = {1, 0};
  s.variable_names = {"ONE       ", "COST CAR  ", "COST BUS  "};
  s.alternative_names = {"car       ", "bus       "};
  s.ncst = 1;
  d.layout = ParameterLayout{2, 0, 2, 2};
  d.settings.namevt = "TEST";
  d.settings.numvt = 3;
  d.settings.namedep = "MODE";
  d.names.long_name = "LOGIT            ";
  d.x = {1.5, -0.25};
  d.gradient = {1e-6, -2e-7};
  // Lower triangle by rows, so [[4, 2], [2, 3]] with determinant 8. The diagonal of the inverse is
  // 3/8 and 4/8, the variances behind the expected standard errors.
  d.h = {4.0, 2.0, 3.0};
  return d;
}

// The LOGIT deck with the cost columns in an estimated lambda group (1) and a fixed
// group (2) on no column.
Deck LambdaDeck() {
  Deck d = LogitDeck();
  ModelStructure& s = d.structure;
  s.nlam = 2;
  s.nfl = 1;
  s.lambda_group[1] = 1;
  s.lambda_type = {1, 0};
  s.lambda_value = {0.5, 0.25};
  s.estimated_lambda_groups = {1};
  // Layout, x, gradient and h have to change together: a third entry in x needs a third gradient
  // entry and a packed matrix of 3·4/2 = 6 numbers.
  d.layout = ParameterLayout{2, 0, 2, 3};
  d.x = {1.5, -0.25, 0.5};
  d.gradient = {1e-6, -2e-7, 3e-5};
  // The determinant is 14, so the diagonal of the full inverse is 5.75/14 = 23/56, 7/14 = 1/2 and
  // 8/14 = 4/7. Leaving out the lambda row and column gives back the 2×2 matrix of the LOGIT deck,
  // whose inverse supplies the conditional figures.
  d.h = {4.0, 2.0, 3.0, 1.0, 0.5, 2.0};  // [[4, 2, 1], [2, 3, 0.5], [1, 0.5, 2]]
  return d;
}

// Extra-parameter decks: H diagonal (4, 9, 16, 25) gives se 0.5, 1/3, 0.25, 0.2.
Deck ExtraDeck(int nopt) {
  Deck d = LogitDeck();
  d.structure.nopt = nopt;
  if (nopt == 2) {
    d.names.long_name = "STANDARD DOGIT   ";
    d.tables.n_theta = 1;
    // Index tables hold the number, from 1, of the estimated entry, and 0 marks a fixed parameter.
    // Here theta(1) is estimated, while theta(2) stays at 0.1 and takes no place in x.
    d.tables.theta_index = {1, 0};
    d.tables.theta = {0.25, 0.1};
    d.layout = ParameterLayout{2, 1, 3, 3};
    d.x = {1.5, -0.25, 0.5};  // theta(1) = 0.5²
    d.gradient = {0, 0, 0.004};
    d.h = {4, 0, 9, 0, 0, 16};
  } else if (nopt == 3) {
    d.names.long_name = "GENERALIZED DOGIT";
    d.tables.n_theta = 1;
    d.tables.theta_pair_index[0][1] = 1;
    d.tables.theta_pair[0][1] = 0.25;
    d.tables.theta_pair[1][0] = 0.3;
    d.layout = ParameterLayout{2, 1, 3, 3};
    d.x = {1.5, -0.25, -0.5};  // the sign of the root does not matter
    d.gradient = {0, 0, 0.004};
    d.h = {4, 0, 9, 0, 0, 16};
  } else {
    d.names.long_name = "LIN-IPT-LOGIT    ";
    d.tables.n_phi = 1;
    d.tables.n_mu = 1;
    d.tables.phi_index = {1, 0};
    d.tables.phi = {0.8, 0.5};
    // Both alternatives point at the same mu entry, so two mu values share one element of x and
    // n_mu is 1.
    d.tables.mu_index = {1, 1};
    d.tables.mu = {0.9, 0.9};
    d.layout = ParameterLayout{2, 2, 4, 4};
    d.x = {1.5, -0.25, 0.8, 0.9};
    d.gradient = {0, 0, 0.004, -0.001};
    d.h = {4, 0, 9, 0, 0, 16, 0, 0, 0, 25};
  }
  return d;
}

// Captured lines of both outputs, together with the unrounded estimates for numeric checks.
struct Written {
  std::vector<std::string> report;
  std::vector<std::string> table;
  ParameterEstimates estimates;
};

// Runs the full chain on one deck. A singular matrix does not stop it: the report is still
// written, which the failed-inversion test relies on.
Written WriteDeck(Deck& d) {
  CovarianceMatrices covariance;
  ComputeCovarianceMatrices(d.h, d.layout, covariance);
  Written w;
  const ParameterSet parameters = BuildParameterSet(d.structure, d.tables, d.layout);
  w.estimates = ComputeParameterEstimates(d.structure, d.layout, parameters, d.x, d.gradient, covariance);
  CapturedChannel report;
  CapturedChannel table("channel 8");
  const ParameterReportContext context{d.structure, d.tables, d.layout, parameters, d.settings, d.names};
  WriteParameterReport(context, covariance, w.estimates, report.channel(), table.channel());
  w.report = report.Lines();
  w.table = table.Lines();
  return w;
}

// The three report records of one beta.
std::vector<std::string> BetaRecords(const std::string& name, const std::string& kind, const std::string& numl,
                                     const std::string& b, const std::string& se, const std::string& t,
                                     const std::string& g, const std::string& condste, const std::string& cstu) {
  // The prefix takes 1 + 10 + 4 + 4 + 2 = 21 characters and the estimate 15 more, so 36 blanks put
  // the conditional standard error right under the unconditional one. The third record is the
  // blank line that closes a beta.
  return {" " + name + kind + numl + "  " + b + se + t + g, std::string(36, ' ') + condste + cstu, ""};
}

// Cuts up to count lines starting at the first line equal to from. When no line matches, the
// result is a single marker holding the wanted text, so the failed comparison shows what was
// looked for. A count past the end is cut back to the lines available.
std::vector<std::string> Slice(const std::vector<std::string>& lines, const std::string& from, std::size_t count) {
  const auto at = std::find(lines.begin(), lines.end(), from);
  if (at == lines.end()) return {"<missing: " + from + ">"};
  const auto available = static_cast<std::size_t>(lines.end() - at);
  return std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(std::min(count, available)));
}

const std::string kVariantLine = "VARIANT NAME       TEST VARIANT NUMBER   3 DEPENDENT VARIABLE NAME       MODE";
const std::string kRule = " " + std::string(80, '=');

TEST(ParameterReportTest, LogitWithoutLambdasWholeReportAndTable) {
  Deck d = LogitDeck();
  const Written w = WriteDeck(d);

  // (/,/,/,/): four slashes end five records.
  std::vector<std::string> expected = {
      "", "", "", "", "", kVariantLine, "",
      Line().At(2, "variable").At(12, "type lambda").At(27, "parameter").At(42, "std.error").At(61, "t-value")
          .At(72, "gradient"),
      "", "", " alternative  1 : car       ", ""};
  const auto add = [&expected](const std::vector<std::string>& lines) {
    expected.insert(expected.end(), lines.begin(), lines.end());
  };
  // se = √0.375 and √0.5; without estimated lambdas the second line repeats them.
  add(BetaRecords("ONE       ", "spec", "   0", "  0.1500000D+01", "  0.6123724D+00", "         2.4495",
                  "  0.1000000D-05", "  0.6123724D+00", "         2.4495"));
  const auto cost = [](const std::string& name) {
    return BetaRecords(name, "gene", "   0", " -0.2500000D+00", "  0.7071068D+00", "        -0.3536",
                       " -0.2000000D-06", "  0.7071068D+00", "        -0.3536");
  };
  add(cost("COST CAR  "));
  // The preceding beta already ends in a blank record, so with this leading one two blanks
  // separate the alternatives.
  add({"", " alternative  2 : bus       ", ""});
  add(cost("COST BUS  "));
  add({kRule});
  EXPECT_EQ(w.report, expected);

  const std::string header =
      Line().At(1, "namx").At(10, "ntype").At(16, "numl").At(21, "beta").At(36, "std").At(51, "stu").At(66, "g")
          .At(81, "condste").At(96, "cstu");
  // The table keeps both pairs of figures on one row and writes t-values with seven digits and an
  // exponent: -0.3535534D+00 here against -0.3536 in the report.
  const auto cost_row = [](const std::string& name) {
    return name + "gene   0 -0.2500000D+00  0.7071068D+00 -0.3535534D+00 -0.2000000D-06  0.7071068D+00 -0.3535534D+00";
  };
  const std::vector<std::string> expected_table = {
      "LOGIT            ",
      "NOPT 1",
      kVariantLine,
      "ALTERNATIVE  1  car       ",
      "nbeta  2 nconstant 1",
      header,
      "ONE       spec   0  0.1500000D+01  0.6123724D+00  0.2449490D+01  0.1000000D-05  0.6123724D+00  0.2449490D+01",
      cost_row("COST CAR  "),
      "ALTERNATIVE  2  bus       ",
      "nbeta  1 nconstant 0",
      header,
      cost_row("COST BUS  "),
  };
  EXPECT_EQ(w.table, expected_table);
}

TEST(ParameterReportTest, EstimatedLambdaPutsConditionalFiguresOnTheSecondLine) {
  Deck d = LambdaDeck();
  const Written w = WriteDeck(d);
  // V_u(1,1) = 23/56, V_c(1,1) = 3/8: the lines differ.
  const std::vector<std::string> constant = BetaRecords(
      "ONE       ", "spec", "   0", "  0.1500000D+01", "  0.6408699D+00", "         2.3406", "  0.1000000D-05",
      "  0.6123724D+00", "         2.4495");
  EXPECT_EQ(Slice(w.report, constant[0], 3), constant);
  const std::vector<std::string> constant_row = {
      "ONE       spec   0  0.1500000D+01  0.6408699D+00  0.2340568D+01  0.1000000D-05  0.6123724D+00  "
      "0.2449490D+01"};
  EXPECT_EQ(Slice(w.table, constant_row[0], 1), constant_row);
  // The standard error matches the one without lambdas although a lambda is now estimated: the
  // inverse has a zero between this beta and the lambda, so its variance is 7/14 = 1/2 in the full
  // matrix and 4/8 = 1/2 in the conditional one.
  const std::vector<std::string> cost_line = {
      " COST CAR  gene   1   -0.2500000D+00  0.7071068D+00        -0.3536 -0.2000000D-06"};
  EXPECT_EQ(Slice(w.report, cost_line[0], 1), cost_line);

  // An estimated lambda gets a second line with its t-value against one. With se √(4/7) = 0.7559,
  // 0.5/se is 0.6614 and (0.5 - 1)/se is -0.6614. The fixed lambda shows its value alone.
  const std::vector<std::string> lambdas = {
      "",
      "",
      " box-cox transformations",
      "",
      "",
      " lambda 1   estimated  0.5000000D+00  0.7559289D+00         0.6614  0.3000000D-04",
      std::string(51, ' ') + "        -0.6614",
      "",
      " lambda 2   fixed      0.2500000D+00",
      "",
      kRule,
  };
  // Guards the iterator arithmetic below, which would step before the beginning of a shorter
  // report.
  ASSERT_GE(w.report.size(), lambdas.size());
  EXPECT_EQ(std::vector<std::string>(w.report.end() - static_cast<std::ptrdiff_t>(lambdas.size()), w.report.end()),
            lambdas);
  const std::vector<std::string> table_lambdas = {
      "Box-Cox Transformations  2  1  0",
      "lambda  1  0.5000000D+00  0.7559289D+00  0.6614378D+00  0.3000000D-04 -0.6614378D+00",
      "lambda  2  0.2500000D+00",
  };
  EXPECT_EQ(Slice(w.table, table_lambdas[0], 3), table_lambdas);
}

TEST(ParameterReportTest, EstimatesAndCstuTable) {
  Deck d = LambdaDeck();
  const Written w = WriteDeck(d);
  const ParameterEstimates& e = w.estimates;
  EXPECT_TRUE(e.lambdas_estimated);
  EXPECT_NEAR(e.std_error[0], std::sqrt(23.0 / 56.0), 1e-14);
  EXPECT_NEAR(e.conditional_std_error[0], std::sqrt(3.0 / 8.0), 1e-14);
  EXPECT_NEAR(e.t_value[2], 0.5 / std::sqrt(4.0 / 7.0), 1e-13);
  EXPECT_NEAR(e.t_value_one[2], -0.5 / std::sqrt(4.0 / 7.0), 1e-13);
  EXPECT_NEAR(e.cstu[0][0], 1.5 / std::sqrt(3.0 / 8.0), 1e-13);
  EXPECT_NEAR(e.cstu[0][1], -0.25 / std::sqrt(0.5), 1e-13);
  EXPECT_NEAR(e.cstu[1][1], -0.25 / std::sqrt(0.5), 1e-13);  // generic column under both alternatives
  // An exact comparison is right here because the slot holds a plain zero, not a computed
  // quotient.
  EXPECT_EQ(e.cstu[1][0], 0.0);                               // column 1 does not enter bus

  Deck logit = LogitDeck();
  const ParameterEstimates plain = WriteDeck(logit).estimates;
  EXPECT_FALSE(plain.lambdas_estimated);
  EXPECT_EQ(plain.conditional_t_value[0], plain.t_value[0]);

  Deck dogit = ExtraDeck(3);
  EXPECT_DOUBLE_EQ(WriteDeck(dogit).estimates.value[2], 0.25);  // theta is the square of its entry
}

TEST(ParameterReportTest, InconsistentInputsAreRefused) {
  Deck d = LambdaDeck();
  CovarianceMatrices covariance;
  ComputeCovarianceMatrices(d.h, d.layout, covariance);
  // Built while the deck is still consistent and outside EXPECT_THROW, so the exceptions expected
  // below come from ComputeParameterEstimates. The change to lambda_type then makes the structure
  // disagree with this set and the layout.
  const ParameterSet parameters = BuildParameterSet(d.structure, d.tables, d.layout);
  const std::vector<double> short_x = {1.5, -0.25};
  EXPECT_THROW(ComputeParameterEstimates(d.structure, d.layout, parameters, short_x, d.gradient, covariance),
               std::length_error);
  d.structure.lambda_type = {1, 1};  // two estimated groups but one lambda entry
  EXPECT_THROW(ComputeParameterEstimates(d.structure, d.layout, parameters, d.x, d.gradient, covariance),
               std::length_error);
}

// The root 0.5 has se 1/√16 = 0.25. Squaring multiplies a standard error by 2·0.5 = 1, so theta =
// 0.25 also has se 0.25 and its t-value is 1. The gradient is printed as it stands in its x entry,
// 0.004.
TEST(ParameterReportTest, StandardDogitRecords) {
  Deck d = ExtraDeck(2);
  const Written w = WriteDeck(d);
  const std::vector<std::string> report = {
      " extra parameters",
      "",
      "",
      " theta 1    estimated  0.2500000D+00  0.2500000D+00         1.0000  0.4000000D-02",
      "",
      " theta 2    fixed      0.1000000D+00",
      "",
      kRule,
  };
  EXPECT_EQ(Slice(w.report, report[0], report.size()), report);
  // The block ends the report, so this index is the record just before its heading, which must be
  // blank.
  EXPECT_EQ(w.report[w.report.size() - report.size() - 1], "");
  const std::vector<std::string> table = {
      "EXTRA PARAMETERS",
      " 2 1 0",
      "theta   1  0.2500000D+00  0.2500000D+00  0.1000000D+01  0.4000000D-02",
      "theta   2  0.1000000D+00",
  };
  // Asking for one line more than expected also proves that the block ends the table: a further
  // line would make the vectors differ in length.
  EXPECT_EQ(Slice(w.table, table[0], table.size() + 1), table);
  EXPECT_EQ(w.table.front(), "STANDARD DOGIT   ");
  EXPECT_EQ(w.table[1], "NOPT 2");
}

TEST(ParameterReportTest, GeneralizedDogitRecords) {
  Deck d = ExtraDeck(3);
  const Written w = WriteDeck(d);
  // All four pairs are listed row by row, the diagonal included. Only theta(1, 2) has an index, so
  // the others appear as fixed. The negative root still gives a positive standard error and
  // t-value.
  const std::vector<std::string> report = {
      " extra parameters",
      "",
      "",
      " theta 1  1 fixed      0.0000000D+00",
      "",
      " theta 1  2 estimated  0.2500000D+00  0.2500000D+00         1.0000  0.4000000D-02",
      "",
      " theta 2  1 fixed      0.3000000D+00",
      "",
      " theta 2  2 fixed      0.0000000D+00",
      "",
      kRule,
  };
  EXPECT_EQ(Slice(w.report, report[0], report.size()), report);
  const std::vector<std::string> table = {
      "EXTRA PARAMETERS",
      " 0 1",
      " 0 0",
      "theta  1  1  0.0000000D+00",
      "theta  1  2  0.2500000D+00  0.2500000D+00  0.1000000D+01  0.4000000D-02",
      "theta  2  1  0.3000000D+00",
      "theta  2  2  0.0000000D+00",
  };
  EXPECT_EQ(Slice(w.table, table[0], table.size() + 1), table);
}

TEST(ParameterReportTest, IptRecordsWithSharedMu) {
  Deck d = ExtraDeck(4);
  const Written w = WriteDeck(d);
  // The 51 blanks are the 36 before the standard error plus its 15 characters, which sets the
  // t-value against one under the ordinary t-value.
  const std::string t_one = std::string(51, ' ');
  // Phi and mu are also tested against one: (0.8 - 1)/0.25 = -0.8 and (0.9 - 1)/0.2 = -0.5. The
  // fixed phi has a blank record where that second line would be. The shared mu is printed once
  // per alternative with identical figures.
  const std::vector<std::string> report = {
      " extra parameters",
      "",
      "",
      " phi 1      estimated  0.8000000D+00  0.2500000D+00         3.2000  0.4000000D-02",
      t_one + "        -0.8000",
      " phi 2      fixed      0.5000000D+00",
      "",
      " mu 1       estimated  0.9000000D+00  0.2000000D+00         4.5000 -0.1000000D-02",
      t_one + "        -0.5000",
      " mu 2       estimated  0.9000000D+00  0.2000000D+00         4.5000 -0.1000000D-02",
      t_one + "        -0.5000",
      kRule,
  };
  EXPECT_EQ(Slice(w.report, report[0], report.size()), report);
  const std::vector<std::string> table = {
      "EXTRA PARAMETERS",
      " 1 0",
      " 1 1",
      "phi  1  0.8000000D+00  0.2500000D+00  0.3200000D+01  0.4000000D-02 -0.8000000D+00",
      "phi  2  0.5000000D+00",
      "mu   1  0.9000000D+00  0.2000000D+00  0.4500000D+01 -0.1000000D-02 -0.5000000D+00",
      "mu   2  0.9000000D+00  0.2000000D+00  0.4500000D+01 -0.1000000D-02 -0.5000000D+00",
  };
  EXPECT_EQ(Slice(w.table, table[0], table.size() + 1), table);
}

TEST(ParameterReportTest, FailedInversionPrintsNaNForEveryDerivedFigure) {
  Deck d = LogitDeck();
  // The matrix is [[1, 2], [2, 4]], with determinant 1·4 - 2·2 = 0. No lambda is estimated, so the
  // conditional and unconditional matrices both rest on it and both fail.
  d.h = {1.0, 2.0, 4.0};  // singular
  const Written w = WriteDeck(d);
  ASSERT_GT(w.report.size(), 15u);
  // In the ordinary report, index 9 is the second blank after the column headings and index 10 the
  // first alternative. Here the two messages hold those places, ahead of the beta records.
  EXPECT_EQ(w.report[9], " Unable to compute the conditional covariance matrix ...");
  EXPECT_EQ(w.report[10], " Unable to compute the unconditional covariance matrix ...");
  // Fifteen characters wide like the numbers it replaces, so the columns stay in line.
  const std::string nan = "            NaN";
  // The estimate and its gradient stay; standard errors and t-values show NaN.
  const std::vector<std::string> constant =
      BetaRecords("ONE       ", "spec", "   0", "  0.1500000D+01", nan, nan, "  0.1000000D-05", nan, nan);
  EXPECT_EQ(Slice(w.report, constant[0], 3), constant);
  const std::vector<std::string> row = {"ONE       spec   0  0.1500000D+01" + nan + nan + "  0.1000000D-05" + nan +
                                        nan};
  EXPECT_EQ(Slice(w.table, row[0], 1), row);
  EXPECT_TRUE(std::isnan(w.estimates.cstu[1][1]));
}

}  // namespace
}  // namespace choicefit
