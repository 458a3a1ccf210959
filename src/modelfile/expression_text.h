#pragma once
// An expression tree written back as text, with the parentheses its precedence
// needs and no others: for messages and for expressions rebuilt from parts.
#include <string>

#include "modelfile/expression.h"

namespace choicefit::modelfile {

std::string ExpressionText(const Expression& e, int node);
inline std::string ExpressionText(const Expression& e) { return ExpressionText(e, e.root); }

}  // namespace choicefit::modelfile
