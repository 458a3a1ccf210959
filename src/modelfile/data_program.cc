/*
 * Compiles an expression tree into a flat list of stack instructions and runs it on a row of slot
 * values. Compile walks the tree recursively, emitting operands before their operator and filling
 * in jump targets once the code they skip has been written. Emit records the deepest stack
 * position on the way, which tells the caller how large a stack to pass to Evaluate. Evaluate
 * stops at the first fault and returns its kind and place, and FaultMessage turns that into text
 * with the values of the slots the expression names.
 */
#include "modelfile/data_program.h"

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cstdlib>
#include "modelfile/number_text.h"

namespace choicefit::modelfile {
namespace {

struct Function {
  std::string_view name;
  int arguments;  // -1: two or more
};
// The names a call may use, with their argument counts. A name missing here is refused by Compile,
// with a message of its own for boxcox.
constexpr Function kFunctions[] = {{"log", 1}, {"exp", 1}, {"sqrt", 1}, {"abs", 1},
                                   {"min", -1}, {"max", -1}, {"if", 3}};


}  // namespace

// Appends an instruction without its operand: callers set value or slot through code_.back() right
// away, and target later. The depth passed is the highest stack position the instruction touches.
void DataProgram::Emit(Op op, SourcePlace place, int depth) {
  Instruction i;
  i.op = op;
  i.place = place;
  code_.push_back(i);
  stack_size_ = std::max(stack_size_, static_cast<std::size_t>(depth));
}

// `depth` is the stack height after this node's value is pushed.
void DataProgram::Compile(const Expression& e, int index, std::string_view file, const SlotResolver& resolve,
                          const UnknownName& unknown, int depth) {
  const Node& n = e.at(index);
  // The operator replaces its operand in place, so both work at the same depth.
  auto unary = [&](Op op) {
    Compile(e, n.children[0], file, resolve, unknown, depth);
    Emit(op, n.place, depth);
  };
  // The left value stays on the stack while the right one is computed above it. In a + b * c, a is
  // at depth 1, b at 2 and c at 3, so the stack needs 3 places.
  auto binary = [&](Op op) {
    Compile(e, n.children[0], file, resolve, unknown, depth);
    Compile(e, n.children[1], file, resolve, unknown, depth + 1);
    Emit(op, n.place, depth + 1);
  };
  switch (n.kind) {
    case NodeKind::kNumber:
      Emit(Op::kConstant, n.place, depth);
      code_.back().value = n.number;
      return;
    case NodeKind::kName: {
      const std::optional<int> slot = resolve(n.name);
      if (!slot) {
        // The callback is expected to throw a message that knows the model; the line below is the
        // fallback if it returns.
        unknown(n);
        ThrowAt(file, n.place, "'" + n.name + "' is not a column of the data or a variable defined above");
      }
      Emit(Op::kLoad, n.place, depth);
      code_.back().slot = *slot;
      // Records each slot once, in order of first use, so that a fault message does not repeat a
      // variable.
      if (std::find(slots_.begin(), slots_.end(), *slot) == slots_.end()) {
        slots_.push_back(*slot);
        slot_names_.push_back(n.name);
      }
      return;
    }
    case NodeKind::kNegate: return unary(Op::kNegate);
    case NodeKind::kNot: return unary(Op::kNot);
    case NodeKind::kAdd: return binary(Op::kAdd);
    case NodeKind::kSubtract: return binary(Op::kSubtract);
    case NodeKind::kMultiply: return binary(Op::kMultiply);
    case NodeKind::kDivide: return binary(Op::kDivide);
    case NodeKind::kPower: return binary(Op::kPower);
    case NodeKind::kEqual: return binary(Op::kEqual);
    case NodeKind::kNotEqual: return binary(Op::kNotEqual);
    case NodeKind::kLess: return binary(Op::kLess);
    case NodeKind::kLessEqual: return binary(Op::kLessEqual);
    case NodeKind::kGreater: return binary(Op::kGreater);
    case NodeKind::kGreaterEqual: return binary(Op::kGreaterEqual);
    case NodeKind::kAnd:
    case NodeKind::kOr: {
      // a and b:  a; jump-if-zero F; b; truth; jump E; F: constant 0; E:
      // a or b:   a; jump-if-nonzero T; b; truth; jump E; T: constant 1; E:
      const bool is_and = n.kind == NodeKind::kAnd;
      // For plain names, a and b becomes: 0 load a, 1 jump-if-zero to 5, 2 load b, 3 truth, 4 jump
      // to 6, 5 constant 0. The jump pops a, so b can reuse its depth. When a settles the result,
      // b never runs, and x > 0 and log(x) > 1 does not fault at x = 0.
      Compile(e, n.children[0], file, resolve, unknown, depth);
      Emit(is_and ? Op::kJumpIfZero : Op::kJumpIfNonZero, n.place, depth);
      const std::size_t short_jump = code_.size() - 1;
      Compile(e, n.children[1], file, resolve, unknown, depth);
      Emit(Op::kTruth, n.place, depth);
      Emit(Op::kJump, n.place, depth);
      const std::size_t end_jump = code_.size() - 1;
      code_[short_jump].target = static_cast<int>(code_.size());
      Emit(Op::kConstant, n.place, depth);
      code_.back().value = is_and ? 0.0 : 1.0;
      code_[end_jump].target = static_cast<int>(code_.size());
      return;
    }
    case NodeKind::kCall: {
      const Function* f = nullptr;
      for (const Function& candidate : kFunctions) {
        if (candidate.name == n.name) f = &candidate;
      }
      if (f == nullptr) {
        if (n.name == "boxcox") {
          ThrowAt(file, n.place, "boxcox(...) may stand only in a utility, as a term's data");
        }
        ThrowAt(file, n.place,
                "'" + n.name + "' is not a function (the functions are log, exp, sqrt, abs, min, max, if)");
      }
      const int count = static_cast<int>(n.children.size());
      if (f->arguments > 0 && count != f->arguments) {
        ThrowAt(file, n.place,
                n.name + "(...) takes " + std::to_string(f->arguments) + (f->arguments == 1 ? " argument" : " arguments") +
                    ", found " + std::to_string(count));
      }
      if (f->arguments < 0 && count < 2) {
        ThrowAt(file, n.place, n.name + "(...) takes two or more arguments, found " + std::to_string(count));
      }
      if (n.name == "if") {
        // c; jump-if-zero ELSE; a; jump END; ELSE: b; END:
        Compile(e, n.children[0], file, resolve, unknown, depth);
        // Only the chosen branch runs, so if(x > 0, log(x), 0) gives 0 at x = 0 instead of a
        // fault. Each branch leaves its value at the depth the popped condition had.
        Emit(Op::kJumpIfZero, n.place, depth);
        const std::size_t else_jump = code_.size() - 1;
        Compile(e, n.children[1], file, resolve, unknown, depth);
        Emit(Op::kJump, n.place, depth);
        const std::size_t end_jump = code_.size() - 1;
        code_[else_jump].target = static_cast<int>(code_.size());
        Compile(e, n.children[2], file, resolve, unknown, depth);
        code_[end_jump].target = static_cast<int>(code_.size());
        return;
      }
      if (n.name == "min" || n.name == "max") {
        const Op op = n.name == "min" ? Op::kMin : Op::kMax;
        Compile(e, n.children[0], file, resolve, unknown, depth);
        // Folds from the left: min(a, b, c) is min(min(a, b), c). With plain names as arguments
        // this needs two stack places, however many there are.
        for (int a = 1; a < count; ++a) {
          Compile(e, n.children[static_cast<std::size_t>(a)], file, resolve, unknown, depth + 1);
          Emit(op, n.place, depth + 1);
        }
        return;
      }
      // The last case takes whatever is left, so a new one-argument function in the table would
      // run as abs until this chain names it.
      const Op op = n.name == "log" ? Op::kLog : n.name == "exp" ? Op::kExp : n.name == "sqrt" ? Op::kSqrt : Op::kAbs;
      return unary(op);
    }
  }
}

DataProgram::DataProgram(const Expression& expression, std::string_view file, const SlotResolver& resolve,
                         const UnknownName& unknown)
    : text_(expression.text) {
  // The root starts at depth 1 because its value is the one left at the bottom of the stack.
  Compile(expression, expression.root, file, resolve, unknown, 1);
}

// The stack must have at least stack_size() places and the row must cover every slot the program
// loads. The stack's old contents do not matter, since each place is written before it is read.
Evaluation DataProgram::Evaluate(std::span<const double> row, std::span<double> stack) const {
  std::size_t top = 0;  // number of values on the stack
  const std::size_t end = code_.size();
  auto fail = [](EvaluationFault f, const Instruction& i) {
    Evaluation e;
    e.fault = f;
    e.place = i.place;
    return e;
  };
  for (std::size_t pc = 0; pc < end; ++pc) {
    const Instruction& i = code_[pc];
    double* s = stack.data();
    switch (i.op) {
      case Op::kConstant: s[top++] = i.value; break;
      case Op::kLoad: {
        const double v = row[static_cast<std::size_t>(i.slot)];
        // A value that is not finite faults only when it is loaded, so one in a branch that is
        // skipped does no harm.
        if (!std::isfinite(v)) return fail(EvaluationFault::kNotFinite, i);
        s[top++] = v;
        break;
      }
      case Op::kNegate: s[top - 1] = -s[top - 1]; break;
      case Op::kNot: s[top - 1] = s[top - 1] == 0 ? 1.0 : 0.0; break;
      case Op::kTruth: s[top - 1] = s[top - 1] != 0 ? 1.0 : 0.0; break;
      // After --top, s[top] is the right operand and s[top - 1] the left one, which the result
      // replaces. The other two-operand instructions follow the same pattern.
      case Op::kAdd: --top; s[top - 1] += s[top]; break;
      case Op::kSubtract: --top; s[top - 1] -= s[top]; break;
      case Op::kMultiply: --top; s[top - 1] *= s[top]; break;
      case Op::kDivide:
        --top;
        // Tested before dividing so that the message names the cause; the general check after the
        // switch would report only a value that is not finite. Negative zero is caught too.
        if (s[top] == 0) return fail(EvaluationFault::kDivisionByZero, i);
        s[top - 1] /= s[top];
        break;
      case Op::kPower: --top; s[top - 1] = std::pow(s[top - 1], s[top]); break;
      case Op::kEqual: --top; s[top - 1] = s[top - 1] == s[top] ? 1.0 : 0.0; break;
      case Op::kNotEqual: --top; s[top - 1] = s[top - 1] != s[top] ? 1.0 : 0.0; break;
      case Op::kLess: --top; s[top - 1] = s[top - 1] < s[top] ? 1.0 : 0.0; break;
      case Op::kLessEqual: --top; s[top - 1] = s[top - 1] <= s[top] ? 1.0 : 0.0; break;
      case Op::kGreater: --top; s[top - 1] = s[top - 1] > s[top] ? 1.0 : 0.0; break;
      case Op::kGreaterEqual: --top; s[top - 1] = s[top - 1] >= s[top] ? 1.0 : 0.0; break;
      case Op::kLog:
        if (!(s[top - 1] > 0)) return fail(EvaluationFault::kLogOfNonPositive, i);
        s[top - 1] = std::log(s[top - 1]);
        break;
      case Op::kExp: s[top - 1] = std::exp(s[top - 1]); break;
      case Op::kSqrt:
        if (s[top - 1] < 0) return fail(EvaluationFault::kSqrtOfNegative, i);
        s[top - 1] = std::sqrt(s[top - 1]);
        break;
      case Op::kAbs: s[top - 1] = std::fabs(s[top - 1]); break;
      case Op::kMin: --top; s[top - 1] = std::min(s[top - 1], s[top]); break;
      case Op::kMax: --top; s[top - 1] = std::max(s[top - 1], s[top]); break;
      case Op::kJumpIfZero:
        --top;
        // One less than the target, because the loop's ++pc follows. A target equal to the code's
        // length ends the run.
        if (s[top] == 0) pc = static_cast<std::size_t>(i.target) - 1;
        break;
      case Op::kJumpIfNonZero:
        --top;
        if (s[top] != 0) pc = static_cast<std::size_t>(i.target) - 1;
        break;
      case Op::kJump: pc = static_cast<std::size_t>(i.target) - 1; break;
    }
    // Catches results the cases above do not test, such as exp(1000), which overflows, or a
    // negative base raised to 0.5, which gives NaN. It runs after every instruction, so the place
    // reported is that of the operation that produced the value. The top > 0 test covers a
    // conditional jump that has just emptied the stack.
    if (top > 0 && !std::isfinite(stack[top - 1])) return fail(EvaluationFault::kNotFinite, i);
  }
  Evaluation result;
  result.value = stack[0];
  return result;
}

// Needs the same row that Evaluate was given, since the values are read from it again.
std::string DataProgram::FaultMessage(const Evaluation& e, std::span<const double> row) const {
  std::string what;
  switch (e.fault) {
    case EvaluationFault::kNone: what = "no fault"; break;
    case EvaluationFault::kDivisionByZero: what = "division by zero"; break;
    case EvaluationFault::kLogOfNonPositive: what = "log of a number that is not positive"; break;
    case EvaluationFault::kSqrtOfNegative: what = "square root of a negative number"; break;
    case EvaluationFault::kNotFinite: what = "a value that is not finite"; break;
  }
  std::string text = what + " in '" + text_ + "' (model file line " + std::to_string(e.place.line) + ", column " +
                     std::to_string(e.place.column) + ")";
  // Lists every slot the expression names, including those in branches that did not run.
  for (std::size_t k = 0; k < slots_.size(); ++k) {
    text += k == 0 ? ": " : ", ";
    text += slot_names_[k] + " = " + ShortestNumber(row[static_cast<std::size_t>(slots_[k])]);
  }
  return text;
}

}  // namespace choicefit::modelfile
