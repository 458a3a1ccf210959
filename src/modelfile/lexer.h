#pragma once
// The model file's tokens. A statement ends at the end of its line unless the line
// ends inside parentheses or with an operator, a comma or '=' (then the statement
// goes on). '#' starts a comment that runs to the end of the line.
#include <string>
#include <string_view>
#include <vector>

#include "modelfile/source_place.h"

namespace choicefit::modelfile {

enum class TokenKind {
  kName,     // letters, digits, '_' and '.', not starting with a digit or '.'
  kNumber,   // 12, 0.5, .5, 1e-3
  kText,     // the rest of a `data` line: a path, taken as it stands
  kPlus, kMinus, kTimes, kDivide, kPower,
  kOpen, kClose, kComma, kColon, kAssign,  // ( ) , : =
  kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual,
  kEndOfLine,
  kEnd,
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;   // the characters as written
  double number = 0;  // kNumber only
  SourcePlace place;
};

// The tokens of a whole model file, ending with kEnd; empty lines give no kEndOfLine.
// A line whose first word is `data` keeps the rest of the line as one kText token
// (a path may hold any character but leading and trailing blanks).
// Throws IoError naming the line and column of a character no token starts with.
std::vector<Token> Tokenize(std::string_view text, std::string_view file);

// How a token kind is written in messages: "'+'", "a name", "the end of the line".
std::string Describe(TokenKind kind);

}  // namespace choicefit::modelfile
