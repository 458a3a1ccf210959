#pragma once
// An expression of the model file as a tree held in one array (children by index).
// Produced by ParseExpression, read by the data compiler and by the utility
// splitter; the tree keeps every node's place for messages.
#include <string>
#include <vector>

#include "modelfile/source_place.h"

namespace choicefit::modelfile {

enum class NodeKind {
  kNumber,
  kName,
  kNegate,  // unary minus
  kNot,
  kAdd, kSubtract, kMultiply, kDivide, kPower,
  kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual,
  kAnd, kOr,
  kCall,  // name(args): log exp sqrt abs min max if boxcox
};

struct Node {
  NodeKind kind = NodeKind::kNumber;
  double number = 0;            // kNumber
  std::string name;             // kName, kCall
  std::vector<int> children;    // operands in order
  SourcePlace place;            // the operator's, the name's or the number's place
};

struct Expression {
  std::vector<Node> nodes;
  int root = -1;
  std::string text;  // the expression as written, for messages
  const Node& at(int i) const { return nodes[static_cast<std::size_t>(i)]; }
};

}  // namespace choicefit::modelfile
