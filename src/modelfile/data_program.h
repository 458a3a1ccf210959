#pragma once
// An expression over the data compiled once into a small stack program and
// evaluated once per row, on any thread: Evaluate reads the row's values and a
// stack the caller owns (sized from stack_size() once per run), so a row costs no
// allocation. Every name must resolve to a slot of the row (a column of the data
// or a derived variable computed before this one).
//
// Values are doubles; comparisons, and, or, not give 1 or 0, and any value other
// than 0 counts as true. `and`, `or` and if(c, a, b) evaluate only the operand
// they need, so `GA != 0 and COST / GA > 1` is safe where GA is 0.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modelfile/expression.h"

namespace choicefit::modelfile {

enum class EvaluationFault {
  kNone,
  kDivisionByZero,     // a / 0
  kLogOfNonPositive,   // log(a), a <= 0
  kSqrtOfNegative,     // sqrt(a), a < 0
  kNotFinite,          // any other value that is not finite (exp overflow, a^b, a data value)
};

struct Evaluation {
  double value = 0;
  EvaluationFault fault = EvaluationFault::kNone;
  SourcePlace place;  // where the fault arose (the operator or the function)
};

// Names the slot of a name, or nothing when the name is not known here.
using SlotResolver = std::function<std::optional<int>(std::string_view name)>;
// Called for a name the resolver does not know; must throw (it names the file, the
// place and the nearest known names).
using UnknownName = std::function<void(const Node& name_node)>;

class DataProgram {
 public:
  // Compiles the tree. Throws IoError (through ThrowAt on `file`) for a call of an
  // unknown function or one with the wrong number of arguments, and calls
  // `unknown` for a name `resolve` does not know.
  DataProgram(const Expression& expression, std::string_view file, const SlotResolver& resolve,
              const UnknownName& unknown);

  std::size_t stack_size() const { return stack_size_; }
  // The slots the expression reads, each once, in order of first use, with their names.
  const std::vector<int>& slots() const { return slots_; }
  const std::vector<std::string>& slot_names() const { return slot_names_; }
  const std::string& text() const { return text_; }
  // A constant expression (no slots), such as the value `1`.
  bool constant() const { return slots_.empty(); }

  // stack has at least stack_size() entries.
  Evaluation Evaluate(std::span<const double> row, std::span<double> stack) const;

  // "division by zero in 'COST / GA' (model file line 4, column 12): COST = 48, GA = 0" from a failed
  // evaluation and the row it read.
  std::string FaultMessage(const Evaluation& e, std::span<const double> row) const;

 private:
  enum class Op {
    kConstant, kLoad, kNegate, kNot, kAdd, kSubtract, kMultiply, kDivide, kPower,
    kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual,
    kLog, kExp, kSqrt, kAbs, kMin, kMax,
    kJumpIfZero,     // pops; jumps when the value is 0
    kJumpIfNonZero,  // pops; jumps when the value is not 0
    kJump,
    kTruth,          // replaces the top by 1 or 0
  };
  struct Instruction {
    Op op = Op::kConstant;
    double value = 0;  // kConstant
    int slot = 0;      // kLoad
    int target = 0;    // jumps: the instruction to go to
    SourcePlace place;
  };
  void Compile(const Expression& e, int node, std::string_view file, const SlotResolver& resolve,
               const UnknownName& unknown, int depth);
  void Emit(Op op, SourcePlace place, int depth);

  std::vector<Instruction> code_;
  std::size_t stack_size_ = 0;
  std::vector<int> slots_;
  std::vector<std::string> slot_names_;
  std::string text_;
};

}  // namespace choicefit::modelfile
