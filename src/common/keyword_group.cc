/*
 * Scans keyword groups such as &NAME key=value ... / and turns their text into tokens, integers,
 * reals and repeat counts. Start, or StartOnCurrentLine when the opening line has been read
 * already, must come before Next, which hands out one token at a time and fetches further lines as
 * it needs them. The converting helpers take a token and report through the scanner's Fail under
 * the token's own line, since the scanner may have read past it by then.
 */
#include "common/keyword_group.h"

#include <cctype>

#include "common/free_form_reader.h"

namespace choicefit {

namespace keyword_group_detail {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The count is digits only, as in free-form lists.
std::pair<int, std::string_view> SplitRepeat(const KeywordGroupScanner& scanner, const GroupToken& token,
                                             std::string_view key) {
  // The text returned is a view into token.text, so the token has to outlive it. "3*0.5" gives 3
  // and "0.5", a text without a star gives 1 and itself, and "3*" gives 3 and an empty text.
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

// The text may be just the part behind a repeat count, while the messages quote the whole token. A
// quoted token is refused as a number, even '5'.
int Integer(const KeywordGroupScanner& scanner, const GroupToken& token, std::string_view text,
            std::string_view key) {
  int value = 0;
  const DecimalStatus status =
      token.kind == GroupToken::Kind::kWord ? ParseDecimalInteger(text, value) : DecimalStatus::kNotANumber;
  if (status == DecimalStatus::kTooLarge) {
    scanner.Fail(token.line, std::string(key) + ": the integer '" + token.text + "' is out of range");
  }
  if (status != DecimalStatus::kOk) {
    scanner.Fail(token.line, std::string(key) + ": expected an integer, found '" + token.text + "'");
  }
  return value;
}

double Real(const KeywordGroupScanner& scanner, const GroupToken& token, std::string_view text,
            std::string_view key) {
  double value = 0;
  const DecimalStatus status =
      token.kind == GroupToken::Kind::kWord ? ParseDecimalNumber(text, 0, false, value) : DecimalStatus::kNotANumber;
  if (status == DecimalStatus::kTooLarge) {
    scanner.Fail(token.line, std::string(key) + ": the number '" + token.text + "' is too large for double precision");
  }
  if (status != DecimalStatus::kOk) {
    scanner.Fail(token.line, std::string(key) + ": expected a real number, found '" + token.text + "'");
  }
  return value;
}

// first_line is 0 when the key has not been given before. A repeat with another value fails; one
// with the same value is only a warning, and passes silently when warnings is null.
void GivenKeys::Note(const KeywordGroupScanner& scanner, InputWarnings* warnings, std::string_view name,
                     long first_line, bool same, long line) {
  if (first_line == 0) return;
  const std::string where = std::string(name) + " is given a second time (first on line " +
                            std::to_string(first_line) + ")";
  if (!same) scanner.Fail(line, where + " with another value: give each key once");
  if (warnings != nullptr) {
    // The scanner may already stand on a later line than the repeated key, so the key's own line
    // is put in.
    ErrorPlace place = scanner.place();
    place.line = line;
    warnings->Warn(place, where + " with the same value, which changes nothing");
  }
}

}  // namespace keyword_group_detail

namespace {

// The end of the group name that starts at `mark` (the & or $).
std::size_t NameEnd(std::string_view line, std::size_t mark) {
  std::size_t end = mark + 1;
  while (end < line.size() && std::isalnum(static_cast<unsigned char>(line[end]))) ++end;
  return end;
}

std::size_t FirstNonBlank(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  return pos;
}

}  // namespace

// The group has to be given in upper case, as only the line's name is converted. The whole name is
// compared, so &ABCD does not open group ABC.
bool StartsKeywordGroup(std::string_view line, std::string_view group) {
  const std::size_t mark = FirstNonBlank(line);
  if (mark >= line.size() || (line[mark] != '&' && line[mark] != '$')) return false;
  const std::size_t end = NameEnd(line, mark);
  return keyword_group_detail::Upper(line.substr(mark + 1, end - mark - 1)) == group;
}

// mark_position has to be the index of the & or $ in line_. dollar_ picks the closing mark that
// messages name; Next takes both ends after either start.
void KeywordGroupScanner::StartAt(std::size_t mark_position) {
  start_line_ = input_.line_number();
  dollar_ = line_[mark_position] == '$';
  pos_ = NameEnd(line_, mark_position);
}

// Old inputs close either start with '/' or with $END/&END, so both ends are accepted.
void KeywordGroupScanner::Start() {
  while (true) {
    if (!input_.ReadLine(line_)) {
      input_.Fail("input ended before the " + group_ + " group (expected &" + group_ + " ... /)");
    }
    pos_ = FirstNonBlank(line_);
    if (pos_ >= line_.size()) continue;
    if (!StartsKeywordGroup(line_, group_)) {
      input_.Fail("expected the " + group_ + " group (&" + group_ + " ... / or $" + group_ + " ... $END), found '" +
                  std::string(line_.substr(pos_, 20)) + "'");
    }
    StartAt(pos_);
    return;
  }
}

// Does not test the line: the caller has to know, as from StartsKeywordGroup, that it opens a
// group.
void KeywordGroupScanner::StartOnCurrentLine() {
  line_ = input_.line();
  StartAt(FirstNonBlank(line_));
}

void KeywordGroupScanner::SkipBlanks() {
  while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
}

GroupToken KeywordGroupScanner::Next() {
  // Pushed-back tokens come out last in, first out, and keep the line number they were read with.
  if (pushed_count_ > 0) return std::move(pushed_[--pushed_count_]);
  while (true) {
    SkipBlanks();
    if (pos_ < line_.size() && line_[pos_] == '!') pos_ = line_.size();
    if (pos_ < line_.size()) break;
    if (!input_.ReadLine(line_)) {
      const std::string started = "; the group started on line " + std::to_string(start_line_);
      input_.Fail(dollar_ ? "input ended inside the " + group_ + " group (missing $END or the closing /)" + started
                          : "input ended inside the " + group_ + " group (missing the closing /)" + started);
    }
    pos_ = 0;
  }
  GroupToken token;
  token.line = input_.line_number();
  const char c = line_[pos_];
  switch (c) {
    case '=': ++pos_; token.kind = GroupToken::Kind::kEquals; return token;
    case ',': ++pos_; token.kind = GroupToken::Kind::kComma; return token;
    case '/': ++pos_; token.kind = GroupToken::Kind::kSlash; return token;
    case '(': ++pos_; token.kind = GroupToken::Kind::kOpen; return token;
    case ')': ++pos_; token.kind = GroupToken::Kind::kClose; return token;
    case '\'':
    case '"': {
      ++pos_;
      token.kind = GroupToken::Kind::kQuoted;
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
  // The name is upper-cased, so $end closes as well. Another name, such as the opening of a next
  // group, fails.
  if (c == '$' || c == '&') {
    const std::size_t end = NameEnd(line_, pos_);
    const std::string word = keyword_group_detail::Upper(std::string_view(line_).substr(pos_ + 1, end - pos_ - 1));
    if (word == "END") {
      pos_ = end;
      token.kind = GroupToken::Kind::kEnd;
      return token;
    }
    input_.Fail("unexpected '" + std::string(line_.substr(pos_, end - pos_)) + "' in the " + group_ + " group");
  }
  token.kind = GroupToken::Kind::kWord;
  // The word has at least one character, since each character that ends it was handled above. A
  // star does not end it, so 3*0 stays whole for SplitRepeat, while x(2)=5 comes out as six
  // tokens.
  std::size_t end = pos_;
  while (end < line_.size()) {
    const char d = line_[end];
    if (d == ' ' || d == '\t' || d == ',' || d == '=' || d == '/' || d == '!' || d == '(' || d == ')' || d == '\'' ||
        d == '"' || d == '$' || d == '&') {
      break;
    }
    ++end;
  }
  token.text = line_.substr(pos_, end - pos_);
  pos_ = end;
  return token;
}

// Guesses that a caption was read as part of an unclosed group: a line after the opening one that
// starts with a letter and holds no '='. Only the current line can be judged, since line_ no
// longer holds earlier ones.
bool KeywordGroupScanner::LooksLikeTextAfterTheGroup(long line) const {
  if (line == start_line_ || line != input_.line_number()) return false;
  const std::size_t first = FirstNonBlank(line_);
  if (first >= line_.size() || !std::isalpha(static_cast<unsigned char>(line_[first]))) return false;
  return line_.find('=') == std::string::npos;
}

ErrorPlace KeywordGroupScanner::place() const { return input_.Place(); }

// Reports the given line instead of the scanner's. When that line looks like text after the group,
// the missing close is the likelier cause and leads the message, with the original detail in
// parentheses.
void KeywordGroupScanner::Fail(long line, std::string_view detail) const {
  ErrorPlace place = input_.Place();
  place.line = line;
  if (LooksLikeTextAfterTheGroup(line)) {
    throw IoError(place, "the " + group_ + " group started on line " + std::to_string(start_line_) +
                             " is not closed: its closing " + (dollar_ ? "$END or /" : "/") +
                             " is missing before this line, which holds no assignment (" + std::string(detail) +
                             ")");
  }
  throw IoError(place, detail);
}

}  // namespace choicefit
