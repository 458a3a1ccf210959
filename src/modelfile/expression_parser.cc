/*
 * Turns tokens into an expression tree by recursive descent: Or, And, Not, Comparison, Sum,
 * Product, Unary, Power and Primary each handle one level of precedence and call the next tighter
 * one, and Primary goes back to Or for parentheses and arguments. These methods return the index
 * of a node in one shared array. Operands are added before their operator, so the root comes last.
 * ParseExpression advances the caller's position and stops at the first token it cannot use,
 * leaving the caller to judge that token.
 */
#include "modelfile/expression_parser.h"

#include <algorithm>
#include <string>
#include <vector>

namespace choicefit::modelfile {
namespace {

// Deeper trees are refused, so that the recursive passes over a tree (compiling,
// writing it back, splitting a utility) stay far from the stack's end. Parentheses
// nested 500 deep or a sum of 1,000 terms are far beyond any model.
constexpr int kMaxDepth = 1000;

class Parser {
 public:
  // pos and out stay the caller's objects and change as parsing goes, even when it ends in a
  // throw. out must start empty, because depth_ is indexed by the same numbers as its nodes.
  Parser(std::span<const Token> tokens, std::size_t& pos, std::string_view file, Expression& out)
      : tokens_(tokens), pos_(pos), file_(file), out_(out) {}

  // Groups to the left: `a or b or c` becomes (a or b) or c, each turn taking the tree so far as
  // the left operand. And, Sum and Product loop the same way.
  int Or() {
    int left = And();
    while (IsWord("or")) {
      const SourcePlace at = Take().place;
      left = Add(NodeKind::kOr, at, {left, And()});
    }
    return left;
  }

 private:
  // There is no bounds check here, so the token list must end with kEnd. The parser takes a token
  // only after matching its kind, and so never steps past that end.
  const Token& Peek() const { return tokens_[pos_]; }
  const Token& Take() { return tokens_[pos_++]; }
  bool IsWord(std::string_view w) const { return Peek().kind == TokenKind::kName && Peek().text == w; }
  bool IsKind(TokenKind k) const { return Peek().kind == k; }

  int Add(NodeKind kind, SourcePlace place, std::vector<int> children) {
    int depth = 1;
    // A node is one deeper than its deepest child: `a + b * c` has depth 3 (name 1, product 2, sum
    // 3). Long chains such as a sum grow in a loop that Nesting does not count, so this check is
    // what bounds them.
    for (int c : children) depth = std::max(depth, depth_[static_cast<std::size_t>(c)] + 1);
    if (depth > kMaxDepth) {
      ThrowAt(file_, place, "the expression is nested more than " + std::to_string(kMaxDepth) + " levels deep");
    }
    depth_.push_back(depth);
    Node n;
    n.kind = kind;
    n.place = place;
    n.children = std::move(children);
    out_.nodes.push_back(std::move(n));
    return static_cast<int>(out_.nodes.size()) - 1;
  }

  [[noreturn]] void Unexpected(std::string_view wanted) {
    const Token& t = Peek();
    // The tokens for the end of a line or of the file have empty text, so they are described by
    // kind.
    std::string found = t.kind == TokenKind::kEndOfLine || t.kind == TokenKind::kEnd ? Describe(t.kind)
                                                                                      : "'" + t.text + "'";
    ThrowAt(file_, t.place, "expected " + std::string(wanted) + ", found " + found);
  }

  int And() {
    int left = Not();
    while (IsWord("and")) {
      const SourcePlace at = Take().place;
      left = Add(NodeKind::kAnd, at, {left, Not()});
    }
    return left;
  }

  // Guards the parser's own recursion (parentheses, signs, not, powers) before a
  // node exists to measure it.
  struct Nesting {
    // One pair of parentheses costs two levels, one in Not and one in Unary.
    explicit Nesting(Parser& p) : parser(p) {
      if (++parser.nesting_ > kMaxDepth) {
        ThrowAt(parser.file_, parser.Peek().place,
                "the expression is nested more than " + std::to_string(kMaxDepth) + " levels deep");
      }
    }
    ~Nesting() { --parser.nesting_; }
    Parser& parser;
  };

  int Not() {
    const Nesting guard(*this);
    if (IsWord("not")) {
      const SourcePlace at = Take().place;
      // The operand is a whole comparison or another not: `not a == b` means not (a == b).
      return Add(NodeKind::kNot, at, {Not()});
    }
    return Comparison();
  }

  // Leaves kind unset when it returns false, so a caller may read it only after true.
  static bool ComparisonKind(TokenKind k, NodeKind& kind) {
    switch (k) {
      case TokenKind::kEqual: kind = NodeKind::kEqual; return true;
      case TokenKind::kNotEqual: kind = NodeKind::kNotEqual; return true;
      case TokenKind::kLess: kind = NodeKind::kLess; return true;
      case TokenKind::kLessEqual: kind = NodeKind::kLessEqual; return true;
      case TokenKind::kGreater: kind = NodeKind::kGreater; return true;
      case TokenKind::kGreaterEqual: kind = NodeKind::kGreaterEqual; return true;
      default: return false;
    }
  }

  int Comparison() {
    const int left = Sum();
    NodeKind kind;
    if (!ComparisonKind(Peek().kind, kind)) return left;
    const SourcePlace at = Take().place;
    const int node = Add(kind, at, {left, Sum()});
    NodeKind again;
    // Only a bare second operator is refused. In `(a < b) == c` the first comparison arrives
    // through Primary as a single operand.
    if (ComparisonKind(Peek().kind, again)) {
      ThrowAt(file_, Peek().place, "comparisons do not chain: write 'a < b and b < c'");
    }
    return node;
  }

  int Sum() {
    int left = Product();
    while (IsKind(TokenKind::kPlus) || IsKind(TokenKind::kMinus)) {
      const NodeKind kind = IsKind(TokenKind::kPlus) ? NodeKind::kAdd : NodeKind::kSubtract;
      const SourcePlace at = Take().place;
      left = Add(kind, at, {left, Product()});
    }
    return left;
  }

  int Product() {
    int left = Unary();
    while (IsKind(TokenKind::kTimes) || IsKind(TokenKind::kDivide)) {
      const NodeKind kind = IsKind(TokenKind::kTimes) ? NodeKind::kMultiply : NodeKind::kDivide;
      const SourcePlace at = Take().place;
      left = Add(kind, at, {left, Unary()});
    }
    return left;
  }

  // -x^2 is -(x^2), as in mathematics.
  int Unary() {
    const Nesting guard(*this);
    if (IsKind(TokenKind::kMinus)) {
      const SourcePlace at = Take().place;
      return Add(NodeKind::kNegate, at, {Unary()});
    }
    if (IsKind(TokenKind::kPlus)) {
      // A leading plus leaves no node: `+x` gives the same tree as `x`.
      Take();
      return Unary();
    }
    return Power();
  }

  int Power() {
    const int base = Primary();
    if (!IsKind(TokenKind::kPower)) return base;
    const SourcePlace at = Take().place;
    // Going back to Unary for the exponent groups to the right and admits a sign: 2^3^2 is 2^(3^2)
    // = 512, and 2^-1 needs no parentheses.
    return Add(NodeKind::kPower, at, {base, Unary()});
  }

  int Primary() {
    const Token& t = Peek();
    if (t.kind == TokenKind::kNumber) {
      Take();
      const int node = Add(NodeKind::kNumber, t.place, {});
      out_.nodes[static_cast<std::size_t>(node)].number = t.number;
      return node;
    }
    if (t.kind == TokenKind::kOpen) {
      Take();
      const int inner = Or();
      if (!IsKind(TokenKind::kClose)) Unexpected("')'");
      Take();
      return inner;
    }
    if (t.kind == TokenKind::kName) {
      // The lexer delivers these words as ordinary names, so they are kept from standing as a
      // value or a function here.
      if (t.text == "and" || t.text == "or" || t.text == "not") Unexpected("a value");
      Take();
      // Any other name may be called, with any number of arguments. `f()` gives a call without
      // children.
      if (IsKind(TokenKind::kOpen)) {
        Take();
        std::vector<int> args;
        if (!IsKind(TokenKind::kClose)) {
          args.push_back(Or());
          while (IsKind(TokenKind::kComma)) {
            Take();
            args.push_back(Or());
          }
        }
        if (!IsKind(TokenKind::kClose)) Unexpected("',' or ')'");
        Take();
        const int node = Add(NodeKind::kCall, t.place, std::move(args));
        out_.nodes[static_cast<std::size_t>(node)].name = t.text;
        return node;
      }
      const int node = Add(NodeKind::kName, t.place, {});
      out_.nodes[static_cast<std::size_t>(node)].name = t.text;
      return node;
    }
    Unexpected("a value");
  }

  std::span<const Token> tokens_;
  std::size_t& pos_;
  std::string_view file_;
  Expression& out_;
  std::vector<int> depth_;  // per node: the depth of its subtree
  int nesting_ = 0;
};

// The source text from the first token's place to the end of the last token.
std::string SourceText(std::string_view source, const Token& first, const Token& last) {
  // Turns a line and column, both counted from 1, into an offset: skip line - 1 line breaks, then
  // add column - 1.
  auto offset = [&](SourcePlace p) {
    std::size_t at = 0;
    for (int line = 1; line < p.line && at < source.size(); ++at) {
      if (source[at] == '\n') ++line;
    }
    return at + static_cast<std::size_t>(p.column - 1);
  };
  const std::size_t from = offset(first.place);
  const std::size_t to = offset(last.place) + last.text.size();
  // Places that do not fit the source give the first token's text instead of a cut out of range.
  if (from >= source.size() || to > source.size() || to < from) return first.text;
  std::string text;
  bool blank = false;
  for (char c : source.substr(from, to - from)) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (space) {
      // A run of blanks or line breaks is only remembered, and written as one space before the
      // next visible character, so the text has none at either end.
      blank = true;
      continue;
    }
    if (blank && !text.empty()) text += ' ';
    blank = false;
    text += c;
  }
  return text;
}

}  // namespace

Expression ParseExpression(std::span<const Token> tokens, std::size_t& pos, std::string_view file,
                           std::string_view source) {
  Expression out;
  const std::size_t first = pos;
  Parser parser(tokens, pos, file, out);
  out.root = parser.Or();
  // pos is now on the first unused token, so the expression's last token is the one before it.
  if (pos > first) out.text = SourceText(source, tokens[first], tokens[pos - 1]);
  return out;
}

}  // namespace choicefit::modelfile
