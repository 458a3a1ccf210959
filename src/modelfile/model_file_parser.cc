/*
 * Turns a model file's text into a ModelFile in two passes. The whole text is tokenized first;
 * then the statements are read one at a time with a single forward position over the tokens, each
 * reader leaving that position at the start of the next line. Statements may come in any order, so
 * a reader checks its own form and repeats of itself, while names that point to other statements
 * wait for Check, which runs at the end of the tokens. Check also splits the utilities into terms,
 * since that needs the full set of parameters. The first fault throws, so no half-read model is
 * returned.
 */
#include "modelfile/model_file_parser.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "modelfile/expression_parser.h"
#include "modelfile/lexer.h"
#include "modelfile/name_suggestions.h"

namespace choicefit::modelfile {
namespace {

// Serves the suggestions for a mistyped statement and also ends a parameters block, so a new
// statement belongs here as well as in Statement().
const std::vector<std::string> kStatements = {"data",   "choice", "exclude", "weight", "panel",
                                               "parameters", "available", "utility", "nest",
                                               "random", "draws",  "set"};

std::string Line(SourcePlace p) { return "line " + std::to_string(p.line); }

// Holds one parse: a position over the tokens and the model being filled. The token vector keeps
// its contents after construction, which is why readers may hold references to tokens while they
// move on.
class FileParser {
 public:
  // The whole text is tokenized here, so a character that starts no token is reported before a
  // fault in any statement, even an earlier one.
  FileParser(std::string_view text, std::string_view file)
      : source_(text), file_(file), tokens_(Tokenize(text, file)) {
    out_.file = std::string(file);
  }

  // Each turn takes at least one token or throws, so the loop ends. The result is moved out of the
  // parser, which makes Parse good for one call.
  ModelFile Parse() {
    while (Peek().kind != TokenKind::kEnd) Statement();
    Check();
    return std::move(out_);
  }

 private:
  // Clamped to the last token, kEnd, so looking ahead from the final token gives kEnd again
  // instead of reading past the vector.
  const Token& Peek(std::size_t ahead = 0) const {
    return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
  }
  // Moves on without a bounds check: callers look at the kind first and do not take kEnd.
  const Token& Take() { return tokens_[pos_++]; }

  [[noreturn]] void Fail(SourcePlace at, const std::string& detail) { ThrowAt(file_, at, detail); }

  [[noreturn]] void Unexpected(const std::string& wanted) {
    const Token& t = Peek();
    // The end tokens are described in words, others quoted as written: "found the end of the line"
    // against "found '='".
    const std::string found = t.kind == TokenKind::kEndOfLine || t.kind == TokenKind::kEnd
                                  ? Describe(t.kind)
                                  : "'" + t.text + "'";
    Fail(t.place, "expected " + wanted + ", found " + found);
  }

  const Token& Expect(TokenKind kind, const std::string& wanted) {
    if (Peek().kind != kind) Unexpected(wanted);
    return Take();
  }
  const Token& ExpectName(const std::string& wanted) { return Expect(TokenKind::kName, wanted); }
  // The last line may lack a line break. kEnd is accepted but left in place, because the loop in
  // Parse stops on it.
  void EndOfLine() {
    if (Peek().kind == TokenKind::kEnd) return;
    Expect(TokenKind::kEndOfLine, "the end of the line");
  }

  // An empty right-hand side is caught here, so the message says that an expression was expected.
  // The callers check for the end of the line themselves, which refuses anything left over after
  // the expression.
  Expression ParseValue() {
    if (Peek().kind == TokenKind::kEndOfLine || Peek().kind == TokenKind::kEnd) Unexpected("an expression");
    return ParseExpression(tokens_, pos_, file_, source_);
  }

  // The sign is a token of its own: -1.5 arrives as kMinus and 1.5. One sign at most is taken, so
  // "- -1" fails at the second one.
  double SignedNumber(const std::string& what) {
    bool negative = false;
    if (Peek().kind == TokenKind::kMinus || Peek().kind == TokenKind::kPlus) negative = Take().kind == TokenKind::kMinus;
    const double v = Expect(TokenKind::kNumber, what).number;
    return negative ? -v : v;
  }

  void Statement() {
    const Token& first = Peek();
    if (first.kind != TokenKind::kName) Unexpected("a statement");
    const std::string& word = first.text;
    // A statement word followed by '=' is an ordinary name: "weight = income * 2" defines a
    // derived variable called weight, while "weight income * 2" sets the observation weight.
    const bool assigns = Peek(1).kind == TokenKind::kAssign;
    if (word == "data" && !assigns) return Data();
    if (word == "choice" && !assigns) return Choice();
    if ((word == "exclude" || word == "weight" || word == "panel") && !assigns) return RowExpression();
    if (word == "parameters" && !assigns) return Parameters();
    if ((word == "available" || word == "utility") && !assigns) return AlternativeExpression();
    if (word == "nest" && !assigns) return NestStatement();
    if (word == "random" && !assigns) return Random();
    if (word == "draws" && !assigns) return DrawsStatement();
    if (word == "set" && !assigns) return Set();
    if (assigns) return Derived();
    Fail(first.place, "'" + word + "' is not a statement" + DidYouMean(word, kStatements) +
                          "; a derived variable is written NAME = EXPRESSION");
  }

  void Data() {
    const Token& word = Take();
    if (!out_.data.empty()) Fail(word.place, "a second 'data' statement (the first is on " + Line(out_.data_place) + ")");
    const Token& path = Expect(TokenKind::kText, "the data file's name");
    out_.data = path.text;
    out_.data_place = path.place;
    EndOfLine();
  }

  void Choice() {
    const Token& word = Take();
    if (!out_.choice_column.empty()) Fail(word.place, "a second 'choice' statement (the first is on " + Line(out_.choice_place) + ")");
    const Token& column = ExpectName("the choice column's name");
    out_.choice_column = column.text;
    out_.choice_place = column.place;
    Expect(TokenKind::kColon, "':' after the choice column");
    while (true) {
      ChoiceCode code;
      code.place = Peek().place;
      code.code = SignedNumber("an alternative's code in the choice column");
      code.alternative = ExpectName("the name of the alternative with code " + std::to_string(code.code)).text;
      // Each new pair is compared with those before it, so neither a name nor a code can stand for
      // two alternatives. Codes are compared as numbers: 1 and 1.0 clash.
      for (const ChoiceCode& other : out_.alternatives) {
        if (other.alternative == code.alternative) Fail(code.place, "the alternative '" + code.alternative + "' is named twice");
        if (other.code == code.code) Fail(code.place, "the code of '" + code.alternative + "' is that of '" + other.alternative + "'");
      }
      out_.alternatives.push_back(code);
      if (Peek().kind != TokenKind::kComma) break;
      Take();
    }
    EndOfLine();
    if (out_.alternatives.size() < 2) Fail(word.place, "a choice needs two alternatives or more");
  }

  void RowExpression() {
    const Token& word = Take();
    // A reference to the optional that the word selects, so the three statements share one reader.
    // A filled optional means that the statement was seen before.
    std::optional<Expression>& target = word.text == "exclude" ? out_.exclude : word.text == "weight" ? out_.weight : out_.panel;
    if (target) Fail(word.place, "a second '" + word.text + "' statement (combine the conditions with 'or')");
    target = ParseValue();
    EndOfLine();
  }

  // The statement words must be tested as well as the number that follows: "draws 500" has the
  // same shape as a parameter line and would otherwise be read as a parameter. A derived variable
  // ends the block because '=' follows its name.
  void Parameters() {
    Take();
    EndOfLine();
    // Lines of the form NAME NUMBER ...; the first other line ends the block.
    while (Peek().kind == TokenKind::kName &&
           std::find(kStatements.begin(), kStatements.end(), Peek().text) == kStatements.end() &&
           (Peek(1).kind == TokenKind::kNumber || Peek(1).kind == TokenKind::kMinus || Peek(1).kind == TokenKind::kPlus)) {
      ParameterDeclaration p;
      const Token& name = Take();
      p.name = name.text;
      p.place = name.place;
      p.start = SignedNumber("the starting value of '" + p.name + "'");
      // Options come in any order until a token that is not a name; EndOfLine then refuses
      // whatever else is left on the line.
      while (Peek().kind == TokenKind::kName) {
        const Token& option = Take();
        if (option.text == "fixed") {
          p.fixed = true;
        } else if (option.text == "lower") {
          p.lower = SignedNumber("the lower bound of '" + p.name + "'");
        } else if (option.text == "upper") {
          p.upper = SignedNumber("the upper bound of '" + p.name + "'");
        } else {
          Fail(option.place, "'" + option.text + "' after a parameter's start: expected fixed, lower or upper" +
                                 DidYouMean(option.text, std::vector<std::string>{"fixed", "lower", "upper"}));
        }
      }
      EndOfLine();
      // Bounds are inclusive: with lower 0 and upper 1, a start of 1 passes and 1.5 fails. Equal
      // bounds pass too, provided the start has that same value.
      if (p.lower && p.upper && *p.lower > *p.upper) Fail(p.place, "the lower bound of '" + p.name + "' is above its upper bound");
      if ((p.lower && p.start < *p.lower) || (p.upper && p.start > *p.upper)) {
        Fail(p.place, "the starting value of '" + p.name + "' lies outside its bounds");
      }
      // Compares with the declarations of every earlier block too, since a file may hold several
      // parameters blocks.
      for (const ParameterDeclaration& q : out_.parameters) {
        if (q.name == p.name) Fail(p.place, "the parameter '" + p.name + "' is declared twice (first on " + Line(q.place) + ")");
      }
      out_.parameters.push_back(p);
    }
  }

  // The whole line is read before the test for a repeat, so a fault in the expression is reported
  // first. Whether the alternative exists is left to Check, as the choice statement may stand
  // further down.
  void AlternativeExpression() {
    const Token& word = Take();
    const Token& alt = ExpectName("the name of an alternative");
    Expect(TokenKind::kAssign, "'=' after the alternative's name");
    Expression value = ParseValue();
    EndOfLine();
    if (word.text == "available") {
      for (const Availability& a : out_.availabilities) {
        if (a.alternative == alt.text) Fail(alt.place, "a second availability of '" + alt.text + "' (the first is on " + Line(a.place) + ")");
      }
      Availability a;
      a.place = alt.place;
      a.alternative = alt.text;
      a.value = std::move(value);
      out_.availabilities.push_back(std::move(a));
    } else {
      for (const Utility& u : out_.utilities) {
        if (u.alternative == alt.text) Fail(alt.place, "a second utility of '" + alt.text + "' (the first is on " + Line(u.place) + ")");
      }
      Utility u;
      u.place = alt.place;
      u.alternative = alt.text;
      // The terms stay empty until Check fills them: splitting must know which names are
      // parameters, and those may be declared below.
      u.written = std::move(value);
      out_.utilities.push_back(std::move(u));
    }
  }

  // Neither the coefficient nor the alternatives are looked up here; Check does so once all
  // declarations are read.
  void NestStatement() {
    Take();
    Nest n;
    const Token& name = ExpectName("the nest's name");
    n.name = name.text;
    n.place = name.place;
    n.coefficient = ExpectName("the nest's coefficient (a parameter)").text;
    Expect(TokenKind::kAssign, "'=' before the nest's alternatives");
    while (true) {
      n.alternatives.push_back(ExpectName("an alternative of the nest").text);
      if (Peek().kind != TokenKind::kComma) break;
      Take();
    }
    EndOfLine();
    for (const Nest& other : out_.nests) {
      if (other.name == n.name) Fail(n.place, "a second nest named '" + n.name + "'");
    }
    out_.nests.push_back(std::move(n));
  }

  void Random() {
    Take();
    RandomCoefficient r;
    const Token& b = ExpectName("the random coefficient (a parameter)");
    r.coefficient = b.text;
    r.place = b.place;
    const Token& d = ExpectName("its distribution (normal, lognormal, negative_lognormal, uniform or triangular)");
    static const std::vector<std::string> kNames = {"normal", "lognormal", "negative_lognormal", "uniform", "triangular"};
    const auto it = std::find(kNames.begin(), kNames.end(), d.text);
    if (it == kNames.end()) {
      Fail(d.place, "'" + d.text + "' is not a distribution (normal, lognormal, negative_lognormal, uniform or triangular)" +
                        DidYouMean(d.text, kNames));
    }
    // The position in kNames becomes the enum value, so kNames must keep the order of
    // RandomDistribution: "uniform" is at index 3, which is kUniform.
    r.distribution = static_cast<RandomDistribution>(it - kNames.begin());
    r.spread = ExpectName("the spread (a parameter)").text;
    EndOfLine();
    for (const RandomCoefficient& other : out_.random) {
      if (other.coefficient == r.coefficient) Fail(r.place, "'" + r.coefficient + "' is made random twice");
    }
    out_.random.push_back(r);
  }

  void DrawsStatement() {
    const Token& word = Take();
    if (out_.draws) Fail(word.place, "a second 'draws' statement");
    Draws d;
    d.place = word.place;
    const Token& count = Expect(TokenKind::kNumber, "the number of draws per person");
    // Tested before the cast to int, which is undefined for a double out of range. The value
    // counts, not the spelling: 1e3 passes as 1000, while 2.5 fails.
    if (!(count.number >= 1 && count.number <= 100000) || count.number != std::floor(count.number)) {
      Fail(count.place, "the number of draws must be a whole number from 1 to 100000, found " + count.text);
    }
    d.count = static_cast<int>(count.number);
    // The kind is optional and kHalton stands when it is left out. The word seed is let through to
    // the next test, so "draws 500 seed 42" works.
    if (Peek().kind == TokenKind::kName && Peek().text != "seed") {
      const Token& kind = Take();
      static const std::vector<std::string> kKinds = {"halton", "mlhs", "random"};
      const auto it = std::find(kKinds.begin(), kKinds.end(), kind.text);
      if (it == kKinds.end()) Fail(kind.place, "'" + kind.text + "' is not a kind of draws (halton, mlhs or random)" + DidYouMean(kind.text, kKinds));
      // kKinds must keep the order of DrawKind: "mlhs" is at index 1, kModifiedLatinHypercube.
      d.kind = static_cast<DrawKind>(it - kKinds.begin());
    }
    if (Peek().kind == TokenKind::kName && Peek().text == "seed") {
      Take();
      const Token& seed = Expect(TokenKind::kNumber, "the seed");
      // Digits only, below 2^63.
      const bool digits = seed.text.find_first_not_of("0123456789") == std::string::npos;
      // The text is judged, not the token's double, which cannot hold every whole number above
      // 2^53. Two strings of 19 digits compare in the same order as their numbers, so
      // 9223372036854775808 is refused and stoll cannot overflow.
      if (!digits || seed.text.size() > 19 || (seed.text.size() == 19 && seed.text > "9223372036854775807")) {
        Fail(seed.place, "the seed must be a whole number from 0 to 9223372036854775807, found " + seed.text);
      }
      d.seed = std::stoll(seed.text);
    }
    EndOfLine();
    out_.draws = d;
  }

  void Set() {
    Take();
    Setting s;
    const Token& name = ExpectName("the setting's name");
    s.name = name.text;
    s.place = name.place;
    s.value = SignedNumber("the value of '" + s.name + "'");
    EndOfLine();
    // Names are compared as written, so two spellings that differ in case alone count as different
    // settings here.
    for (const Setting& other : out_.settings) {
      if (other.name == s.name) Fail(s.place, "'" + s.name + "' is set twice (first on " + Line(other.place) + ")");
    }
    out_.settings.push_back(s);
  }

  // Statement has already seen the name and the '=', so both are taken without a test.
  void Derived() {
    const Token& name = Take();
    Take();  // '='
    DerivedVariable d;
    d.name = name.text;
    d.place = name.place;
    d.value = ParseValue();
    EndOfLine();
    for (const DerivedVariable& other : out_.derived) {
      if (other.name == d.name) Fail(d.place, "'" + d.name + "' is defined twice (first on " + Line(other.place) + ")");
    }
    out_.derived.push_back(std::move(d));
  }

  // What needs no data.
  void Check() {
    // Line and column 0 stand for a fault that has no place in the file: something is absent
    // altogether.
    if (out_.data.empty()) Fail({0, 0}, "no 'data' statement: name the data file with  data FILE");
    if (out_.choice_column.empty()) Fail({0, 0}, "no 'choice' statement: write  choice COLUMN: 1 NAME, 2 NAME, ...");
    std::vector<std::string> alternatives;
    for (const ChoiceCode& c : out_.alternatives) alternatives.push_back(c.alternative);
    auto known_alternative = [&](const std::string& name, SourcePlace at) {
      if (std::find(alternatives.begin(), alternatives.end(), name) == alternatives.end()) {
        Fail(at, "'" + name + "' is not an alternative of the choice statement" + DidYouMean(name, alternatives));
      }
    };
    std::set<std::string> parameters;
    for (const ParameterDeclaration& p : out_.parameters) parameters.insert(p.name);
    // Expressions refer to both by bare name, so a name shared by the two would be ambiguous.
    for (const DerivedVariable& d : out_.derived) {
      if (parameters.count(d.name)) Fail(d.place, "'" + d.name + "' is both a derived variable and a parameter");
    }
    for (const Availability& a : out_.availabilities) known_alternative(a.alternative, a.place);
    // Gathers each parameter that a utility, nest or random coefficient names; the last loop
    // compares it with the declarations.
    std::set<std::string> used;
    auto is_parameter = [&](std::string_view name) { return parameters.count(std::string(name)) > 0; };
    for (Utility& u : out_.utilities) {
      known_alternative(u.alternative, u.place);
      // The set of parameters must be complete by now, for the split tells parameters from data by
      // it. A name missing from it is treated as data.
      u.terms = SplitUtility(u.written, file_, is_parameter);
      for (const UtilityTerm& t : u.terms) {
        used.insert(t.parameter);
        // A boxcox term uses two parameters, its multiplier and its lambda; both count as used.
        if (!t.lambda.empty()) used.insert(t.lambda);
      }
    }
    for (const ChoiceCode& c : out_.alternatives) {
      const bool has = std::any_of(out_.utilities.begin(), out_.utilities.end(),
                                   [&](const Utility& u) { return u.alternative == c.alternative; });
      if (!has) Fail(c.place, "the alternative '" + c.alternative + "' has no utility (write  utility " + c.alternative + " = ...)");
    }
    std::vector<std::string> declared(parameters.begin(), parameters.end());
    // Also marks the name as used. The role may end with a comma because the name follows it: "the
    // spread of 'B_TIME', 'S_TIME' is not a declared parameter".
    auto known_parameter = [&](const std::string& name, SourcePlace at, const std::string& role) {
      if (!parameters.count(name)) Fail(at, role + " '" + name + "' is not a declared parameter" + DidYouMean(name, declared));
      used.insert(name);
    };
    // Maps each alternative to its nest, so that none is in two. An alternative listed twice in
    // one nest fails as well; one that is in no nest is accepted.
    std::map<std::string, std::string> nest_of;
    for (const Nest& n : out_.nests) {
      known_parameter(n.coefficient, n.place, "the coefficient of nest '" + n.name + "',");
      for (const std::string& a : n.alternatives) {
        known_alternative(a, n.place);
        const auto [it, inserted] = nest_of.emplace(a, n.name);
        if (!inserted) Fail(n.place, "the alternative '" + a + "' is in the nests '" + it->second + "' and '" + n.name + "'");
      }
    }
    for (const RandomCoefficient& r : out_.random) {
      known_parameter(r.coefficient, r.place, "the random coefficient");
      known_parameter(r.spread, r.place, "the spread of '" + r.coefficient + "',");
    }
    // The reverse is allowed: a draws statement without random coefficients passes.
    if (!out_.random.empty() && !out_.draws) Fail(out_.random.front().place, "random coefficients need a 'draws' statement (for example  draws 500 halton)");
    // Fixed parameters are held to this too. A parameter that appears just in an availability or a
    // derived variable still counts as unused, since those expressions are not searched.
    for (const ParameterDeclaration& p : out_.parameters) {
      if (!used.count(p.name)) Fail(p.place, "the parameter '" + p.name + "' enters no utility, nest or random coefficient");
    }
  }

  // Both views point into the caller's strings, which must outlive the parser. ParseModelFile
  // meets this by using a temporary parser, and the returned model holds its own copy of the file
  // name.
  std::string_view source_;
  std::string_view file_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  ModelFile out_;
};

}  // namespace

ModelFile ParseModelFile(std::string_view text, std::string_view file) { return FileParser(text, file).Parse(); }

}  // namespace choicefit::modelfile
