#pragma once
// Keyword groups of the control input, as the MODEL and DATA groups are written:
// "&NAME KEY=value, ... /" or "$NAME ... $END" (either start takes either end),
// assignments over any number of lines separated by commas or blanks, texts in
// quotes, r*v repeating a number, KEY(k)=v filling an array from element k, and
// '!' starting a comment that runs to the end of the line.
//
// A group has its own table of keys: each key's name and the member of the
// group's settings struct it sets. The member's type says what the key takes: an
// integer, a real, a name (a quoted text cut or padded to 10 characters), ten
// integers (NSV), a KeywordText (a quoted text kept whole) or a list of quoted
// texts. ReadKeywordGroup walks any such table.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/decimal_number.h"
#include "common/input_warnings.h"
#include "common/line_reader.h"

namespace choicefit {

// A quoted text kept as written (a column name, a form), unlike a name, which is
// cut to 10 characters.
struct KeywordText {
  std::string value;
  bool operator==(const KeywordText&) const = default;
};

struct GroupToken {
  enum class Kind { kWord, kEquals, kComma, kSlash, kQuoted, kOpen, kClose, kEnd };
  Kind kind = Kind::kEnd;
  std::string text;
  long line = 0;
};

// Whether `line` starts the group `group` ("MODEL"): blanks, then & or $ and the
// name in any case, then anything but a letter or digit.
bool StartsKeywordGroup(std::string_view line, std::string_view group);

// Splits a group into tokens across lines: words, '=', ',', '/', quoted texts,
// '(' and ')', and the end of the group. Each token remembers its line.
class KeywordGroupScanner {
 public:
  KeywordGroupScanner(LineReader& input, std::string_view group) : input_(input), group_(group) {}

  // Finds the group start, skipping blank lines; anything else is an error.
  void Start();
  // Starts at the line the reader holds now, which StartsKeywordGroup accepted.
  void StartOnCurrentLine();

  GroupToken Next();
  void PushBack(GroupToken token) { pushed_[pushed_count_++] = std::move(token); }
  // Throws IoError at `line`. On a line of the group's text that holds no
  // assignment and starts with a letter, as a caption does, the message says first
  // that the group is not closed and where it started: the usual cause of an error
  // there is a missing '/'.
  [[noreturn]] void Fail(long line, std::string_view detail) const;
  const std::string& group() const { return group_; }
  ErrorPlace place() const;  // the input's channel and file

 private:
  void StartAt(std::size_t mark_position);
  void SkipBlanks();
  bool LooksLikeTextAfterTheGroup(long line) const;

  LineReader& input_;
  std::string group_;
  std::string line_;
  std::size_t pos_ = 0;
  bool dollar_ = false;
  long start_line_ = 0;
  std::array<GroupToken, 2> pushed_;  // at most a value and the token after it
  int pushed_count_ = 0;
};

namespace keyword_group_detail {

std::string Upper(std::string_view text);
// "r*v" -> (r, v); a plain value -> (1, value).
std::pair<int, std::string_view> SplitRepeat(const KeywordGroupScanner& scanner, const GroupToken& token,
                                             std::string_view key);
// Parses an integer or real value of `key`; throws naming the key and the text.
int Integer(const KeywordGroupScanner& scanner, const GroupToken& token, std::string_view text,
            std::string_view key);
double Real(const KeywordGroupScanner& scanner, const GroupToken& token, std::string_view text,
            std::string_view key);

template <class Member>
inline constexpr bool kTakesSubscript = false;
template <class Settings, std::size_t N>
inline constexpr bool kTakesSubscript<std::array<int, N> Settings::*> = true;

// The values of one assignment KEY=v1,v2,... stored into the member the key's
// table entry names, with the checks of the member's type.
template <class Settings>
class Assignment {
 public:
  Assignment(const KeywordGroupScanner& scanner, std::string_view key, int first_element, Settings& settings)
      : scanner_(scanner), key_(key), first_element_(first_element), settings_(settings) {}

  int stored() const { return stored_; }

  void Store(int Settings::*member, const GroupToken& token) {
    const auto [count, text] = SplitRepeat(scanner_, token, key_);
    const int value = Integer(scanner_, token, text, key_);
    if (stored_ + count > 1) Fail(token, " takes one value");
    settings_.*member = value;
    stored_ += count;
  }

  template <std::size_t N>
  void Store(std::array<int, N> Settings::*member, const GroupToken& token) {
    const auto [count, text] = SplitRepeat(scanner_, token, key_);
    const int value = Integer(scanner_, token, text, key_);
    if (stored_ + count > static_cast<int>(N) - first_element_) Fail(token, " takes at most ten values");
    for (int r = 0; r < count; ++r) (settings_.*member)[static_cast<std::size_t>(first_element_ + stored_ + r)] = value;
    stored_ += count;
  }

  void Store(double Settings::*member, const GroupToken& token) {
    const auto [count, text] = SplitRepeat(scanner_, token, key_);
    const double value = Real(scanner_, token, text, key_);
    if (stored_ + count > 1) Fail(token, " takes one value");
    settings_.*member = value;
    stored_ += count;
  }

  // Names are quoted (a '*' inside is part of the name) and are fixed fields of 10
  // characters, blank-padded like the names of the data file.
  void Store(std::string Settings::*member, const GroupToken& token) {
    constexpr std::size_t kNameLength = 10;
    if (token.kind != GroupToken::Kind::kQuoted) Fail(token, ": expected a quoted name, found '" + token.text + "'");
    if (stored_ > 0) Fail(token, " takes one value");
    std::string name = token.text.substr(0, std::min(token.text.size(), kNameLength));
    name.resize(kNameLength, ' ');
    settings_.*member = std::move(name);
    stored_ = 1;
  }

  void Store(KeywordText Settings::*member, const GroupToken& token) {
    if (token.kind != GroupToken::Kind::kQuoted) Fail(token, ": expected a quoted text, found '" + token.text + "'");
    if (stored_ > 0) Fail(token, " takes one value");
    (settings_.*member).value = token.text;
    stored_ = 1;
  }

  void Store(std::vector<std::string> Settings::*member, const GroupToken& token) {
    if (token.kind != GroupToken::Kind::kQuoted) Fail(token, ": expected a quoted text, found '" + token.text + "'");
    if (stored_ == 0) (settings_.*member).clear();
    (settings_.*member).push_back(token.text);
    ++stored_;
  }

 private:
  [[noreturn]] void Fail(const GroupToken& token, const std::string& detail) const {
    scanner_.Fail(token.line, std::string(key_) + detail);
  }

  const KeywordGroupScanner& scanner_;
  std::string_view key_;
  int first_element_;  // KEY(k)= starts filling at element k
  Settings& settings_;
  int stored_ = 0;
};


// Where each key (each element of NSV) was given, so that a second assignment is
// noticed: with the value it already had it changes nothing and is a warning; with
// another it is an error, as the group would mean two things at once.
class GivenKeys {
 public:
  explicit GivenKeys(std::size_t keys) : lines_(keys) {}

  template <class Settings, class Member>
  void Check(const KeywordGroupScanner& scanner, InputWarnings* warnings, std::size_t key, std::string_view name,
             Member member, const Settings& before, const Settings& after, int first_element, int stored,
             long line) {
    std::vector<long>& seen = lines_[key];
    if constexpr (kTakesSubscript<Member>) {
      if (seen.size() < (before.*member).size()) seen.resize((before.*member).size(), 0);
      for (int e = first_element; e < first_element + stored; ++e) {
        const auto at = static_cast<std::size_t>(e);
        const std::string element = std::string(name) + "(" + std::to_string(e + 1) + ")";
        Note(scanner, warnings, element, seen[at], (before.*member)[at] == (after.*member)[at], line);
        seen[at] = line;
      }
    } else {
      if (seen.empty()) seen.resize(1, 0);
      Note(scanner, warnings, name, seen[0], before.*member == after.*member, line);
      seen[0] = line;
    }
  }

 private:
  static void Note(const KeywordGroupScanner& scanner, InputWarnings* warnings, std::string_view name,
                   long first_line, bool same, long line);

  std::vector<std::vector<long>> lines_;  // per key, per element: the line it was given on, 0 when not yet
};

}  // namespace keyword_group_detail

// Reads the assignments of a started group up to its end into `settings`. `keys`
// is the group's table: entries with `name` (upper case) and `member`, a variant
// of member pointers of the types above. Keys not mentioned keep their values. A
// key given twice is an error when the values differ and a warning in `warnings`
// (when given) when they agree. Throws IoError naming the line and the key.
template <class Settings, class Key>
void ReadKeywordGroup(KeywordGroupScanner& scanner, std::span<const Key> keys, Settings& settings,
                      InputWarnings* warnings = nullptr) {
  namespace detail = keyword_group_detail;
  const std::string& group = scanner.group();
  detail::GivenKeys given(keys.size());
  while (true) {
    GroupToken token = scanner.Next();
    if (token.kind == GroupToken::Kind::kComma) continue;
    // Either start may end with either mark: '/' or $END/&END.
    if (token.kind == GroupToken::Kind::kSlash || token.kind == GroupToken::Kind::kEnd) break;
    if (token.kind != GroupToken::Kind::kWord) {
      scanner.Fail(token.line, "expected a key of the " + group + " group, found '" + token.text + "'");
    }
    const std::string upper = detail::Upper(token.text);
    const auto found = std::find_if(keys.begin(), keys.end(), [&](const Key& key) { return key.name == upper; });
    if (found == keys.end()) {
      std::string list = "(keys:";
      for (const Key& key : keys) list += " " + std::string(key.name);
      scanner.Fail(token.line, "'" + token.text + "' is not a key of the " + group + " group " + list + ")");
    }
    const Key& key = *found;
    const std::string name(key.name);
    const long key_line = token.line;
    int first_element = 0;  // KEY(k)= starts filling at element k
    token = scanner.Next();
    if (token.kind == GroupToken::Kind::kOpen) {
      const bool takes_subscript =
          std::visit([](auto member) { return detail::kTakesSubscript<decltype(member)>; }, key.member);
      if (!takes_subscript) scanner.Fail(token.line, name + " takes no subscript");
      const GroupToken index = scanner.Next();
      int k = 0;
      if (index.kind != GroupToken::Kind::kWord || ParseDecimalInteger(index.text, k) != DecimalStatus::kOk || k < 1 ||
          k > 10) {
        scanner.Fail(index.line, name + " subscript must be 1 to 10, found '" + index.text + "'");
      }
      first_element = k - 1;
      if (scanner.Next().kind != GroupToken::Kind::kClose) scanner.Fail(index.line, name + "(k): missing ')'");
      token = scanner.Next();
    }
    if (token.kind != GroupToken::Kind::kEquals) scanner.Fail(token.line, "expected '=' after " + name);

    const Settings before = settings;
    detail::Assignment<Settings> assignment(scanner, key.name, first_element, settings);
    while (true) {
      token = scanner.Next();
      if (token.kind == GroupToken::Kind::kComma) continue;
      if (token.kind != GroupToken::Kind::kWord && token.kind != GroupToken::Kind::kQuoted) {
        scanner.PushBack(token);
        break;
      }
      if (token.kind == GroupToken::Kind::kWord) {
        // A word followed by '=' or '(' is the next key, not a value.
        GroupToken after = scanner.Next();
        const bool next_key = after.kind == GroupToken::Kind::kEquals || after.kind == GroupToken::Kind::kOpen;
        scanner.PushBack(after);
        if (next_key) {
          scanner.PushBack(token);
          break;
        }
      }
      std::visit([&](auto member) { assignment.Store(member, token); }, key.member);
    }
    if (assignment.stored() == 0) scanner.Fail(key_line, name + " has no value");
    std::visit(
        [&](auto member) {
          given.Check(scanner, warnings, static_cast<std::size_t>(found - keys.begin()), key.name, member, before,
                      settings, first_element, assignment.stored(), key_line);
        },
        key.member);
  }
}

}  // namespace choicefit
