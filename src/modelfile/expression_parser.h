#pragma once
// Parses one expression from the tokens. Precedence, loosest first:
//   or;  and;  not;  == != < <= > >=  (not chained);  + -;  * /;  unary -;  ^ (right to left)
// A call is a name directly followed by '('. The expression ends at the first token
// that cannot continue it (a ',' outside parentheses, the end of the line, ...).
#include <span>
#include <string_view>

#include "modelfile/expression.h"
#include "modelfile/lexer.h"

namespace choicefit::modelfile {

// Parses from tokens[pos]; on return pos is the first token after the expression.
// `source` is the whole model file (the expression's text is cut from it for
// messages). Throws IoError at the first token that is not where it may stand.
Expression ParseExpression(std::span<const Token> tokens, std::size_t& pos, std::string_view file,
                           std::string_view source);

}  // namespace choicefit::modelfile
