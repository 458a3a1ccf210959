/*
 * Splits the text of a model file into tokens in one pass, each with its line and column, and
 * throws at the first character or number it cannot accept. Line breaks matter: one ends a
 * statement with a kEndOfLine token unless a parenthesis is open or the last token, judged by
 * Continues, calls for more. Tokenize keeps the parenthesis depth and the start of the current
 * line as it goes, and the finished list closes with kEnd, on which the parser relies to stop.
 */
#include "modelfile/lexer.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace choicefit::modelfile {
namespace {

// The casts matter: the <cctype> functions are undefined for negative values, which a plain char
// may hold.
bool StartsName(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// A dot may stand inside a name but not begin one.
bool InName(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// After these a line break does not end the statement.
bool Continues(TokenKind k) {
  switch (k) {
    case TokenKind::kPlus: case TokenKind::kMinus: case TokenKind::kTimes: case TokenKind::kDivide:
    case TokenKind::kPower: case TokenKind::kOpen: case TokenKind::kComma: case TokenKind::kAssign:
    case TokenKind::kEqual: case TokenKind::kNotEqual: case TokenKind::kLess: case TokenKind::kLessEqual:
    case TokenKind::kGreater: case TokenKind::kGreaterEqual: case TokenKind::kColon:
      return true;
    default:
      // Words such as `and` are kName tokens, so outside parentheses a line break after one ends
      // the statement.
      return false;
  }
}

std::string Printable(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Printable ASCII is shown quoted, any other byte as two hex digits: 0xc3 gives "byte 0xc3".
  if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
  static const char* kHex = "0123456789abcdef";
  return std::string("byte 0x") + kHex[u >> 4] + kHex[u & 15];
}

}  // namespace

std::string Describe(TokenKind kind) {
  switch (kind) {
    case TokenKind::kName: return "a name";
    case TokenKind::kNumber: return "a number";
    case TokenKind::kText: return "a file name";
    case TokenKind::kPlus: return "'+'";
    case TokenKind::kMinus: return "'-'";
    case TokenKind::kTimes: return "'*'";
    case TokenKind::kDivide: return "'/'";
    case TokenKind::kPower: return "'^'";
    case TokenKind::kOpen: return "'('";
    case TokenKind::kClose: return "')'";
    case TokenKind::kComma: return "','";
    case TokenKind::kColon: return "':'";
    case TokenKind::kAssign: return "'='";
    case TokenKind::kEqual: return "'=='";
    case TokenKind::kNotEqual: return "'!='";
    case TokenKind::kLess: return "'<'";
    case TokenKind::kLessEqual: return "'<='";
    case TokenKind::kGreater: return "'>'";
    case TokenKind::kGreaterEqual: return "'>='";
    case TokenKind::kEndOfLine: return "the end of the line";
    case TokenKind::kEnd: return "the end of the file";
  }
  return "a token";
}

std::vector<Token> Tokenize(std::string_view text, std::string_view file) {
  std::vector<Token> tokens;
  int line = 1;
  std::size_t line_start = 0;
  int depth = 0;
  std::size_t i = 0;
  // Columns count bytes from 1, so a tab is one column. With line_start 10, offset 14 is column 5.
  auto place = [&](std::size_t at) { return SourcePlace{line, static_cast<int>(at - line_start) + 1}; };
  auto push = [&](TokenKind kind, std::size_t from, std::size_t to) {
    Token t;
    t.kind = kind;
    t.text = std::string(text.substr(from, to - from));
    t.place = place(from);
    tokens.push_back(std::move(t));
  };
  // Also true before the first token, so blank and comment lines add nothing and two kEndOfLine
  // tokens never follow each other.
  auto at_line_start = [&] { return tokens.empty() || tokens.back().kind == TokenKind::kEndOfLine; };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      const bool goes_on = depth > 0 || (!tokens.empty() && Continues(tokens.back().kind));
      // Pushed before the line counter moves, so that the token's place is on the line it ends.
      if (!at_line_start() && !goes_on) push(TokenKind::kEndOfLine, i, i);
      ++line;
      line_start = ++i;
      continue;
    }
    // Skipping '\r' lets files with CRLF line ends read like those with LF.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      // The line break itself is left for the next turn, which decides whether the statement ends.
      continue;
    }
    if (StartsName(c)) {
      const std::size_t from = i;
      while (i < text.size() && InName(text[i])) ++i;
      push(TokenKind::kName, from, i);
      // `data PATH`: the path is the rest of the line, as written.
      if (tokens.size() >= 1 && tokens.back().text == "data" &&
          (tokens.size() == 1 || tokens[tokens.size() - 2].kind == TokenKind::kEndOfLine)) {
        std::size_t start = i;
        while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
        std::size_t end = start;
        while (end < text.size() && text[end] != '\n') ++end;
        std::size_t last = end;
        while (last > start && (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r')) --last;
        // A '#' or a blank within the path is kept; only the blanks around it are dropped. With no
        // path nothing is pushed, and the name is followed directly by the end of the line.
        if (last > start) push(TokenKind::kText, start, last);
        i = end;
      }
      continue;
    }
    // A sign is not part of the number: `-3` is a minus and a 3. `.5` is a number, but a lone dot
    // is an unexpected character.
    if (IsDigit(c) || (c == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
      const std::size_t from = i;
      while (i < text.size() && (IsDigit(text[i]) || text[i] == '.')) ++i;
      if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        // The exponent is taken only if it has a digit. In `2e` the scan stays before the `e`, and
        // the check below reports '2e'.
        if (j < text.size() && IsDigit(text[j])) {
          i = j;
          while (i < text.size() && IsDigit(text[i])) ++i;
        }
      }
      if (i < text.size() && StartsName(text[i])) {
        ThrowAt(file, place(from), "a number runs into a name: '" + std::string(text.substr(from, i + 1 - from)) +
                                       "' (put an operator between them)");
      }
      push(TokenKind::kNumber, from, i);
      const std::string digits = tokens.back().text;
      char* end = nullptr;
      tokens.back().number = std::strtod(digits.c_str(), &end);
      // The scan above takes any run of digits and dots. For `1.2.3` strtod stops after `1.2`,
      // short of the end, and the number is refused.
      if (end != digits.c_str() + digits.size()) {
        ThrowAt(file, place(from), "'" + digits + "' is not a number");
      }
      // strtod returns infinity on overflow, as for `1e999`.
      if (!std::isfinite(tokens.back().number)) {
        ThrowAt(file, place(from), "the number '" + digits + "' is too large for a double");
      }
      continue;
    }
    const std::size_t from = i;
    // '\0' stands in at the end of the text, so a final `<` is read as a single character.
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    TokenKind kind;
    std::size_t length = 1;
    switch (c) {
      case '+': kind = TokenKind::kPlus; break;
      case '-': kind = TokenKind::kMinus; break;
      case '*': kind = TokenKind::kTimes; break;
      case '/': kind = TokenKind::kDivide; break;
      case '^': kind = TokenKind::kPower; break;
      case '(': kind = TokenKind::kOpen; ++depth; break;
      // Held at 0 after a stray ')'. At -1 the next '(' would only bring the depth back to 0, and
      // a line break inside it would end the statement.
      case ')': kind = TokenKind::kClose; depth = depth > 0 ? depth - 1 : 0; break;
      case ',': kind = TokenKind::kComma; break;
      case ':': kind = TokenKind::kColon; break;
      case '=':
        if (next == '=') { kind = TokenKind::kEqual; length = 2; } else { kind = TokenKind::kAssign; }
        break;
      case '!':
        if (next != '=') ThrowAt(file, place(from), "'!' must be followed by '=' (write 'not' for negation)");
        kind = TokenKind::kNotEqual;
        length = 2;
        break;
      case '<':
        // `<>` is a second spelling of `!=`.
        if (next == '=') { kind = TokenKind::kLessEqual; length = 2; }
        else if (next == '>') { kind = TokenKind::kNotEqual; length = 2; }
        else { kind = TokenKind::kLess; }
        break;
      case '>':
        if (next == '=') { kind = TokenKind::kGreaterEqual; length = 2; } else { kind = TokenKind::kGreater; }
        break;
      default:
        ThrowAt(file, place(from), "unexpected character " + Printable(c));
    }
    i += length;
    push(kind, from, i);
  }
  // Inside parentheses the file ends the statement unclosed: the parser says so.
  if (!at_line_start() && depth == 0) push(TokenKind::kEndOfLine, i, i);
  push(TokenKind::kEnd, i, i);
  return tokens;
}

}  // namespace choicefit::modelfile
