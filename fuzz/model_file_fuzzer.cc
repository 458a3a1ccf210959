// The model file: parsing, binding to a table's columns and evaluating rows.
// Errors must be IoErrors naming the model file (or, for a row, the data); every
// derived variable's expression, written back as text, must parse again to an
// expression that gives the same value (or the same fault) on every row tried.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "fuzz_input.h"
#include "modelfile/bound_model.h"
#include "modelfile/data_program.h"
#include "modelfile/expression_parser.h"
#include "modelfile/expression_text.h"
#include "modelfile/lexer.h"
#include "modelfile/model_file_parser.h"

namespace {

using namespace choicefit::modelfile;

const std::vector<std::string> kColumns = {"C", "X", "Y", "Z"};
const std::vector<std::vector<double>> kRows = {{1, 0, 1, -2}, {2, 3.5, 0, 1e300}, {1, -1, 2, 0.25}};

std::optional<int> Column(std::string_view name) {
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    if (kColumns[i] == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

bool SameEvaluation(const Evaluation& a, const Evaluation& b) {
  if (a.fault != b.fault) return false;
  if (a.fault != EvaluationFault::kNone) return true;
  return std::memcmp(&a.value, &b.value, sizeof a.value) == 0;
}

// The derived variables that read only the table's columns: their text written back
// must evaluate as the original does.
void CheckWrittenBack(const ModelFile& m) {
  const UnknownName none = [](const Node&) {};
  for (const DerivedVariable& d : m.derived) {
    std::optional<DataProgram> original;
    try {
      original.emplace(d.value, m.file, Column, none);
    } catch (const choicefit::IoError&) {
      continue;  // reads a derived variable or calls no known function
    }
    const std::string text = ExpressionText(d.value);
    std::optional<DataProgram> again;
    try {
      const std::vector<Token> tokens = Tokenize(text, "written");
      std::size_t pos = 0;
      const Expression e = ParseExpression(tokens, pos, "written", text);
      if (tokens[pos].kind != TokenKind::kEndOfLine) choicefit::fuzz::Finding("written back with more after it: " + text);
      again.emplace(e, "written", Column, none);
    } catch (const choicefit::IoError& error) {
      choicefit::fuzz::Finding("an expression written back does not parse: '" + d.value.text + "' as '" + text +
                               "': " + error.what());
    }
    std::vector<double> stack_a(original->stack_size()), stack_b(again->stack_size());
    for (const std::vector<double>& row : kRows) {
      if (!SameEvaluation(original->Evaluate(row, stack_a), again->Evaluate(row, stack_b))) {
        choicefit::fuzz::Finding("'" + d.value.text + "' written back as '" + text + "' evaluates otherwise");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(choicefit::fuzz::AsText(data, size));
  ModelFile model;
  try {
    model = ParseModelFile(text, "f.model");
  } catch (const choicefit::IoError& error) {
    if (error.place().channel != "model file") {
      choicefit::fuzz::Finding(std::string("a model file error that does not name the model file: ") + error.what());
    }
    return 0;
  }
  CheckWrittenBack(model);
  std::optional<BoundModel> bound;
  try {
    bound.emplace(BindModel(model, kColumns));
  } catch (const choicefit::IoError& error) {
    if (error.place().channel != "model file") {
      choicefit::fuzz::Finding(std::string("a binding error that does not name the model file: ") + error.what());
    }
    return 0;
  }
  RowEvaluator rows(*bound);
  for (const std::vector<double>& row : kRows) {
    try {
      const RowValues& v = rows.Evaluate(row, choicefit::ErrorPlace{"data", "d.csv", 2, 0});
      if (!v.excluded) {
        for (double x : v.x) {
          if (!std::isfinite(x)) choicefit::fuzz::Finding("a utility's data is not finite yet no fault was raised");
        }
      }
    } catch (const choicefit::IoError& error) {
      if (error.place().channel != "data") choicefit::fuzz::Finding(std::string("a row error that does not name the data: ") + error.what());
    }
  }
  return 0;
}
