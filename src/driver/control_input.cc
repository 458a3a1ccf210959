#include "driver/control_input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/decimal_number.h"
#include "common/free_form_reader.h"
#include "common/run_settings_keys.h"

namespace choicefit {
namespace {

constexpr std::size_t kFileNameLength = 80;
constexpr std::size_t kNameLength = 10;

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

// "(keys: NOPT NLIST ... NAMEDEP)", for the message on an unknown key.
std::string KeyList() {
  std::string list = "(keys:";
  for (const SettingKey& key : kSettingKeys) {
    list += ' ';
    list += key.name;
  }
  return list + ")";
}

// "r*v" -> (r, v); a plain value -> (1, value). The count is digits only, as in
// free-form lists.
std::pair<int, std::string_view> SplitRepeat(const GroupScanner& scanner, const Token& token, std::string_view key) {
  const std::string_view text = token.text;
  const std::size_t star = text.find('*');
  if (star == std::string_view::npos) return {1, text};
  const std::string_view count_text = text.substr(0, star);
  int count = 0;
  const bool digits = !count_text.empty() && std::all_of(count_text.begin(), count_text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (!digits || ParseDecimalInteger(count_text, count) != DecimalStatus::kOk || count < 1 ||
      count > FreeFormReader::kMaxRepeat) {
    scanner.Fail(token.line, std::string(key) + ": the repeat count in '" + token.text +
                                 "' must be a whole number from 1 to " + std::to_string(FreeFormReader::kMaxRepeat));
  }
  return {count, text.substr(star + 1)};
}

// The values of one assignment KEY=v1,v2,... stored into the member the key's
// table entry names, with the checks of the member's type.
class Assignment {
 public:
  Assignment(const GroupScanner& scanner, const SettingKey& key, int first_element, RunSettings& settings)
      : scanner_(scanner), key_(key), first_element_(first_element), settings_(settings) {}

  void Take(const Token& token) {
    std::visit([&](auto member) { Store(member, token); }, key_.member);
  }

  int stored() const { return stored_; }

 private:
  void Store(int RunSettings::*member, const Token& token) {
    const auto [count, text] = SplitRepeat(scanner_, token, key_.name);
    const int value = Integer(token, text);
    if (stored_ + count > 1) Fail(token, " takes one value");
    settings_.*member = value;
    stored_ += count;
  }

  void Store(SettingsIntegers RunSettings::*member, const Token& token) {
    const auto [count, text] = SplitRepeat(scanner_, token, key_.name);
    const int value = Integer(token, text);
    if (stored_ + count > kSettingsNsvCount - first_element_) Fail(token, " takes at most ten values");
    for (int r = 0; r < count; ++r) (settings_.*member)[static_cast<std::size_t>(first_element_ + stored_ + r)] = value;
    stored_ += count;
  }

  void Store(double RunSettings::*member, const Token& token) {
    const auto [count, text] = SplitRepeat(scanner_, token, key_.name);
    double value = 0;
    const DecimalStatus status =
        token.kind == Token::Kind::kWord ? ParseDecimalNumber(text, 0, false, value) : DecimalStatus::kNotANumber;
    if (status == DecimalStatus::kTooLarge) {
      Fail(token, ": the number '" + token.text + "' is too large for double precision");
    }
    if (status != DecimalStatus::kOk) Fail(token, ": expected a real number, found '" + token.text + "'");
    if (stored_ + count > 1) Fail(token, " takes one value");
    settings_.*member = value;
    stored_ += count;
  }

  // Names are quoted (a '*' inside is part of the name) and are fixed fields of 10
  // characters, blank-padded like the names of the data file.
  void Store(std::string RunSettings::*member, const Token& token) {
    if (token.kind != Token::Kind::kQuoted) Fail(token, ": expected a quoted name, found '" + token.text + "'");
    if (stored_ > 0) Fail(token, " takes one value");
    std::string name = token.text.substr(0, std::min(token.text.size(), kNameLength));
    name.resize(kNameLength, ' ');
    settings_.*member = std::move(name);
    stored_ = 1;
  }

  int Integer(const Token& token, std::string_view text) const {
    int value = 0;
    const DecimalStatus status =
        token.kind == Token::Kind::kWord ? ParseDecimalInteger(text, value) : DecimalStatus::kNotANumber;
    if (status == DecimalStatus::kTooLarge) Fail(token, ": the integer '" + token.text + "' is out of range");
    if (status != DecimalStatus::kOk) Fail(token, ": expected an integer, found '" + token.text + "'");
    return value;
  }

  [[noreturn]] void Fail(const Token& token, const std::string& detail) const {
    scanner_.Fail(token.line, std::string(key_.name) + detail);
  }

  const GroupScanner& scanner_;
  const SettingKey& key_;
  int first_element_;  // NSV(k)= starts filling at element k
  RunSettings& settings_;
  int stored_ = 0;
};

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
    const SettingKey* key = FindSettingKey(Upper(token.text));
    if (key == nullptr) {
      scanner.Fail(token.line, "'" + token.text + "' is not a key of the MODEL group " + KeyList());
    }
    const std::string name(key->name);
    const long key_line = token.line;
    int first_element = 0;  // NSV(k)= starts filling at element k
    token = scanner.Next();
    if (token.kind == Token::Kind::kOpen) {
      if (!std::holds_alternative<SettingsIntegers RunSettings::*>(key->member)) {
        scanner.Fail(token.line, name + " takes no subscript");
      }
      const Token index = scanner.Next();
      int k = 0;
      if (index.kind != Token::Kind::kWord || ParseDecimalInteger(index.text, k) != DecimalStatus::kOk || k < 1 ||
          k > kSettingsNsvCount) {
        scanner.Fail(index.line, name + " subscript must be 1 to 10, found '" + index.text + "'");
      }
      first_element = k - 1;
      if (scanner.Next().kind != Token::Kind::kClose) scanner.Fail(index.line, name + "(k): missing ')'");
      token = scanner.Next();
    }
    if (token.kind != Token::Kind::kEquals) scanner.Fail(token.line, "expected '=' after " + name);

    Assignment assignment(scanner, *key, first_element, settings);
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
      assignment.Take(token);
    }
    if (assignment.stored() == 0) scanner.Fail(key_line, name + " has no value");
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

void WriteModelGroupEcho(TextChannel& report, const RunSettings& settings) {
  auto line = [&](const std::string& text) { report.WriteFreeForm(Values(text)); };
  line("&MODEL");
  VisitSettings(settings, [&](std::string_view key, const auto& value) {
    using Value = std::decay_t<decltype(value)>;
    std::string text = std::string(key) + "=";
    if constexpr (std::is_same_v<Value, int>) {
      text += std::to_string(value) + ",";
    } else if constexpr (std::is_same_v<Value, double>) {
      text += RealText(value) + ",";
    } else if constexpr (std::is_same_v<Value, std::string>) {
      text += QuotedName(value) + ",";
    } else {
      for (int element : value) text += std::to_string(element) + ",";
    }
    line(text);
  });
  line("/");
}

}  // namespace choicefit
