// The expression language against hand-worked values: precedence, comparisons,
// the logical operators, the functions, short-circuits, and the faults with their
// messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "modelfile/data_program.h"
#include "modelfile/expression_parser.h"
#include "modelfile/expression_text.h"
#include "modelfile/lexer.h"

namespace choicefit::modelfile {
namespace {

// A row of three columns: A = 2, B = 0, C = -3.
const std::vector<std::string> kColumns = {"A", "B", "C"};
// The order must match kColumns, because Compile turns a name into its index there and Evaluate
// reads the row by that index. The zero in B and the negative C are what set off the division, log
// and square root faults below.
const std::vector<double> kRow = {2, 0, -3};

// Tokenizes the text and parses one expression from the first token. ParseExpression moves pos
// past what it has read, and malformed text leaves here as an IoError, which ErrorOf relies on.
Expression Parse(const std::string& text) {
  const std::vector<Token> tokens = Tokenize(text, "t.model");
  std::size_t pos = 0;
  Expression e = ParseExpression(tokens, pos, "t.model", text);
  // A parser that stopped early would leave pos on an operator or a name, and the rest of the text
  // would go unnoticed.
  EXPECT_EQ(tokens[pos].kind, TokenKind::kEndOfLine) << text;
  return e;
}

// Builds the program that the tests run. The first callback resolves a name to its position in
// kColumns; the second receives nodes and ignores them, as these tests need nothing from it.
DataProgram Compile(const std::string& text) {
  return DataProgram(
      Parse(text), "t.model",
      [](std::string_view name) -> std::optional<int> {
        for (std::size_t i = 0; i < kColumns.size(); ++i) {
          if (kColumns[i] == name) return static_cast<int>(i);
        }
        // An unknown name has no index; for "D + 1" this ends in the error that 'D' is not a
        // column or a variable defined above.
        return std::nullopt;
      },
      [](const Node&) {});
}

Evaluation EvaluateText(const std::string& text) {
  const DataProgram p = Compile(text);
  // The caller supplies the working stack, and the program itself tells how many entries it needs.
  std::vector<double> stack(p.stack_size());
  return p.Evaluate(kRow, stack);
}

struct ValueCase {
  const char* text;
  double expected;
};

// Comparisons and logical operators give exactly 1 or 0, so they can be used in arithmetic: A * (B
// == 0) / 100 is 2 * 1 / 100 = 0.02.
TEST(Expression, GivesTheHandWorkedValues) {
  const ValueCase cases[] = {
      {"1 + 2 * 3", 7},
      {"(1 + 2) * 3", 9},
      {"10 - 4 - 3", 3},          // left to right
      {"24 / 4 / 2", 3},
      {"2 ^ 3 ^ 2", 512},         // right to left
      {"-2 ^ 2", -4},             // -(2^2)
      {"(-2) ^ 2", 4},
      {"2 ^ -1", 0.5},
      {"A * C + 1", -5},
      {"-C", 3},
      {"1.5e2 / .5", 300},
      {"A == 2", 1},
      {"A != 2", 0},
      {"C < B", 1},
      {"C <= -3", 1},
      {"A > 2", 0},
      {"A >= 2", 1},
      {"A <> 2", 0},
      {"1 + A == 3", 1},          // arithmetic binds tighter than comparison
      {"A == 2 and B == 0", 1},
      {"A == 2 and B == 1", 0},
      {"B == 1 or C == -3", 1},
      {"not B", 1},
      {"not A == 2", 0},          // not (A == 2)
      {"A and 5", 1},             // any value other than 0 is true; the result is 1
      {"B or 0", 0},
      {"1 or 0 and 0", 1},        // and binds tighter than or
      {"(1 or 0) and 0", 0},
      {"log(exp(A))", 2},
      {"sqrt(16)", 4},
      {"abs(C)", 3},
      {"min(A, C, B)", -3},
      {"max(A, C, 7)", 7},
      {"if(B, 10, 20)", 20},
      {"if(A, 10, 20)", 10},
      {"A * (B == 0) / 100", 0.02},
      // The operand a short-circuit skips is never computed.
      {"B != 0 and A / B > 1", 0},
      {"B == 0 or A / B > 1", 1},
      {"if(B == 0, 0, log(C))", 0},
  };
  for (const ValueCase& c : cases) {
    const Evaluation e = EvaluateText(c.text);
    // The fault is checked beside the value, since the short-circuit cases pass only if the
    // skipped A / B or log(C) raises none.
    EXPECT_EQ(e.fault, EvaluationFault::kNone) << c.text;
    EXPECT_DOUBLE_EQ(e.value, c.expected) << c.text;
  }
}

// Parentheses are written only where dropping them would change the tree. A - (B - C) is 2 - 3 =
// -1, but A - B - C is 5, so they stay; in (A - B) - C they repeat the left-to-right order and go.
// For powers it is the left group that needs them.
TEST(Expression, WritesItselfBackWithTheParenthesesItNeeds) {
  const std::pair<const char*, const char*> cases[] = {
      {"(A + B) * C", "(A + B) * C"},
      {"A + (B * C)", "A + B * C"},
      {"A - (B - C)", "A - (B - C)"},
      {"(A - B) - C", "A - B - C"},
      {"A / (B / C)", "A / (B / C)"},
      {"(A ^ B) ^ C", "(A^B)^C"},
      {"A ^ (B ^ C)", "A^B^C"},
      {"-(A + B)", "-(A + B)"},
      {"not (A or B) and C", "not (A or B) and C"},
      {"max(A,  1)  ", "max(A, 1)"},
  };
  for (const auto& [text, expected] : cases) {
    const Expression e = Parse(text);
    const std::string written = ExpressionText(e);
    EXPECT_EQ(written, expected) << text;
    // The text written back parses to the same value.
    EXPECT_DOUBLE_EQ(EvaluateText(written).value, EvaluateText(text).value) << text;
  }
}

// The message quotes the whole expression, but its column points at the operation that failed: the
// slash of A / B is column 3, a function is placed at its name. The values follow in the order in
// which the columns first appear, so log(C) + A lists C before A. The last two cases have no fault
// of their own kind: exp(2000) overflows a double and (-3) ^ 0.5 is not a real number, so both are
// reported as not finite.
TEST(Expression, FaultsNameTheOperationTheExpressionAndTheValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"A / B", "division by zero in 'A / B' (model file line 1, column 3): A = 2, B = 0"},
      {"log(C) + A", "log of a number that is not positive in 'log(C) + A' (model file line 1, column 1): C = -3, A = 2"},
      {"log(B)", "log of a number that is not positive in 'log(B)' (model file line 1, column 1): B = 0"},
      {"sqrt(C)", "square root of a negative number in 'sqrt(C)' (model file line 1, column 1): C = -3"},
      {"exp(1000 * A)", "a value that is not finite in 'exp(1000 * A)' (model file line 1, column 1): A = 2"},
      {"C ^ 0.5", "a value that is not finite in 'C ^ 0.5' (model file line 1, column 3): C = -3"},
  };
  for (const auto& [text, message] : cases) {
    const DataProgram p = Compile(text);
    std::vector<double> stack(p.stack_size());
    const Evaluation e = p.Evaluate(kRow, stack);
    // ASSERT ends the test here, so FaultMessage is not asked to describe an evaluation without a
    // fault.
    ASSERT_NE(e.fault, EvaluationFault::kNone) << text;
    EXPECT_EQ(p.FaultMessage(e, kRow), message);
  }
}

TEST(Expression, ADataValueThatIsNotFiniteIsAFault) {
  const DataProgram p = Compile("A + 1");
  std::vector<double> stack(p.stack_size());
  // Only A is read by the program, so the NAN comes from the data and not from a failed operation.
  const std::vector<double> row = {NAN, 0, 0};
  EXPECT_EQ(p.Evaluate(row, stack).fault, EvaluationFault::kNotFinite);
}

TEST(Expression, ReadsEachColumnOnceInTheSlotList) {
  // C is column 2 and A is column 0. Each is used twice but listed once, in order of first use,
  // and B is absent because the expression does not read it.
  const DataProgram p = Compile("C * A + A / (C + 1)");
  EXPECT_EQ(p.slots(), (std::vector<int>{2, 0}));
  EXPECT_EQ(p.slot_names(), (std::vector<std::string>{"C", "A"}));
  EXPECT_FALSE(p.constant());
  EXPECT_TRUE(Compile("2 * 3").constant());
}

// Returns the message of the IoError that compiling raises, whether it comes from the tokens, the
// grammar or the lookup of a name. Text that compiles gives "no error", which matches none of the
// expected messages; an exception of another type is not caught and fails the test.
std::string ErrorOf(const std::string& text) {
  try {
    Compile(text);
  } catch (const IoError& e) {
    return e.what();
  }
  return "no error";
}

// Columns count from 1, and a missing piece is placed just behind the text: "A +" has three
// characters, so the value is expected at column 4. A wrong number of arguments is reported at the
// function's name.
TEST(Expression, RefusesMalformedTextNamingLineAndColumn) {
  const std::pair<const char*, const char*> cases[] = {
      {"A +", "model file (file 't.model'), line 1: column 4: expected a value, found the end of the line"},
      {"(A + B", "model file (file 't.model'), line 1: column 7: expected ')', found the end of the file"},
      {"A < B < C", "model file (file 't.model'), line 1: column 7: comparisons do not chain: write 'a < b and b < c'"},
      {"A $ B", "model file (file 't.model'), line 1: column 3: unexpected character '$'"},
      {"A ! B", "model file (file 't.model'), line 1: column 3: '!' must be followed by '=' (write 'not' for negation)"},
      {"1e999 + A", "model file (file 't.model'), line 1: column 1: the number '1e999' is too large for a double"},
      {"2A", "model file (file 't.model'), line 1: column 1: a number runs into a name: '2A' (put an operator between them)"},
      {"lg(A)", "model file (file 't.model'), line 1: column 1: 'lg' is not a function (the functions are log, exp, sqrt, abs, min, max, if)"},
      {"log(A, B)", "model file (file 't.model'), line 1: column 1: log(...) takes 1 argument, found 2"},
      {"if(A, B)", "model file (file 't.model'), line 1: column 1: if(...) takes 3 arguments, found 2"},
      {"max(A)", "model file (file 't.model'), line 1: column 1: max(...) takes two or more arguments, found 1"},
      {"A and or B", "model file (file 't.model'), line 1: column 7: expected a value, found 'or'"},
      {"D + 1", "model file (file 't.model'), line 1: column 1: 'D' is not a column of the data or a variable defined above"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(ErrorOf(text), message) << text;
  // Trees too deep for the passes over them are refused, however they are built.
  EXPECT_NE(ErrorOf(std::string(5000, '(') + "A" + std::string(5000, ')')).find("nested more than 1000 levels deep"),
            std::string::npos);
  // Signs nest without any parentheses, as each minus takes the rest as its operand.
  EXPECT_NE(ErrorOf(std::string(5000, '-') + "A").find("nested more than 1000 levels deep"), std::string::npos);
  // A plain sum is deep too: additions group from the left, so each new term puts the whole sum so
  // far one level further down, and 3000 terms pass the limit of 1000.
  std::string sum = "A";
  for (int i = 0; i < 3000; ++i) sum += " + A";
  EXPECT_NE(ErrorOf(sum).find("nested more than 1000 levels deep"), std::string::npos);
}

}  // namespace
}  // namespace choicefit::modelfile
