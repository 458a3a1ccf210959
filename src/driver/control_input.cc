#include "driver/control_input.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace choicefit {
namespace {

constexpr std::size_t kFileNameLength = 80;
constexpr std::size_t kNameLength = 10;
constexpr long kMaxRepeat = 1000000;

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Splits the group into tokens across lines: names, '=', ',', '/', quoted texts,
// values. Each token remembers its line for error messages.
struct Token {
  enum class Kind { kWord, kEquals, kComma, kSlash, kQuoted, kOpen, kClose, kEnd };
  Kind kind = Kind::kEnd;
  std::string text;
  long line = 0;
};

class GroupScanner {
 public:
  explicit GroupScanner(LineReader& input) : input_(input) {}

  // Finds the group start (&MODEL or $MODEL), skipping blank lines. Old inputs
  // close either start with '/' or with $END/&END, so both ends are accepted.
  void Start() {
    while (true) {
      if (!input_.ReadLine(line_)) {
        input_.Fail("input ended before the MODEL group (expected &MODEL ... /)");
      }
      pos_ = 0;
      SkipBlanks();
      if (pos_ >= line_.size()) continue;
      const char mark = line_[pos_];
      std::size_t end = pos_ + 1;
      while (end < line_.size() && std::isalnum(static_cast<unsigned char>(line_[end]))) ++end;
      const std::string name = Upper(std::string_view(line_).substr(pos_ + 1, end - pos_ - 1));
      if ((mark != '&' && mark != '$') || name != "MODEL") {
        input_.Fail("expected the MODEL group (&MODEL ... / or $MODEL ... $END), found '" +
                    std::string(line_.substr(pos_, 20)) + "'");
      }
      dollar_ = mark == '$';
      pos_ = end;
      return;
    }
  }

  long line() const { return input_.line_number(); }

  void PushBack(Token token) { pushed_[pushed_count_++] = std::move(token); }

  Token Next() {
    if (pushed_count_ > 0) return std::move(pushed_[--pushed_count_]);
    while (true) {
      SkipBlanks();
      if (pos_ < line_.size() && line_[pos_] == '!') pos_ = line_.size();
      if (pos_ < line_.size()) break;
      if (!input_.ReadLine(line_)) {
        input_.Fail(dollar_ ? "input ended inside the MODEL group (missing $END or the closing /)"
                            : "input ended inside the MODEL group (missing the closing /)");
      }
      pos_ = 0;
    }
    Token token;
    token.line = input_.line_number();
    const char c = line_[pos_];
    switch (c) {
      case '=': ++pos_; token.kind = Token::Kind::kEquals; return token;
      case ',': ++pos_; token.kind = Token::Kind::kComma; return token;
      case '/': ++pos_; token.kind = Token::Kind::kSlash; return token;
      case '(': ++pos_; token.kind = Token::Kind::kOpen; return token;
      case ')': ++pos_; token.kind = Token::Kind::kClose; return token;
      case '\'':
      case '"': {
        ++pos_;
        token.kind = Token::Kind::kQuoted;
        while (true) {
          if (pos_ >= line_.size()) input_.Fail("a quoted name is not closed on its line");
          if (line_[pos_] == c) {
            if (pos_ + 1 < line_.size() && line_[pos_ + 1] == c) {  // doubled quote stands for itself
              token.text += c;
              pos_ += 2;
              continue;
            }
            ++pos_;
            return token;
          }
          token.text += line_[pos_++];
        }
      }
      default: break;
    }
    if (c == '$' || c == '&') {
      std::size_t end = pos_ + 1;
      while (end < line_.size() && std::isalnum(static_cast<unsigned char>(line_[end]))) ++end;
      const std::string word = Upper(std::string_view(line_).substr(pos_ + 1, end - pos_ - 1));
      if (word == "END") {
        pos_ = end;
        token.kind = Token::Kind::kEnd;
        return token;
      }
      input_.Fail("unexpected '" + std::string(line_.substr(pos_, end - pos_)) + "' in the MODEL group");
    }
    token.kind = Token::Kind::kWord;
    std::size_t end = pos_;
    while (end < line_.size()) {
      const char d = line_[end];
      if (d == ' ' || d == '\t' || d == ',' || d == '=' || d == '/' || d == '!' || d == '(' || d == ')' ||
          d == '\'' || d == '"' || d == '$' || d == '&') {
        break;
      }
      ++end;
    }
    token.text = line_.substr(pos_, end - pos_);
    pos_ = end;
    return token;
  }

  [[noreturn]] void Fail(long line, std::string_view detail) const {
    ErrorPlace place = input_.Place();
    place.line = line;
    throw IoError(place, detail);
  }

 private:
  void SkipBlanks() {
    while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
  }

  LineReader& input_;
  std::string line_;
  std::size_t pos_ = 0;
  bool dollar_ = false;
  std::array<Token, 2> pushed_;  // at most a value and the token after it
  int pushed_count_ = 0;
};

enum class KeyType { kInteger, kReal, kName, kIntegerArray };

struct KeySpec {
  std::string_view name;
  KeyType type;
};

constexpr std::array<KeySpec, 26> kKeys = {{
    {"NOPT", KeyType::kInteger},  {"NLIST", KeyType::kInteger}, {"NSTEP", KeyType::kInteger},
    {"EPSI", KeyType::kReal},     {"WGHT", KeyType::kReal},     {"NVAX", KeyType::kInteger},
    {"NWT", KeyType::kInteger},   {"NALT", KeyType::kInteger},  {"NDV", KeyType::kInteger},
    {"NSV", KeyType::kIntegerArray}, {"NGV", KeyType::kInteger}, {"INIT", KeyType::kInteger},
    {"NCON", KeyType::kInteger},  {"NLAM", KeyType::kInteger},  {"NFL", KeyType::kInteger},
    {"NPRINT", KeyType::kInteger}, {"NELAST", KeyType::kInteger}, {"NMRS", KeyType::kInteger},
    {"NRES", KeyType::kInteger},  {"NCOR", KeyType::kInteger},  {"NSCALE", KeyType::kInteger},
    {"NREAD", KeyType::kInteger}, {"NPRED", KeyType::kInteger}, {"NAMEVT", KeyType::kName},
    {"NUMVT", KeyType::kInteger}, {"NAMEDEP", KeyType::kName},
}};

int* IntegerField(RunSettings& s, std::string_view key) {
  if (key == "NOPT") return &s.nopt;
  if (key == "NLIST") return &s.nlist;
  if (key == "NSTEP") return &s.nstep;
  if (key == "NVAX") return &s.nvax;
  if (key == "NWT") return &s.nwt;
  if (key == "NALT") return &s.nalt;
  if (key == "NDV") return &s.ndv;
  if (key == "NGV") return &s.ngv;
  if (key == "INIT") return &s.init;
  if (key == "NCON") return &s.ncon;
  if (key == "NLAM") return &s.nlam;
  if (key == "NFL") return &s.nfl;
  if (key == "NPRINT") return &s.nprint;
  if (key == "NELAST") return &s.nelast;
  if (key == "NMRS") return &s.nmrs;
  if (key == "NRES") return &s.nres;
  if (key == "NCOR") return &s.ncor;
  if (key == "NSCALE") return &s.nscale;
  if (key == "NREAD") return &s.nread;
  if (key == "NPRED") return &s.npred;
  if (key == "NUMVT") return &s.numvt;
  return nullptr;
}

double* RealField(RunSettings& s, std::string_view key) {
  if (key == "EPSI") return &s.epsi;
  if (key == "WGHT") return &s.wght;
  return nullptr;
}

std::string* NameField(RunSettings& s, std::string_view key) {
  if (key == "NAMEVT") return &s.namevt;
  if (key == "NAMEDEP") return &s.namedep;
  return nullptr;
}

std::optional<long long> ParseInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Reals in every usual form: 0.1, .1, 5., 1e-9, 1.0E-9, 1.0D-9, 7.
std::optional<double> ParseReal(std::string_view text) {
  std::string normal;
  normal.reserve(text.size());
  bool digits = false;
  for (char c : text) {
    if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') c = 'e';
    if (std::isdigit(static_cast<unsigned char>(c))) digits = true;
    normal += c;
  }
  if (!digits) return std::nullopt;
  std::string_view view = normal;
  if (!view.empty() && view.front() == '+') view.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (ec != std::errc() || end != view.data() + view.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// "r*v" -> (r, v); a plain value -> (1, value).
std::pair<long, std::string> SplitRepeat(const GroupScanner& scanner, const Token& token, std::string_view key) {
  const std::size_t star = token.text.find('*');
  if (star == std::string::npos) return {1, token.text};
  const auto count = ParseInteger(std::string_view(token.text).substr(0, star));
  if (!count || *count < 1 || *count > kMaxRepeat) {
    scanner.Fail(token.line, std::string(key) + ": the repeat count in '" + token.text +
                                 "' must be a whole number from 1 to " + std::to_string(kMaxRepeat));
  }
  return {static_cast<long>(*count), token.text.substr(star + 1)};
}

}  // namespace

std::string ReadStartingValuesFileName(LineReader& input) {
  std::string line;
  input.RequireLine(line, "the starting-values file name (first line)");
  std::string name = line.substr(0, std::min(line.size(), kFileNameLength));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  if (name.empty()) input.Fail("the first line must name the starting-values file; it is blank");
  return name;
}

RunSettings ReadModelGroup(LineReader& input) {
  RunSettings settings;
  GroupScanner scanner(input);
  scanner.Start();
  while (true) {
    Token token = scanner.Next();
    if (token.kind == Token::Kind::kComma) continue;
    // Either start may end with either mark: '/' or $END/&END.
    if (token.kind == Token::Kind::kSlash || token.kind == Token::Kind::kEnd) break;
    if (token.kind != Token::Kind::kWord) {
      scanner.Fail(token.line, "expected a key of the MODEL group, found '" + token.text + "'");
    }
    const std::string key = Upper(token.text);
    const KeySpec* spec = nullptr;
    for (const KeySpec& k : kKeys) {
      if (k.name == key) spec = &k;
    }
    if (spec == nullptr) {
      scanner.Fail(token.line, "'" + token.text +
                                   "' is not a key of the MODEL group (keys: NOPT NLIST NSTEP EPSI WGHT NVAX NWT "
                                   "NALT NDV NSV NGV INIT NCON NLAM NFL NPRINT NELAST NMRS NRES NCOR NSCALE NREAD "
                                   "NPRED NAMEVT NUMVT NAMEDEP)");
    }
    const long key_line = token.line;
    int first_element = 0;  // NSV(k)= starts filling at element k
    token = scanner.Next();
    if (token.kind == Token::Kind::kOpen) {
      if (spec->type != KeyType::kIntegerArray) scanner.Fail(token.line, key + " takes no subscript");
      const Token index = scanner.Next();
      const auto k = ParseInteger(index.text);
      if (index.kind != Token::Kind::kWord || !k || *k < 1 || *k > kSettingsNsvCount) {
        scanner.Fail(index.line, "NSV subscript must be 1 to 10, found '" + index.text + "'");
      }
      first_element = static_cast<int>(*k) - 1;
      if (scanner.Next().kind != Token::Kind::kClose) scanner.Fail(index.line, "NSV(k): missing ')'");
      token = scanner.Next();
    }
    if (token.kind != Token::Kind::kEquals) scanner.Fail(token.line, "expected '=' after " + key);

    int stored = 0;
    while (true) {
      token = scanner.Next();
      if (token.kind == Token::Kind::kComma) continue;
      if (token.kind != Token::Kind::kWord && token.kind != Token::Kind::kQuoted) {
        scanner.PushBack(token);
        break;
      }
      if (token.kind == Token::Kind::kWord) {
        // A word followed by '=' or '(' is the next key, not a value.
        Token after = scanner.Next();
        const bool next_key = after.kind == Token::Kind::kEquals || after.kind == Token::Kind::kOpen;
        scanner.PushBack(after);
        if (next_key) {
          scanner.PushBack(token);
          break;
        }
      }
      const auto [count, value_text] = SplitRepeat(scanner, token, key);
      switch (spec->type) {
        case KeyType::kInteger:
        case KeyType::kIntegerArray: {
          const auto value = ParseInteger(value_text);
          if (token.kind != Token::Kind::kWord || !value || *value < std::numeric_limits<int>::min() ||
              *value > std::numeric_limits<int>::max()) {
            scanner.Fail(token.line, key + ": expected an integer, found '" + token.text + "'");
          }
          const int limit = spec->type == KeyType::kInteger ? 1 : kSettingsNsvCount - first_element;
          if (stored + count > limit) {
            scanner.Fail(token.line, spec->type == KeyType::kInteger ? key + " takes one value"
                                                                     : "NSV takes at most ten values");
          }
          for (long r = 0; r < count; ++r) {
            if (spec->type == KeyType::kInteger) {
              *IntegerField(settings, key) = static_cast<int>(*value);
            } else {
              settings.nsv[static_cast<std::size_t>(first_element + stored + r)] = static_cast<int>(*value);
            }
          }
          stored += static_cast<int>(count);
          break;
        }
        case KeyType::kReal: {
          const auto value = ParseReal(value_text);
          if (token.kind != Token::Kind::kWord || !value) {
            scanner.Fail(token.line, key + ": expected a real number, found '" + token.text + "'");
          }
          if (stored + count > 1) scanner.Fail(token.line, key + " takes one value");
          *RealField(settings, key) = *value;
          stored += static_cast<int>(count);
          break;
        }
        case KeyType::kName: {
          if (token.kind != Token::Kind::kQuoted) {
            scanner.Fail(token.line, key + ": expected a quoted name, found '" + token.text + "'");
          }
          if (stored > 0) scanner.Fail(token.line, key + " takes one value");
          // Names are fixed fields of 10 characters, blank-padded like the names of the data file.
          std::string name = token.text.substr(0, std::min(token.text.size(), kNameLength));
          name.resize(kNameLength, ' ');
          *NameField(settings, key) = name;
          stored = 1;
          break;
        }
      }
    }
    if (stored == 0) scanner.Fail(key_line, key + " has no value");
  }
  return settings;
}

namespace {

std::string RealText(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  bool has_point = false;
  for (char& c : text) {
    if (c == 'e') c = 'E';
    if (c == '.' || c == 'E' || c == 'n' || c == 'i') has_point = true;
  }
  if (!has_point) text += ".0";
  return text;
}

std::string QuotedName(const std::string& name) {
  std::string text = "'";
  for (char c : name) {
    text += c;
    if (c == '\'') text += c;
  }
  return text + "'";
}

}  // namespace

void WriteModelGroupEcho(TextChannel& report, const RunSettings& s) {
  auto line = [&](const std::string& text) { report.WriteFreeForm(Values(text)); };
  auto integer = [&](std::string_view key, int value) { line(std::string(key) + "=" + std::to_string(value) + ","); };
  line("&MODEL");
  integer("NOPT", s.nopt);
  integer("NLIST", s.nlist);
  integer("NSTEP", s.nstep);
  line("EPSI=" + RealText(s.epsi) + ",");
  line("WGHT=" + RealText(s.wght) + ",");
  integer("NVAX", s.nvax);
  integer("NWT", s.nwt);
  integer("NALT", s.nalt);
  integer("NDV", s.ndv);
  std::string nsv = "NSV=";
  for (int value : s.nsv) nsv += std::to_string(value) + ",";
  line(nsv);
  integer("NGV", s.ngv);
  integer("INIT", s.init);
  integer("NCON", s.ncon);
  integer("NLAM", s.nlam);
  integer("NFL", s.nfl);
  integer("NPRINT", s.nprint);
  integer("NELAST", s.nelast);
  integer("NMRS", s.nmrs);
  integer("NRES", s.nres);
  integer("NCOR", s.ncor);
  integer("NSCALE", s.nscale);
  integer("NREAD", s.nread);
  integer("NPRED", s.npred);
  line("NAMEVT=" + QuotedName(s.namevt) + ",");
  integer("NUMVT", s.numvt);
  line("NAMEDEP=" + QuotedName(s.namedep) + ",");
  line("/");
}

}  // namespace choicefit
