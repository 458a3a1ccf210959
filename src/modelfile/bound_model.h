#pragma once
// A model file bound to its data's columns: every name resolved, every expression
// compiled, the utilities laid out as the columns per alternative that a
// linear-in-parameters model has (coefficient j of alternative k multiplies the
// sum of its terms' data, a constant's data being 1). RowEvaluator then computes,
// row by row, what the data pass needs.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "modelfile/data_program.h"
#include "modelfile/model_file.h"

namespace choicefit::modelfile {

struct TermProgram {
  int coefficient = 0;         // index into BoundModel::coefficients
  std::optional<DataProgram> data;  // empty for a constant (data 1)
  int lambda = -1;             // index into BoundModel::lambdas, -1 without boxcox
};

struct BoundModel {
  int columns = 0;  // the data's columns come first in a row's slots
  int slots = 0;    // columns + derived variables
  std::vector<std::string> slot_names;
  std::vector<DataProgram> derived;  // derived[i] fills slot columns + i
  std::optional<DataProgram> exclude, weight, panel;
  int choice_slot = 0;
  std::vector<double> codes;              // per alternative
  std::vector<std::string> alternatives;  // per alternative
  std::vector<std::optional<DataProgram>> available;  // per alternative; empty: always available
  std::vector<std::string> coefficients;  // utility coefficients, in order of first use
  std::vector<std::string> lambdas;       // boxcox lambdas, in order of first use
  std::vector<std::vector<TermProgram>> terms;  // per alternative
  std::size_t stack_size = 1;
};

// Throws IoError naming the model file, line and column of a name that is not a
// column, a derived variable defined above its use or (in a utility) a parameter.
BoundModel BindModel(const ModelFile& model, std::span<const std::string> columns);

// One row's values for the data pass.
struct RowValues {
  bool excluded = false;
  double weight = 1;
  double panel = 0;
  int chosen = -1;  // index of the chosen alternative
  std::vector<unsigned char> available;  // per alternative, 1 or 0
  // x[k * coefficients + j]: the data of coefficient j in alternative k's utility
  // (0 where the coefficient does not enter it); for a boxcox term the data before
  // its transform.
  std::vector<double> x;
};

class RowEvaluator {
 public:
  // Buffers sized here, once.
  explicit RowEvaluator(const BoundModel& model);
  RowValues& values() { return values_; }

  // From the row's column values (model.columns of them). Rows left out by
  // `exclude` stop after the exclusion (the rest is not computed, so a value that
  // only a kept row may hold does not fail). Throws IoError at `where` (the data
  // file and its line) for a fault of an expression, a choice code that names no
  // alternative, or a chosen alternative that is not available.
  const RowValues& Evaluate(std::span<const double> columns, const ErrorPlace& where);

 private:
  double Run(const DataProgram& p, const ErrorPlace& where, const char* role);

  const BoundModel& model_;
  std::vector<std::string> derived_roles_;  // "the variable NAME", made once
  std::vector<double> slots_;
  std::vector<double> stack_;
  RowValues values_;
};

}  // namespace choicefit::modelfile
