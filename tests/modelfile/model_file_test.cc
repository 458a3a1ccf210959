// The model file: statements parsed and checked, names bound to the data's
// columns, rows evaluated; every message of the grammar with its exact text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "modelfile/bound_model.h"
#include "modelfile/model_file_parser.h"

namespace choicefit::modelfile {
namespace {

// A comparison yields 1 or 0, so TRAIN_CO * (GA == 0) / 100 is the scaled cost when GA is 0 and
// plain 0 otherwise; SP gates two of the availabilities the same way. SM has no constant, so the
// constants of TRAIN and CAR are measured against it. ASC_CAR is declared second but is the last
// parameter the utilities reach, which the column order in the evaluation test depends on. Two
// tests share this text and check its expressions, codes and order, so an edit here must be
// carried into both.
const char kSwissmetroLogit[] = R"(# Swissmetro: multinomial logit
data     swissmetro.dat
exclude  (PURPOSE != 1 and PURPOSE != 3) or CHOICE == 0
choice   CHOICE: 1 TRAIN, 2 SM, 3 CAR

TRAIN_COST = TRAIN_CO * (GA == 0) / 100
SM_COST    = SM_CO * (GA == 0) / 100

parameters
  ASC_TRAIN  0
  ASC_CAR    0
  B_TIME     0
  B_COST     0

available TRAIN = TRAIN_AV * (SP != 0)
available SM    = SM_AV
available CAR   = CAR_AV * (SP != 0)

utility TRAIN = ASC_TRAIN + B_TIME * TRAIN_TT / 100 + B_COST * TRAIN_COST
utility SM    =             B_TIME * SM_TT / 100    + B_COST * SM_COST
utility CAR   = ASC_CAR   + B_TIME * CAR_TT / 100   + B_COST * CAR_CO / 100
)";

// The position of a name in columns is the position of its value in each row; binding turns names
// into positions, so the two orders must agree.
struct DataTable {
  std::vector<std::string> columns;
  std::vector<std::vector<double>> rows;
};

// Reads a header of names and then rows of numbers, both separated by blanks. A row ends at the
// first field that does not parse as a number. A file that cannot be opened gives an empty table
// rather than an error, so the caller has to check the row count.
DataTable ReadTable(const std::string& path) {
  DataTable t;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::istringstream header(line);
  for (std::string name; header >> name;) t.columns.push_back(name);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v; fields >> v;) row.push_back(v);
    // A blank line, such as one at the end of the file, gives no numbers and is not stored.
    // Callers that compute a file line from a row index rely on no blank line standing between the
    // rows.
    if (!row.empty()) t.rows.push_back(row);
  }
  return t;
}

TEST(ModelFile, ReadsTheSwissmetroLogit) {
  const ModelFile m = ParseModelFile(kSwissmetroLogit, "logit.model");
  EXPECT_EQ(m.data, "swissmetro.dat");
  EXPECT_EQ(m.choice_column, "CHOICE");
  // The size checks are fatal because the lines after them index into the vector; a short one must
  // end the test, not be read past its end.
  ASSERT_EQ(m.alternatives.size(), 3u);
  EXPECT_EQ(m.alternatives[1].alternative, "SM");
  EXPECT_EQ(m.alternatives[1].code, 2);
  ASSERT_EQ(m.derived.size(), 2u);
  // A derived variable keeps the text of its expression, which error messages quote later.
  EXPECT_EQ(m.derived[0].value.text, "TRAIN_CO * (GA == 0) / 100");
  ASSERT_EQ(m.parameters.size(), 4u);
  ASSERT_EQ(m.utilities.size(), 3u);
  const std::vector<UtilityTerm>& train = m.utilities[0].terms;
  ASSERT_EQ(train.size(), 3u);
  EXPECT_EQ(train[0].parameter, "ASC_TRAIN");
  // A parameter standing alone is a constant term; one multiplied by data is not.
  EXPECT_TRUE(train[0].constant);
  EXPECT_EQ(train[1].parameter, "B_TIME");
  // The parameter is taken out of the product and the rest becomes the data expression: B_TIME *
  // TRAIN_TT / 100 leaves TRAIN_TT / 100.
  EXPECT_EQ(train[1].data.text, "TRAIN_TT / 100");
  // A derived variable stays in the term under its own name; its definition is not substituted.
  EXPECT_EQ(train[2].data.text, "TRAIN_COST");
}

// The Swissmetro file as distributed against the usual sample prepared outside the
// program (tests/modelfile/data/swissmetro_6768.csv: the 6,768 kept rows, times and
// costs divided by 100, the costs 0 for season-ticket holders, the choice fields 1
// chosen, 0 available, -1 not available): row by row, every value.
TEST(ModelFile, EvaluatesTheSwissmetroRowsAsTheUsualSample) {
  const DataTable data = ReadTable(std::string(CHOICEFIT_SOURCE_DIR) + "/examples/swissmetro/swissmetro.dat");
  // Also catches a data file that was not found, since ReadTable would then return no rows.
  ASSERT_EQ(data.rows.size(), 10728u);
  std::ifstream prepared(std::string(CHOICEFIT_SOURCE_DIR) + "/tests/modelfile/data/swissmetro_6768.csv");
  std::string line;
  // The prepared sample opens with three lines that hold no observations.
  for (int header = 0; header < 3; ++header) std::getline(prepared, line);
  const ModelFile m = ParseModelFile(kSwissmetroLogit, "logit.model");
  const BoundModel b = BindModel(m, data.columns);
  // Coefficients are numbered by first use in the utilities, not by declaration: TRAIN brings
  // ASC_TRAIN, B_TIME and B_COST, SM nothing new, CAR then ASC_CAR. The column numbers 0 to 3 used
  // below rest on this order, hence the fatal check.
  ASSERT_EQ(b.coefficients, (std::vector<std::string>{"ASC_TRAIN", "B_TIME", "B_COST", "ASC_CAR"}));
  RowEvaluator rows(b);
  ErrorPlace where{"data", "swissmetro.dat", 0, 0};
  int kept = 0;
  for (std::size_t r = 0; r < data.rows.size(); ++r) {
    where.line = static_cast<long>(r) + 2;
    const RowValues& v = rows.Evaluate(data.rows[r], where);
    // An excluded row has no counterpart in the prepared sample. Skipping it before a line is read
    // from there keeps the two files in step.
    if (v.excluded) continue;
    ++kept;
    ASSERT_TRUE(std::getline(prepared, line)) << "more rows kept than in the usual sample";
    std::vector<double> expected;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, ',');) expected.push_back(std::stod(f));
    // Field 0 is not compared; fields 1 to 6 hold time and cost for TRAIN, SM and CAR, and fields
    // 7 to 9 their choice fields.
    ASSERT_EQ(expected.size(), 10u);
    // The values lie flat, alternative by alternative, with four coefficients each: x(2, 3), the
    // constant of CAR, is element 2 * 4 + 3 = 11.
    const auto x = [&](int k, int j) { return v.x[static_cast<std::size_t>(k * 4 + j)]; };
    const double got[] = {x(0, 1), x(0, 2), x(1, 1), x(1, 2), x(2, 1), x(2, 2)};
    // The tolerance absorbs rounding, as one side is computed here and the other read from decimal
    // text.
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(got[c], expected[static_cast<std::size_t>(c) + 1], 1e-12) << "line " << where.line;
    EXPECT_EQ(x(0, 0), 1);
    EXPECT_EQ(x(2, 3), 1);
    // The constant columns of the alternatives that do not own them: SM has neither constant, CAR
    // not that of TRAIN, and TRAIN not that of CAR.
    EXPECT_EQ(x(1, 0) + x(1, 3) + x(2, 0) + x(0, 3), 0);
    for (int k = 0; k < 3; ++k) {
      // Being chosen is tested first, because a chosen alternative is marked 1 and not 0. v.chosen
      // is a position from 0, not the code in the data: code 1, TRAIN, is position 0.
      const double field = v.chosen == k ? 1 : v.available[static_cast<std::size_t>(k)] ? 0 : -1;
      EXPECT_EQ(field, expected[static_cast<std::size_t>(k) + 7]) << "line " << where.line << " alternative " << k;
    }
  }
  EXPECT_EQ(kept, 6768);
  // The sample must be used up as well; together with the check inside the loop this shows that
  // both sides hold the same number of rows.
  EXPECT_FALSE(std::getline(prepared, line)) << "fewer rows kept than in the usual sample";
}

TEST(ModelFile, AFaultInARowNamesTheDataLineTheExpressionAndItsValues) {
  const char text[] = "data d.txt\nchoice C: 1 A, 2 B\nR = X / Y\nparameters\n  K 0\nutility A = K\nutility B = K * R\n";
  const ModelFile m = ParseModelFile(text, "m.model");
  const std::vector<std::string> columns = {"C", "X", "Y"};
  const BoundModel b = BindModel(m, columns);
  RowEvaluator rows(b);
  const std::vector<double> row = {1, 3, 0};
  try {
    // The 7 is the line of the data row as given by the caller. The message carries it next to the
    // place in the model file, so both can be looked up.
    rows.Evaluate(row, ErrorPlace{"data", "d.txt", 7, 0});
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "data (file 'd.txt'), line 7: the variable R: division by zero in 'X / Y' (model file line 3, column 7): X = 3, Y = 0");
  }
  // Y is 1 here, so R = 3 / 1 is valid and the unknown code 4 is the only fault left to report.
  const std::vector<double> unknown_code = {4, 3, 1};
  try {
    rows.Evaluate(unknown_code, ErrorPlace{"data", "d.txt", 8, 0});
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "data (file 'd.txt'), line 8: the choice C = 4 is the code of no alternative");
  }
}

TEST(ModelFile, SplitsUtilitiesIntoParameterTimesDataTerms) {
  const char text[] =
      "data d.txt\nchoice C: 1 A, 2 B\nparameters\n  K 0\n  T 0\n  L 1\n"
      "utility A = K - T * X / 2 - (T * Y) + 2 * T * X\n"
      "utility B = -K + T * boxcox(X, L)\n";
  const ModelFile m = ParseModelFile(text, "m.model");
  const std::vector<UtilityTerm>& a = m.utilities[0].terms;
  // T occurs three times and still gives three separate terms; they are added up only when a row
  // is evaluated.
  ASSERT_EQ(a.size(), 4u);
  EXPECT_TRUE(a[0].constant);
  // A minus before a term moves into its data expression, with parentheses where the rest is a
  // quotient; the parameter itself stays unsigned.
  EXPECT_EQ(a[1].data.text, "-(X / 2)");
  EXPECT_EQ(a[2].data.text, "-Y");
  EXPECT_EQ(a[3].data.text, "2 * X");
  const std::vector<UtilityTerm>& b = m.utilities[1].terms;
  ASSERT_EQ(b.size(), 2u);
  // The minus before K has to be kept somewhere, so the term is no longer a plain constant but K
  // times the data value -1.
  EXPECT_FALSE(b[0].constant);
  EXPECT_EQ(b[0].data.text, "-1");
  // boxcox(X, L) is split up: the term keeps X as data and L as the name of the transform's
  // parameter.
  EXPECT_EQ(b[1].lambda, "L");
  EXPECT_EQ(b[1].data.text, "X");
  // Terms of one coefficient add up in the columns per alternative.
  const BoundModel bound = BindModel(m, std::vector<std::string>{"C", "X", "Y"});
  RowEvaluator rows(bound);
  // With X = 4 and Y = 5 the T terms of A are -(4 / 2), -5 and 2 * 4. The result has two columns
  // per alternative, K and T; L gets none, since it shapes a transform and multiplies no data.
  const RowValues& v = rows.Evaluate(std::vector<double>{1, 4, 5}, ErrorPlace{});
  // A: K 1, T -2 - 5 + 8 = 1;  B: K -1, T 4 (before its transform).
  EXPECT_EQ(v.x, (std::vector<double>{1, 1, -1, 4}));
}

// Parses and binds in one go, so a case need not know which of the two steps finds its fault. Text
// without a fault gives "no error", which then shows up as a mismatch. Exceptions other than
// IoError are not caught here and fail the test.
std::string ErrorOf(const std::string& text, const std::vector<std::string>& columns = {"C", "X", "Y"}) {
  try {
    const ModelFile m = ParseModelFile(text, "m.model");
    BindModel(m, columns);
  } catch (const IoError& e) {
    return e.what();
  }
  return "no error";
}

TEST(ModelFile, EveryMessageOfTheGrammar) {
  const std::string head = "data d.txt\nchoice C: 1 A, 2 B\nparameters\n  K 0\n  T 0\n";  // lines 1-5
  // Uses both K and T, because a declared parameter that enters no utility is itself an error and
  // would hide the one under test.
  const std::string ok = "utility A = K\nutility B = T * X\n";                               // lines 6-7
  const std::pair<std::string, std::string> cases[] = {
      {"choice C: 1 A, 2 B\nparameters\n  K 0\nutility A = K\nutility B = K\n",
       "model file (file 'm.model'): no 'data' statement: name the data file with  data FILE"},
      {"data d.txt\nparameters\n  K 0\n", "model file (file 'm.model'): no 'choice' statement: write  choice COLUMN: 1 NAME, 2 NAME, ..."},
      {head + "utilty A = K\n" + ok,
       "model file (file 'm.model'), line 6: column 1: 'utilty' is not a statement (did you mean 'utility'?); a derived variable is written NAME = EXPRESSION"},
      {head + ok + "utility C = K\n",
       "model file (file 'm.model'), line 8: column 9: 'C' is not an alternative of the choice statement (did you mean 'A' or 'B'?)"},
      {head + "utility A = K\n",
       "model file (file 'm.model'), line 2: column 16: the alternative 'B' has no utility (write  utility B = ...)"},
      {head + ok + "utility A = T\n",
       "model file (file 'm.model'), line 8: column 9: a second utility of 'A' (the first is on line 6)"},
      {head + "  K 1\n" + ok,
       "model file (file 'm.model'), line 6: column 3: the parameter 'K' is declared twice (first on line 4)"},
      {head + "utility A = K\nutility B = K * X\n",
       "model file (file 'm.model'), line 5: column 3: the parameter 'T' enters no utility, nest or random coefficient"},
      {head + "utility A = K * T\nutility B = T\n",
       "model file (file 'm.model'), line 6: column 17: a term with two parameters ('K' and 'T'): utilities must be linear in the parameters"},
      {head + "utility A = K\nutility B = log(T * X)\n",
       "model file (file 'm.model'), line 7: column 17: the parameter 'T' stands inside the function log(...): utilities must be linear in the parameters (a parameter times data)"},
      {head + "utility A = K\nutility B = X / T\n",
       "model file (file 'm.model'), line 7: column 17: the parameter 'T' divides the term: utilities must be linear in the parameters"},
      {head + "utility A = K\nutility B = T * (X + K)\n",
       "model file (file 'm.model'), line 7: column 22: the parameter 'K' stands inside parentheses with data: utilities must be linear in the parameters (a parameter times data)"},
      {head + "utility A = K + X\nutility B = T\n",
       "model file (file 'm.model'), line 6: column 17: the term 'X' has no parameter: each term is a parameter times data, or a parameter alone"},
      {head + "utility A = K\nutility B = T * TIME\n",
       "model file (file 'm.model'), line 7: column 17: 'TIME' is not a column of the data, a variable defined above or a parameter"},
      {head + "utility A = K\nutility B = T * XX\n",
       "model file (file 'm.model'), line 7: column 17: 'XX' is not a column of the data, a variable defined above or a parameter (did you mean 'X', 'C' or 'Y'?)"},
      {"data d.txt\nchoice C: 1 A, 2 B\nV = W + 1\nW = X\nparameters\n  K 0\nutility A = K\nutility B = K * V\n",
       "model file (file 'm.model'), line 3: column 5: 'W' is used above its definition on line 4"},
      {head + "exclude K > 1\n" + ok,
       "model file (file 'm.model'), line 6: column 9: 'K' is a parameter: parameters stand only in utilities, as coefficients"},
      {"data d.txt\nchoice CHOSEN: 1 A, 2 B\nparameters\n  K 0\nutility A = K\nutility B = K\n",
       "model file (file 'm.model'), line 2: column 8: the choice column 'CHOSEN' is not a column of the data or a derived variable"},
      {"data d.txt\nchoice C: 1 A, 1 B\n", "model file (file 'm.model'), line 2: column 16: the code of 'B' is that of 'A'"},
      {"data d.txt\nchoice C: 1 A\n", "model file (file 'm.model'), line 2: column 1: a choice needs two alternatives or more"},
      {"data d.txt\nchoice C: 1 A, 2 B\nX = C * 2\nparameters\n  K 0\nutility A = K\nutility B = K\n", "model file (file 'm.model'), line 3: column 1: 'X' is a column of the data: a derived variable needs a name of its own"},
      {head + "available D = 1\n" + ok,
       "model file (file 'm.model'), line 6: column 11: 'D' is not an alternative of the choice statement (did you mean 'A' or 'B'?)"},
      {head + "nest N M = A, B\n" + ok,
       "model file (file 'm.model'), line 6: column 6: the coefficient of nest 'N', 'M' is not a declared parameter (did you mean 'K' or 'T'?)"},
      {head + "random T normal S\n" + ok,
       "model file (file 'm.model'), line 6: column 8: the spread of 'T', 'S' is not a declared parameter (did you mean 'K' or 'T'?)"},
      {head + "  S 1\nrandom T gauss S\n" + ok,
       "model file (file 'm.model'), line 7: column 10: 'gauss' is not a distribution (normal, lognormal, negative_lognormal, uniform or triangular)"},
      {head + "  S 1\nrandom T normal S\n" + ok,
       "model file (file 'm.model'), line 7: column 8: random coefficients need a 'draws' statement (for example  draws 500 halton)"},
      {head + "  S 1 fix\n" + ok,
       "model file (file 'm.model'), line 6: column 7: 'fix' after a parameter's start: expected fixed, lower or upper (did you mean 'fixed'?)"},
      {head + "  S 1 lower 2\n" + ok,
       "model file (file 'm.model'), line 6: column 3: the starting value of 'S' lies outside its bounds"},
      {head + "utility A = K\nutility B = T * (X\n",
       "model file (file 'm.model'), line 8: column 1: expected ')', found the end of the file"},
      {head + "set NSTEP\n" + ok, "model file (file 'm.model'), line 6: column 10: expected the value of 'NSTEP', found the end of the line"},
      {head + "draws 0 halton\n" + ok,
       "model file (file 'm.model'), line 6: column 7: the number of draws must be a whole number from 1 to 100000, found 0"},
      {head + "draws 1e120\n" + ok,
       "model file (file 'm.model'), line 6: column 7: the number of draws must be a whole number from 1 to 100000, found 1e120"},
      {head + "draws 10 seed 9223372036854775808\n" + ok,
       "model file (file 'm.model'), line 6: column 15: the seed must be a whole number from 0 to 9223372036854775807, found 9223372036854775808"},
      {"data d.txt\ndata e.txt\n", "model file (file 'm.model'), line 2: column 1: a second 'data' statement (the first is on line 1)"},
  };
  // The check is not fatal, so one wrong message does not hide the others; the model text is
  // printed to tell which case failed.
  for (const auto& [text, message] : cases) EXPECT_EQ(ErrorOf(text), message) << text;
}

TEST(ModelFile, AStatementGoesOnAfterAnOperatorOrInsideParentheses) {
  const char text[] =
      "data  my data/d 1.txt  \nchoice C: 1 A,\n  2 B\nparameters\n  K 0\n  T -1.5 fixed\n"
      "utility A = K\nutility B = T *\n   X + (K\n  * Y)\n";
  const ModelFile m = ParseModelFile(text, "m.model");
  // Blanks around the file name are dropped, while those inside it are kept.
  EXPECT_EQ(m.data, "my data/d 1.txt");
  // The choice list also goes on after a comma at the end of a line.
  ASSERT_EQ(m.alternatives.size(), 2u);
  EXPECT_EQ(m.parameters[1].start, -1.5);
  EXPECT_TRUE(m.parameters[1].fixed);
  ASSERT_EQ(m.utilities[1].terms.size(), 2u);
  // Parentheses around a parameter times data, here broken over two lines, leave just the data, Y.
  // They are refused only when they mix a parameter with added data, as in T * (X + K).
  EXPECT_EQ(m.utilities[1].terms[1].data.text, "Y");
}

}  // namespace
}  // namespace choicefit::modelfile
