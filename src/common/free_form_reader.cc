// A token is a view into the reader's current line; a repeated value (r*v)
// keeps that view and hands it out r times, so no text is copied per value.
#include "common/free_form_reader.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/decimal_number.h"

namespace choicefit {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSeparator(char c) { return IsBlank(c) || c == ',' || c == '/' || c == '!'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsQuote(char c) { return c == '\'' || c == '"'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr std::size_t kNameLength = 10;

}  // namespace

// Moves to the next line even when values are left on the current one, and drops those without a
// word; the warning about them comes from EndList, which has to be called first.
void FreeFormReader::BeginList(std::string_view what, int values) {
  what_.assign(what);
  list_values_ = values;
  lines_.RequireLine(what_);
  list_line_ = lines_.line_number();
  active_ = true;
  ended_ = false;
  comma_allowed_ = false;
  position_ = 0;
  repeat_left_ = 0;
  token_ = {};
  value_number_ = 0;
}

// The check has to come before active_ is cleared, because ValuesLeftOnLine reports nothing for a
// list that is not active. For the same reason a second call in a row does not warn again.
void FreeFormReader::EndList() {
  if (warnings_ != nullptr && ValuesLeftOnLine()) {
    const std::string& line = lines_.line();
    std::size_t from = position_;
    while (from < line.size() && (IsBlank(line[from]) || line[from] == ',')) ++from;
    // A trailing comment is cut off: after two values read from "1 2 3 ! x" the rest is "3".
    std::string rest = line.substr(from, line.find('!', from) == std::string::npos ? std::string::npos
                                                                                   : line.find('!', from) - from);
    while (!rest.empty() && IsBlank(rest.back())) rest.pop_back();
    constexpr std::size_t kShown = 40;
    if (rest.size() > kShown) rest = rest.substr(0, kShown) + "...";
    const std::string count = list_values_ > 0 ? std::to_string(list_values_) + " values" : "values";
    std::string detail = what_ + ": the list ends with its " + count + "; ";
    // position_ already stands behind the whole r*v, so copies not used up are named apart from
    // the text that follows. One value read from 3*0 leaves two copies of 0.
    if (repeat_left_ > 0) {
      detail += "the rest of the repeat count of '" + std::string(token_) + "'";
      if (!rest.empty()) detail += " and '" + rest + "'";
    } else {
      detail += "'" + rest + "'";
    }
    detail += " on this line is not read";
    warnings_->Warn(lines_.Place(value_number_ + 1), detail);
  }
  active_ = false;
  repeat_left_ = 0;
  token_ = {};
}

bool FreeFormReader::ValuesLeftOnLine() const {
  if (!active_ || ended_) return false;
  if (repeat_left_ > 0) return true;
  const std::string& line = lines_.line();
  for (std::size_t p = position_; p < line.size(); ++p) {
    const char c = line[p];
    if (c == '/' || c == '!') return false;
    if (!IsBlank(c) && c != ',') return true;
  }
  return false;
}

// EndList goes first, as its warning quotes the line that RequireLine replaces.
void FreeFormReader::SkipLine(std::string_view what) {
  EndList();
  lines_.RequireLine(what);
}

std::string FreeFormReader::ReadTextLine(std::string_view what, std::size_t length) {
  EndList();
  lines_.RequireLine(what);
  std::string text = lines_.line().substr(0, length);
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
  return text;
}

void FreeFormReader::FailToken(std::string_view expected) const {
  std::string detail = "expected ";
  detail += expected;
  if (!what_.empty()) {
    detail += " in ";
    detail += what_;
  }
  detail += ", found '";
  detail += token_;
  detail += "'";
  // A word where a value is expected: often a caption reached too early.
  const bool word = warnings_ != nullptr && !token_.empty() && IsLetter(token_[0]);
  const std::string values = list_values_ == 1 ? "1 value" : std::to_string(list_values_) + " values";
  if (word && lines_.line_number() > list_line_) {
    detail += " (this list";
    if (list_values_ > 0) detail += " of " + values;
    detail += " began on line " + std::to_string(list_line_) + " and went on into this line: a value is missing on "
              "line " + std::to_string(list_line_) + " or in a list above it)";
  } else if (word && value_number_ == 1) {
    // The word is the first value on the list's first line, so the list itself may have begun on a
    // caption and the shortage lies above it.
    detail += " (if this line is a caption, the records above it hold a list too few: this line was to hold ";
    detail += list_values_ > 0 ? "the " + values + " of " + what_ : what_;
    detail += ")";
  }
  lines_.Fail(detail, value_number_);
}

bool FreeFormReader::NextToken(std::string_view expected) {
  if (!active_) throw std::logic_error("free-form value read outside a list");
  if (ended_) return false;
  // Raised before the search so that a failure names the value being looked for; copies of a
  // repeated value count one by one.
  ++value_number_;
  // token_ still points into the current line here: no line is read before the last copy is handed
  // out.
  if (repeat_left_ > 0) {
    --repeat_left_;
    return true;
  }
  for (;;) {
    const std::string& line = lines_.line();
    while (position_ < line.size() && IsBlank(line[position_])) ++position_;
    if (position_ >= line.size() || line[position_] == '!') {
      // Line end (or a comment): the list goes on on the next line.
      if (!lines_.ReadLine()) lines_.EndedWhileReading(what_);
      // comma_allowed_ carries over the line end: a comma may open the next line after "1", but
      // not after "1,".
      position_ = 0;
      continue;
    }
    const char c = line[position_];
    if (c == ',') {
      // Each value allows one comma: "1,2" passes, while "1,,2" fails at the second comma and ",1"
      // at the first, since BeginList starts with none allowed.
      if (!comma_allowed_) {
        token_ = ",";
        lines_.Fail("expected " + std::string(expected) +
                        (what_.empty() ? std::string() : " in " + what_) +
                        ", found an empty value before ','",
                    value_number_);
      }
      comma_allowed_ = false;
      ++position_;
      continue;
    }
    if (c == '/') {
      ended_ = true;
      ++position_;
      return false;
    }
    // [r*]value, where the value may be quoted.
    const std::size_t start = position_;
    // Digits count as a repeat only when a star follows directly: in "3*0" p stops at 1 and the
    // value starts at 2, while in "12" p goes back and the digits are the value.
    std::size_t p = start;
    while (p < line.size() && IsDigit(line[p])) ++p;
    long repeat = 1;
    if (p > start && p < line.size() && line[p] == '*') {
      repeat = 0;
      for (std::size_t q = start; q < p; ++q) {
        repeat = std::min<long>(std::numeric_limits<int>::max(), repeat * 10 + (line[q] - '0'));
      }
      if (repeat < 1 || repeat > kMaxRepeat) {
        token_ = std::string_view(line).substr(start, p + 1 - start);
        lines_.Fail("a repeat count must be between 1 and " + std::to_string(kMaxRepeat) +
                        ", found '" + std::string(token_) + "'",
                    value_number_);
      }
      ++p;
    } else {
      p = start;
    }
    const std::size_t value_start = p;
    // A doubled quote is stepped over as part of the text, so 'a''b' is one token. The text has to
    // close on its line because token_ can view one line only.
    if (p < line.size() && IsQuote(line[p])) {
      const char quote = line[p++];
      for (;;) {
        if (p >= line.size()) {
          token_ = std::string_view(line).substr(start);
          lines_.Fail("a quoted text is not closed: '" + std::string(token_) + "'", value_number_);
        }
        if (line[p] == quote) {
          if (p + 1 < line.size() && line[p + 1] == quote) {
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        ++p;
      }
      if (p < line.size() && !IsSeparator(line[p])) {
        token_ = std::string_view(line).substr(start, p + 1 - start);
        lines_.Fail("expected a blank, comma or slash after the quoted text '" +
                        std::string(token_) + "'",
                    value_number_);
      }
    } else {
      while (p < line.size() && !IsSeparator(line[p])) ++p;
    }
    // The repeat count is left out but the quotes are kept: ReadName and the double Read recognise
    // a quoted text by its first character.
    token_ = std::string_view(line).substr(value_start, p - value_start);
    // Only a star with nothing behind it gets here, as in "3* 0"; without a star the first
    // character is no separator and belongs to the token.
    if (token_.empty()) {
      token_ = std::string_view(line).substr(start, p - start);
      lines_.Fail("a repeat count needs a value after '*', as in 3*0", value_number_);
    }
    // A count that is not plain digits was not taken as one above, so "-3*0" arrives here whole
    // and is refused with "-3" as the count.
    if (!IsQuote(token_.front()) && token_.find('*') != std::string_view::npos) {
      const std::string_view count = token_.substr(0, token_.find('*'));
      lines_.Fail("a repeat count must be between 1 and " + std::to_string(kMaxRepeat) +
                      ", found '" + std::string(count) + "'",
                  value_number_);
    }
    position_ = p;
    comma_allowed_ = true;
    // This call delivers the first copy, so 3*0 leaves 2.
    repeat_left_ = repeat - 1;
    return true;
  }
}

bool FreeFormReader::Read(int& value) {
  if (!NextToken("an integer")) return false;
  switch (ParseDecimalInteger(token_, value)) {
    case DecimalStatus::kOk:
      return true;
    case DecimalStatus::kTooLarge:
      lines_.Fail("the integer '" + std::string(token_) + "' is out of range" +
                      (what_.empty() ? std::string() : " in " + what_),
                  value_number_);
    case DecimalStatus::kNotANumber:
      break;
  }
  FailToken("an integer");
}

bool FreeFormReader::Read(long long& value) {
  if (!NextToken("an integer")) return false;
  switch (ParseDecimalInteger(token_, value)) {
    case DecimalStatus::kOk:
      return true;
    case DecimalStatus::kTooLarge:
      lines_.Fail("the integer '" + std::string(token_) + "' is out of the 64-bit range" +
                      (what_.empty() ? std::string() : " in " + what_),
                  value_number_);
    case DecimalStatus::kNotANumber:
      break;
  }
  FailToken("an integer");
}

bool FreeFormReader::Read(double& value) {
  if (!NextToken("a number")) return false;
  if (IsQuote(token_.front())) FailToken("a number");
  // Parsed into a local so that the caller's value changes only on success.
  double parsed = 0;
  switch (ParseDecimalNumber(token_, 0, false, parsed)) {
    case DecimalStatus::kOk:
      value = parsed;
      return true;
    case DecimalStatus::kTooLarge:
      lines_.Fail("the number '" + std::string(token_) + "' is too large for double precision" +
                      (what_.empty() ? std::string() : " in " + what_),
                  value_number_);
    case DecimalStatus::kNotANumber:
      break;
  }
  FailToken("a number");
}

bool FreeFormReader::ReadName(std::string& value) {
  if (!NextToken("a name")) return false;
  std::string name;
  if (IsQuote(token_.front())) {
    const char quote = token_.front();
    // Stops before the closing quote. NextToken lets the same quote stand inside only in pairs, so
    // skipping the second is enough: 'it''s' gives it's, and '' gives an empty name that becomes
    // all blanks.
    for (std::size_t i = 1; i + 1 < token_.size(); ++i) {
      name += token_[i];
      if (token_[i] == quote) ++i;  // a doubled quote stands for one
    }
  } else {
    name.assign(token_);
  }
  if (name.size() > kNameLength) {
    lines_.Fail("a name has at most " + std::to_string(kNameLength) + " characters, found '" +
                    name + "'" + (what_.empty() ? std::string() : " in " + what_),
                value_number_);
  }
  name.resize(kNameLength, ' ');
  value = std::move(name);
  return true;
}

}  // namespace choicefit
