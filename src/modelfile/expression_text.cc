/*
 * Writes a tree back as text by recursion, putting parentheses around an operand only where its
 * binding strength would make the parser group it differently. Strength ranks the operators and
 * Symbol spells the binary ones; ExpressionText compares a node's rank with those of its children.
 */
#include "modelfile/expression_text.h"

#include <cstdio>
#include <cstdlib>
#include "modelfile/number_text.h"

namespace choicefit::modelfile {
namespace {

// Binding strength, loosest 1; the same ladder as the parser.
int Strength(NodeKind k) {
  switch (k) {
    case NodeKind::kOr: return 1;
    case NodeKind::kAnd: return 2;
    case NodeKind::kNot: return 3;
    case NodeKind::kEqual: case NodeKind::kNotEqual: case NodeKind::kLess: case NodeKind::kLessEqual:
    case NodeKind::kGreater: case NodeKind::kGreaterEqual: return 4;
    case NodeKind::kAdd: case NodeKind::kSubtract: return 5;
    case NodeKind::kMultiply: case NodeKind::kDivide: return 6;
    case NodeKind::kNegate: return 7;
    case NodeKind::kPower: return 8;
    // Numbers, names and calls bind tightest and are not wrapped as operands.
    default: return 9;
  }
}

const char* Symbol(NodeKind k) {
  switch (k) {
    case NodeKind::kOr: return " or ";
    case NodeKind::kAnd: return " and ";
    case NodeKind::kEqual: return " == ";
    case NodeKind::kNotEqual: return " != ";
    case NodeKind::kLess: return " < ";
    case NodeKind::kLessEqual: return " <= ";
    case NodeKind::kGreater: return " > ";
    case NodeKind::kGreaterEqual: return " >= ";
    case NodeKind::kAdd: return " + ";
    case NodeKind::kSubtract: return " - ";
    case NodeKind::kMultiply: return " * ";
    case NodeKind::kDivide: return " / ";
    case NodeKind::kPower: return "^";
    // Not and unary minus stand before their operand, so ExpressionText writes them itself.
    default: return "";
  }
}


}  // namespace

std::string ExpressionText(const Expression& e, int index) {
  const Node& n = e.at(index);
  auto operand = [&](int child, bool wrap) {
    std::string text = ExpressionText(e, child);
    return wrap ? "(" + text + ")" : text;
  };
  switch (n.kind) {
    case NodeKind::kNumber: return ShortestNumber(n.number);
    case NodeKind::kName: return n.name;
    case NodeKind::kNegate:
      // Only a power or something tighter goes bare after the minus: -(a * b) keeps its
      // parentheses, while the negation of a^b is written -a^b.
      return "-" + operand(n.children[0], Strength(e.at(n.children[0]).kind) < Strength(NodeKind::kPower));
    case NodeKind::kNot:
      return "not " + operand(n.children[0], Strength(e.at(n.children[0]).kind) < Strength(NodeKind::kNot));
    case NodeKind::kCall: {
      std::string text = n.name + "(";
      for (std::size_t a = 0; a < n.children.size(); ++a) {
        if (a > 0) text += ", ";
        // Commas already separate the arguments, so they need no parentheses.
        text += ExpressionText(e, n.children[a]);
      }
      return text + ")";
    }
    default: {
      // The kinds left here are binary, and both children must exist.
      const int s = Strength(n.kind);
      const int left = Strength(e.at(n.children[0]).kind);
      const int right = Strength(e.at(n.children[1]).kind);
      // Left to right for the others, right to left for ^; comparisons do not chain.
      const bool power = n.kind == NodeKind::kPower;
      const bool compare = s == 4;
      const bool wrap_left = power ? left <= s : compare ? left <= s : left < s;
      // Equal strength on the right is wrapped, so a - (b - c) keeps its grouping and so does a +
      // (b + c). For ^ the limit is 7, the strength of unary minus: a^b^c and a^-b stay bare, a^(b
      // * c) does not.
      const bool wrap_right = power ? right < s - 1 : right <= s;
      return operand(n.children[0], wrap_left) + Symbol(n.kind) + operand(n.children[1], wrap_right);
    }
  }
}

}  // namespace choicefit::modelfile
