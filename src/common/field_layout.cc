// The layout engine. Parsing turns the text into a flat list of items once;
// writing and reading walk that list with a small fixed stack of group
// counters, so nothing is allocated per record beyond the growth of the output.
//
// Digits come from std::to_chars and std::from_chars: both are exact (correctly
// rounded) and independent of the locale.
#include "common/field_layout.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/decimal_number.h"
#include "common/io_error.h"
#include "common/line_reader.h"

namespace choicefit {

// ---------------------------------------------------------------------------
// FieldValues

FieldValues& FieldValues::Add(int v) { return Add(static_cast<long long>(v)); }
FieldValues& FieldValues::Add(long v) { return Add(static_cast<long long>(v)); }

namespace {

void CheckRoom(int count) {
  if (count >= FieldValues::kCapacity) {
    throw std::length_error("a field value list holds at most " +
                            std::to_string(FieldValues::kCapacity) + " items");
  }
}

}  // namespace

FieldValues& FieldValues::Add(long long v) {
  CheckRoom(count_);
  items_[count_] = Item{};
  items_[count_].kind = Kind::kInt;
  items_[count_].int_value = v;
  ++count_;
  return *this;
}

FieldValues& FieldValues::Add(double v) {
  CheckRoom(count_);
  items_[count_] = Item{};
  items_[count_].kind = Kind::kDouble;
  items_[count_].double_value = v;
  ++count_;
  return *this;
}

FieldValues& FieldValues::Add(std::string_view v) {
  CheckRoom(count_);
  items_[count_] = Item{};
  items_[count_].kind = Kind::kText;
  items_[count_].text = v;
  ++count_;
  return *this;
}

FieldValues& FieldValues::Add(std::span<const int> v) {
  CheckRoom(count_);
  items_[count_] = Item{};
  items_[count_].kind = Kind::kInts;
  items_[count_].ints = v;
  ++count_;
  return *this;
}

FieldValues& FieldValues::Add(std::span<const double> v) {
  CheckRoom(count_);
  items_[count_] = Item{};
  items_[count_].kind = Kind::kDoubles;
  items_[count_].doubles = v;
  ++count_;
  return *this;
}

FieldValues& FieldValues::Add(std::span<const std::string> v) {
  CheckRoom(count_);
  items_[count_] = Item{};
  items_[count_].kind = Kind::kTexts;
  items_[count_].texts = v;
  ++count_;
  return *this;
}

std::size_t FieldValues::value_count() const {
  std::size_t n = 0;
  for (int i = 0; i < count_; ++i) {
    switch (items_[i].kind) {
      case Kind::kInts: n += items_[i].ints.size(); break;
      case Kind::kDoubles: n += items_[i].doubles.size(); break;
      case Kind::kTexts: n += items_[i].texts.size(); break;
      default: ++n; break;
    }
  }
  return n;
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

using Item = FieldLayout::Item;
using Kind = FieldLayout::Item::Kind;

bool IsValueKind(Kind k) {
  return k == Kind::kInteger || k == Kind::kFixed || k == Kind::kExponentD ||
         k == Kind::kExponentE || k == Kind::kGeneral || k == Kind::kCharacter;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The name of a descriptor as it would be written, for messages: "f8.2", "3x".
std::string DescriptorName(const Item& item) {
  std::string name;
  switch (item.kind) {
    case Kind::kText: return "a quoted text";
    case Kind::kSkip: return std::to_string(item.width) + "x";
    case Kind::kTab: return "t" + std::to_string(item.width);
    case Kind::kSlash: return "/";
    case Kind::kGroupBegin: return "(";
    case Kind::kGroupEnd: return ")";
    case Kind::kInteger: name = "i"; break;
    case Kind::kFixed: name = "f"; break;
    case Kind::kExponentD: name = "d"; break;
    case Kind::kExponentE: name = "e"; break;
    case Kind::kGeneral: name = "g"; break;
    case Kind::kCharacter: name = "a"; break;
  }
  if (item.kind == Kind::kCharacter && item.width == 0) return name;
  name += std::to_string(item.width);
  if (item.kind != Kind::kCharacter && !(item.kind == Kind::kInteger && item.digits < 0)) {
    name += '.';
    name += std::to_string(item.digits);
  }
  return name;
}

// What one list level of the layout adds up to: the expanded size of its texts,
// blanks and slashes (saturating), and whether it holds a field for values.
struct ListSummary {
  long weight = 0;
  bool has_field = false;
};

long SaturatingAdd(long a, long b) {
  const long cap = FieldLayout::kMaxExpandedText + 1;
  return std::min(cap, a + b);
}

long SaturatingMultiply(long a, long b) {
  const long cap = FieldLayout::kMaxExpandedText + 1;
  if (a == 0 || b == 0) return 0;
  if (a > cap / b) return cap;
  return std::min(cap, a * b);
}

class LayoutParser {
 public:
  LayoutParser(std::string_view text, std::string& texts, std::vector<Item>& items)
      : text_(text), texts_(texts), items_(items) {}

  // Parses the whole text; returns whether it holds a field.
  ListSummary Parse() {
    SkipBlanks();
    if (AtEnd()) Fail(0, "the layout is empty; expected '(' to open it");
    if (Peek() != '(') Fail(pos_, "expected '(' to open the layout");
    ++pos_;
    const ListSummary summary = ParseList(1);
    // ParseList stops at the closing parenthesis.
    ++pos_;
    SkipBlanks();
    if (!AtEnd()) Fail(pos_, "unexpected text after the closing parenthesis");
    CheckWeight(summary, pos_);
    return summary;
  }

  [[noreturn]] void Fail(std::size_t position, std::string_view what) const {
    std::string message = "field layout '";
    message += text_;
    message += "': ";
    message += what;
    message += " (position ";
    message += std::to_string(position + 1);
    message += ')';
    throw LayoutError(message);
  }

 private:
  enum class Previous { kStart, kComma, kLoose, kTight };

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(Peek())) ++pos_;
  }

  void CheckWeight(const ListSummary& summary, std::size_t position) const {
    if (summary.weight > FieldLayout::kMaxExpandedText) {
      Fail(position, "repeated texts, blanks and slashes expand to more than " +
                         std::to_string(FieldLayout::kMaxExpandedText) + " characters");
    }
  }

  // Reads an unsigned number; blanks between digits are ignored as in the rest
  // of the layout. Saturates far above every limit so that the range check can
  // name the value without overflowing.
  // The number's text as written is kept for the range check's message, which
  // follows each read at once.
  bool ReadNumber(long& value) {
    SkipBlanks();
    if (AtEnd() || !IsDigit(Peek())) return false;
    value = 0;
    const std::size_t first = pos_;
    std::size_t last = pos_;
    while (!AtEnd() && (IsDigit(Peek()) || IsBlank(Peek()))) {
      if (IsDigit(Peek())) {
        value = std::min(999999999L, value * 10 + (Peek() - '0'));
        last = pos_;
      }
      ++pos_;
    }
    number_text_ = text_.substr(first, last + 1 - first);
    return true;
  }

  int CheckRange(long value, long low, long high, std::size_t position, std::string_view what) {
    if (value < low || value > high) {
      Fail(position, std::string(what) + " must be between " + std::to_string(low) + " and " +
                         std::to_string(high) + ", found " + std::string(number_text_));
    }
    return static_cast<int>(value);
  }

  std::size_t Push(const Item& item) {
    if (items_.size() >= static_cast<std::size_t>(FieldLayout::kMaxItems)) {
      Fail(pos_, "the layout has more than " + std::to_string(FieldLayout::kMaxItems) + " items");
    }
    items_.push_back(item);
    return items_.size() - 1;
  }

  // A list up to (not past) its closing parenthesis.
  ListSummary ParseList(int depth) {
    ListSummary summary;
    Previous previous = Previous::kStart;
    for (;;) {
      SkipBlanks();
      if (AtEnd()) Fail(pos_, "the layout ends before its closing parenthesis");
      const char c = Peek();
      if (c == ')') {
        if (previous == Previous::kComma) Fail(pos_, "an item is missing before ')'");
        return summary;
      }
      if (c == ',') {
        if (previous == Previous::kStart || previous == Previous::kComma) {
          Fail(pos_, "an item is missing before ','");
        }
        previous = Previous::kComma;
        ++pos_;
        continue;
      }
      const std::size_t start = pos_;
      const bool loose = ParseElement(depth, summary);
      // Commas may be left out only next to a quoted text or a slash.
      if (previous == Previous::kTight && !loose) Fail(start, "a comma is missing before this item");
      previous = loose ? Previous::kLoose : Previous::kTight;
    }
  }

  // One element; returns true when it is a quoted text or a slash, next to which
  // the separating comma may be omitted.
  bool ParseElement(int depth, ListSummary& summary) {
    const std::size_t start = pos_;
    long count = 0;
    const bool has_count = ReadNumber(count);
    SkipBlanks();
    if (AtEnd()) Fail(pos_, "the layout ends before its closing parenthesis");
    const char c = Lower(Peek());

    if (c == '(') {
      ParseGroup(depth, has_count ? CheckRange(count, 1, FieldLayout::kMaxRepeat, start, "a repeat count") : 1,
                 summary);
      return false;
    }
    if (c == '/') {
      const int repeat =
          has_count ? CheckRange(count, 1, FieldLayout::kMaxRepeat, start, "a repeat count") : 1;
      ++pos_;
      Item slash;
      slash.kind = Kind::kSlash;
      slash.repeat = repeat;
      Push(slash);
      summary.weight = SaturatingAdd(summary.weight, repeat);
      return true;
    }
    if (c == '\'' || c == '"') {
      if (has_count) Fail(start, "a repeat count before a quoted text needs parentheses, as in 3('-')");
      ParseText(summary);
      return true;
    }
    if (c == 'x') {
      const int n =
          has_count ? CheckRange(count, 1, FieldLayout::kMaxPosition, start, "the count of x") : 1;
      ++pos_;
      Item skip;
      skip.kind = Kind::kSkip;
      skip.width = n;
      Push(skip);
      summary.weight = SaturatingAdd(summary.weight, n);
      return false;
    }
    if (c == 't') {
      if (has_count) Fail(start, "a count cannot stand before t");
      ParseTab(start, summary);
      return false;
    }
    ParseField(c, start, has_count, count, summary);
    return false;
  }

  // A parenthesized group repeated `repeat` times, from its '(' on.
  void ParseGroup(int depth, int repeat, ListSummary& summary) {
    if (depth + 1 > FieldLayout::kMaxNesting) {
      Fail(pos_, "groups are nested more than " + std::to_string(FieldLayout::kMaxNesting) +
                     " deep");
    }
    ++pos_;
    Item begin;
    begin.kind = Kind::kGroupBegin;
    begin.repeat = repeat;
    const std::size_t begin_index = Push(begin);
    const ListSummary inner = ParseList(depth + 1);
    ++pos_;  // the group's ')'
    Item end;
    end.kind = Kind::kGroupEnd;
    end.repeat = repeat;
    end.partner = static_cast<int>(begin_index);
    const std::size_t end_index = Push(end);
    items_[begin_index].partner = static_cast<int>(end_index);
    // A group with a field uses at least one value per round, so its texts
    // count once between two values; a group without one expands fully. Every
    // round costs a step even when the group is empty.
    if (inner.has_field) {
      summary.has_field = true;
      summary.weight = SaturatingAdd(summary.weight, SaturatingAdd(inner.weight, 1));
    } else {
      summary.weight =
          SaturatingAdd(summary.weight, SaturatingMultiply(SaturatingAdd(inner.weight, 1), repeat));
    }
    CheckWeight(summary, pos_ - 1);
  }

  // The tab t<n>, from its t on; `start` is where the element began.
  void ParseTab(std::size_t start, ListSummary& summary) {
    ++pos_;
    SkipBlanks();
    if (!AtEnd() && (Lower(Peek()) == 'l' || Lower(Peek()) == 'r')) {
      Fail(start, std::string("the descriptor t") + Lower(Peek()) + " is not supported");
    }
    long n = 0;
    if (!ReadNumber(n)) Fail(pos_, "t needs a column number, as in t25");
    Item tab;
    tab.kind = Kind::kTab;
    tab.width = CheckRange(n, 1, FieldLayout::kMaxPosition, start, "the column of t");
    Push(tab);
    // A tab far to the right can make a record that long.
    summary.weight = SaturatingAdd(summary.weight, tab.width);
  }

  // A field descriptor (i, f, d, e, g, a) with its optional repeat count, from the
  // descriptor's letter c on; `start` is where the element began.
  void ParseField(char c, std::size_t start, bool has_count, long count, ListSummary& summary) {
    Kind kind;
    switch (c) {
      case 'i': kind = Kind::kInteger; break;
      case 'f': kind = Kind::kFixed; break;
      case 'd': kind = Kind::kExponentD; break;
      case 'e': kind = Kind::kExponentE; break;
      case 'g': kind = Kind::kGeneral; break;
      case 'a': kind = Kind::kCharacter; break;
      default: {
        if (c == ')' || c == ',') {
          Fail(pos_, "a count must be followed by a descriptor or a group");
        }
        std::string what = "'";
        what += text_[pos_];
        what += "' is not a field layout descriptor";
        Fail(pos_, what);
      }
    }
    ++pos_;
    Item field;
    field.kind = kind;
    field.repeat =
        has_count ? CheckRange(count, 1, FieldLayout::kMaxRepeat, start, "a repeat count") : 1;
    long w = 0;
    const std::size_t width_at = pos_;
    if (!ReadNumber(w)) {
      if (kind != Kind::kCharacter) Fail(pos_, std::string(1, c) + " needs a width, as in " + c + "8");
      w = 0;
    } else {
      CheckRange(w, 1, FieldLayout::kMaxWidth, width_at, "a width");
    }
    field.width = static_cast<int>(w);
    field.digits = kind == Kind::kInteger ? -1 : 0;
    SkipBlanks();
    const bool has_point = !AtEnd() && Peek() == '.';
    if (kind == Kind::kCharacter) {
      if (has_point) Fail(pos_, "a cannot have a number of decimals");
    } else if (kind == Kind::kInteger) {
      if (has_point) {
        ++pos_;
        long m = 0;
        if (!ReadNumber(m)) Fail(pos_, "expected the least number of digits after 'i" +
                                           std::to_string(w) + ".'");
        field.digits = CheckRange(m, 0, w, pos_ - 1, "the least number of digits");
      }
    } else {
      if (!has_point) {
        Fail(pos_, std::string(1, c) + " needs a number of decimals, as in " + c +
                       std::to_string(w) + ".2");
      }
      ++pos_;
      long d = 0;
      if (!ReadNumber(d)) Fail(pos_, "expected a number of decimals after the point");
      field.digits = CheckRange(d, 0, FieldLayout::kMaxWidth, pos_ - 1, "a number of decimals");
      SkipBlanks();
      if (!AtEnd() && Lower(Peek()) == 'e' && (kind == Kind::kExponentE || kind == Kind::kGeneral)) {
        Fail(pos_, "exponent widths (as in e12.4e3) are not supported");
      }
    }
    Push(field);
    summary.has_field = true;
    summary.weight = SaturatingAdd(summary.weight, 1);
  }

  void ParseText(ListSummary& summary) {
    const char quote = Peek();
    const std::size_t start = pos_;
    ++pos_;
    Item text;
    text.kind = Kind::kText;
    text.text_begin = texts_.size();
    for (;;) {
      if (AtEnd()) Fail(start, "a quoted text is not closed");
      const char c = Peek();
      ++pos_;
      if (c == quote) {
        // A doubled quote stands for one quote character.
        if (!AtEnd() && Peek() == quote) {
          texts_ += quote;
          ++pos_;
          continue;
        }
        break;
      }
      texts_ += c;
    }
    text.text_length = texts_.size() - text.text_begin;
    Push(text);
    summary.weight =
        SaturatingAdd(summary.weight, std::max<long>(1, static_cast<long>(text.text_length)));
  }

  std::string_view text_;
  std::string& texts_;
  std::vector<Item>& items_;
  std::size_t pos_ = 0;
  std::string_view number_text_;  // the last number read, as written
};

}  // namespace

FieldLayout::FieldLayout(std::string_view text) : text_(text) {
  LayoutParser parser(text_, texts_, items_);
  has_field_ = parser.Parse().has_field;
  // Reversion goes to the last group at the outermost level (the group whose
  // ')' is the last one before the layout's own), or to the start.
  int depth = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].kind == Kind::kGroupBegin) {
      if (depth == 0) reversion_ = i;
      ++depth;
    } else if (items_[i].kind == Kind::kGroupEnd) {
      --depth;
    }
  }
  for (std::size_t i = reversion_; i < items_.size(); ++i) {
    if (IsValueKind(items_[i].kind)) reversion_has_field_ = true;
  }
  for (const Item& item : items_) {
    const bool readable = item.kind == Kind::kSkip || item.kind == Kind::kTab ||
                          item.kind == Kind::kSlash || item.kind == Kind::kGroupBegin ||
                          item.kind == Kind::kGroupEnd || item.kind == Kind::kInteger ||
                          item.kind == Kind::kFixed || item.kind == Kind::kExponentD ||
                          item.kind == Kind::kExponentE || item.kind == Kind::kGeneral;
    if (!readable) {
      unreadable_ = item.kind == Kind::kText ? std::string("a quoted text") : DescriptorName(item);
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Writing one value into its field

namespace {

constexpr int kDigitBuffer = 2 * FieldLayout::kMaxWidth + 400;

[[noreturn]] void FailValue(const std::string& layout, const Item& item, std::string_view what) {
  throw LayoutError("field layout '" + layout + "': " + DescriptorName(item) + " " +
                    std::string(what));
}

void Fill(char* field, int width, char c) { std::memset(field, c, static_cast<std::size_t>(width)); }

// Right-aligns `text` in the field, or fills it with asterisks when it does not fit.
void RightAlign(char* field, int width, std::string_view text) {
  if (static_cast<int>(text.size()) > width) {
    Fill(field, width, '*');
    return;
  }
  const int lead = width - static_cast<int>(text.size());
  Fill(field, lead, ' ');
  std::memcpy(field + lead, text.data(), text.size());
}

// NaN right-aligned; Infinity when it fits, else Inf, else asterisks.
void PutNonFinite(char* field, int width, double x) {
  if (std::isnan(x)) {
    RightAlign(field, width, "NaN");
  } else if (x > 0) {
    RightAlign(field, width, width >= 8 ? "Infinity" : "Inf");
  } else {
    RightAlign(field, width, width >= 9 ? "-Infinity" : "-Inf");
  }
}

void PutInteger(char* field, int width, int least_digits, long long v) {
  // Iw.m pads to m digits and m may be as large as the widest field.
  char buffer[FieldLayout::kMaxWidth + 24];
  int n = 0;
  const bool negative = v < 0;
  // Work with the magnitude as unsigned so that the most negative value is safe.
  unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  char digits[FieldLayout::kMaxWidth + 24];
  int digit_count = 0;
  while (magnitude > 0) {
    digits[digit_count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  const int least = least_digits < 0 ? 1 : least_digits;
  while (digit_count < least) digits[digit_count++] = '0';
  if (negative) buffer[n++] = '-';
  for (int i = digit_count - 1; i >= 0; --i) buffer[n++] = digits[i];
  RightAlign(field, width, std::string_view(buffer, static_cast<std::size_t>(n)));
}

void PutFixed(char* field, int width, int decimals, double x) {
  if (!std::isfinite(x)) {
    PutNonFinite(field, width, x);
    return;
  }
  const bool negative = std::signbit(x);
  const double magnitude = std::fabs(x);
  // More integer digits than the field has columns: no need to produce them.
  // (Every double fits the digit buffer: 309 integer digits and d <= 1000.)
  if (magnitude >= std::pow(10.0, width)) {
    Fill(field, width, '*');
    return;
  }
  char buffer[kDigitBuffer];
  char* p = buffer + 1;  // room for the sign
  const auto result = std::to_chars(p, buffer + sizeof buffer - 1, magnitude,
                                    std::chars_format::fixed, decimals);
  char* end = result.ptr;
  if (decimals == 0) *end++ = '.';
  // The zero before the point of a magnitude below 1 is dropped when the field
  // has no room for it (but a lone "0." keeps its only digit).
  if (p[0] == '0' && p[1] == '.' && decimals > 0 &&
      (end - p) + (negative ? 1 : 0) > width) {
    ++p;
  }
  if (negative) *--p = '-';
  RightAlign(field, width, std::string_view(p, static_cast<std::size_t>(end - p)));
}

// 0.ddddD+ee: the exponent loses its letter when it needs three digits.
void PutExponent(char* field, int width, int decimals, char letter, double x) {
  if (!std::isfinite(x)) {
    PutNonFinite(field, width, x);
    return;
  }
  const bool negative = std::signbit(x);
  const double magnitude = std::fabs(x);
  char digits[kDigitBuffer];
  int exponent = 0;
  if (magnitude == 0) {
    Fill(digits, decimals, '0');
  } else {
    char scientific[kDigitBuffer];
    const auto result = std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                                      std::chars_format::scientific, decimals - 1);
    // d.ddde[+-]xx: the digits without the point, then the exponent.
    int n = 0;
    const char* q = scientific;
    for (; q < result.ptr && *q != 'e'; ++q) {
      if (*q != '.') digits[n++] = *q;
    }
    ++q;  // 'e'
    std::from_chars(*q == '+' ? q + 1 : q, result.ptr, exponent);
    exponent += 1;  // 0.ddd form
  }
  const int exponent_magnitude = exponent < 0 ? -exponent : exponent;
  // sign, "0.", the digits, then "D+dd" or "+ddd"; the leading zero is the
  // first thing to go when the field is too narrow.
  const int full_length = (negative ? 1 : 0) + 2 + decimals + 4;
  char buffer[kDigitBuffer];
  int n = 0;
  if (negative) buffer[n++] = '-';
  if (full_length <= width) buffer[n++] = '0';
  buffer[n++] = '.';
  std::memcpy(buffer + n, digits, static_cast<std::size_t>(decimals));
  n += decimals;
  if (exponent_magnitude <= 99) buffer[n++] = letter;
  buffer[n++] = exponent < 0 ? '-' : '+';
  if (exponent_magnitude > 99) buffer[n++] = static_cast<char>('0' + exponent_magnitude / 100);
  buffer[n++] = static_cast<char>('0' + exponent_magnitude / 10 % 10);
  buffer[n++] = static_cast<char>('0' + exponent_magnitude % 10);
  RightAlign(field, width, std::string_view(buffer, static_cast<std::size_t>(n)));
}

// Gw.d: fixed point with d significant digits and four trailing blanks when
// the rounded magnitude lies in [0.1, 10**d), exponent form otherwise.
void PutGeneral(char* field, int width, int decimals, double x) {
  if (!std::isfinite(x)) {
    PutNonFinite(field, width, x);
    return;
  }
  constexpr int kTrailing = 4;
  const double magnitude = std::fabs(x);
  int exponent = 0;  // of the rounded value in 0.ddd form
  if (magnitude != 0) {
    char scientific[kDigitBuffer];
    const auto result = std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                                      std::chars_format::scientific, decimals - 1);
    const char* e = std::find(scientific, result.ptr, 'e');
    std::from_chars(e[1] == '+' ? e + 2 : e + 1, result.ptr, exponent);
    exponent += 1;
  }
  if (magnitude == 0 || (exponent >= 0 && exponent <= decimals)) {
    const int fixed_width = width - kTrailing;
    if (fixed_width < 1) {
      Fill(field, width, '*');
      return;
    }
    PutFixed(field, fixed_width, magnitude == 0 ? decimals - 1 : decimals - exponent, x);
    // An overflowing fixed part stars the whole field, trailing blanks included.
    Fill(field + fixed_width, kTrailing, field[0] == '*' ? '*' : ' ');
    return;
  }
  PutExponent(field, width, decimals, 'E', x);
}

void PutCharacter(char* field, int width, std::string_view text) {
  if (static_cast<int>(text.size()) >= width) {
    std::memcpy(field, text.data(), static_cast<std::size_t>(width));
    return;
  }
  RightAlign(field, width, text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Walking the values

// The next value of a FieldValues list, across scalars and spans.
struct FieldLayout::Cursor {
  const FieldValues& values;
  int item = 0;
  std::size_t element = 0;

  // Skips empty spans; true when a value is left.
  bool HasValue() {
    while (item < values.item_count()) {
      const FieldValues::Item& v = values.item(item);
      std::size_t size = 1;
      switch (v.kind) {
        case FieldValues::Kind::kInts: size = v.ints.size(); break;
        case FieldValues::Kind::kDoubles: size = v.doubles.size(); break;
        case FieldValues::Kind::kTexts: size = v.texts.size(); break;
        default: break;
      }
      if (element < size) return true;
      ++item;
      element = 0;
    }
    return false;
  }
  void Advance() { ++element; }
};

namespace {

// Writes the current value of the cursor into `field` under `item`.
void PutValue(const std::string& layout, const Item& item, const FieldValues::Item& v,
              std::size_t element, char* field) {
  using VKind = FieldValues::Kind;
  const bool is_int = v.kind == VKind::kInt || v.kind == VKind::kInts;
  const bool is_double = v.kind == VKind::kDouble || v.kind == VKind::kDoubles;
  const bool is_text = v.kind == VKind::kText || v.kind == VKind::kTexts;
  const long long int_value =
      v.kind == VKind::kInt ? v.int_value : (v.kind == VKind::kInts ? v.ints[element] : 0);
  double double_value = 0;
  if (is_double) double_value = v.kind == VKind::kDouble ? v.double_value : v.doubles[element];
  if (is_int) double_value = static_cast<double>(int_value);
  std::string_view text;
  if (is_text) text = v.kind == VKind::kText ? v.text : std::string_view(v.texts[element]);

  switch (item.kind) {
    case Kind::kInteger:
      if (!is_int) FailValue(layout, item, is_text ? "needs an integer, found a text"
                                                     : "needs an integer, found a double");
      PutInteger(field, item.width, item.digits, int_value);
      return;
    case Kind::kCharacter:
      if (!is_text) FailValue(layout, item, "needs a text, found a number");
      PutCharacter(field, item.width == 0 ? static_cast<int>(text.size()) : item.width, text);
      return;
    default:
      break;
  }
  if (is_text) FailValue(layout, item, "needs a number, found a text");
  switch (item.kind) {
    case Kind::kFixed:
      PutFixed(field, item.width, item.digits, double_value);
      return;
    case Kind::kExponentD:
    case Kind::kExponentE:
      if (item.digits < 1) FailValue(layout, item, "cannot write a value: it needs at least one digit");
      PutExponent(field, item.width, item.digits, item.kind == Kind::kExponentD ? 'D' : 'E',
                  double_value);
      return;
    case Kind::kGeneral:
      if (item.digits < 1) FailValue(layout, item, "cannot write a value: it needs at least one digit");
      PutGeneral(field, item.width, item.digits, double_value);
      return;
    default:
      return;
  }
}

// The record under construction: characters go to `out` from record_start on;
// `end` is one past the last column actually written, so blanks that only
// positioning produced are not kept at the end of the record.
struct RecordBuilder {
  std::string& out;
  std::size_t record_start;
  std::size_t column = 0;
  std::size_t end = 0;
  long records = 0;

  char* Reserve(std::size_t width) {
    const std::size_t need = record_start + column + width;
    if (out.size() < need) out.resize(need, ' ');
    char* p = out.data() + record_start + column;
    column += width;
    end = std::max(end, column);
    return p;
  }
  void Finish() {
    out.resize(record_start + end);
    out += '\n';
    ++records;
    record_start = out.size();
    column = 0;
    end = 0;
  }
};

}  // namespace

template <class Step, class AtEnd>
void FieldLayout::Walk(Step&& step, AtEnd&& at_end) const {
  struct Frame {
    std::size_t begin;
    int remaining;
  };
  std::array<Frame, kMaxNesting + 1> stack{};
  int depth = 0;
  std::size_t i = 0;
  for (;;) {
    if (i == items_.size()) {
      if (!at_end()) return;
      i = reversion_;
      depth = 0;
      continue;
    }
    const Item& item = items_[i];
    if (item.kind == Kind::kGroupBegin) {
      stack[static_cast<std::size_t>(depth++)] = Frame{i, item.repeat};
      ++i;
    } else if (item.kind == Kind::kGroupEnd) {
      Frame& top = stack[static_cast<std::size_t>(depth - 1)];
      if (--top.remaining > 0) {
        i = top.begin + 1;
      } else {
        --depth;
        ++i;
      }
    } else {
      if (!step(item)) return;
      ++i;
    }
  }
}

void FieldLayout::Run(const FieldValues& values, std::string& out, long max_records) const {
  Cursor cursor{values};
  if (!has_field_ && cursor.HasValue()) {
    throw LayoutError("field layout '" + text_ + "' has no field for the values given");
  }
  RecordBuilder record{out, out.size()};
  const auto at_end = [&] {
    record.Finish();
    if (record.records >= max_records || !cursor.HasValue()) return false;
    if (!reversion_has_field_) {
      throw LayoutError("field layout '" + text_ + "' has no field to take the remaining values");
    }
    return true;
  };
  const auto step = [&](const Item& item) {
    switch (item.kind) {
      case Kind::kText:
        if (item.text_length > 0) {
          std::memcpy(record.Reserve(item.text_length), texts_.data() + item.text_begin,
                      item.text_length);
        }
        return true;
      case Kind::kSkip:
        record.column += static_cast<std::size_t>(item.width);
        return true;
      case Kind::kTab:
        record.column = static_cast<std::size_t>(item.width - 1);
        return true;
      case Kind::kSlash:
        for (int r = 0; r < item.repeat; ++r) {
          record.Finish();
          if (record.records >= max_records) return false;
        }
        return true;
      default:
        for (int r = 0; r < item.repeat; ++r) {
          if (!cursor.HasValue()) {
            record.Finish();
            return false;
          }
          const FieldValues::Item& v = values.item(cursor.item);
          const std::size_t width =
              item.kind == Kind::kCharacter && item.width == 0
                  ? (v.kind == FieldValues::Kind::kText
                         ? v.text.size()
                         : (v.kind == FieldValues::Kind::kTexts ? v.texts[cursor.element].size() : 0))
                  : static_cast<std::size_t>(item.width);
          // Reserve first, then fill: a failure leaves blanks, never garbage.
          char* field = record.Reserve(width);
          PutValue(text_, item, v, cursor.element, field);
          cursor.Advance();
        }
        return true;
    }
  };
  Walk(step, at_end);
}

void FieldLayout::Format(const FieldValues& values, std::string& out) const {
  Run(values, out, std::numeric_limits<long>::max());
}

std::string FieldLayout::FormatToText(const FieldValues& values, std::size_t length) const {
  std::string out;
  Run(values, out, 1);
  out.pop_back();  // the record's line break
  out.resize(length, ' ');
  return out;
}

// ---------------------------------------------------------------------------
// Reading numeric fields

void FieldLayout::Read(LineReader& lines, std::span<double> values) const {
  if (!unreadable_.empty()) {
    throw LayoutError("field layout '" + text_ + "' cannot be used to read numbers: " +
                      unreadable_ + " is not a numeric field, x, t or /");
  }
  const std::size_t count = values.size();
  std::size_t next = 0;
  const auto next_line = [&] {
    if (!lines.ReadLine()) {
      lines.EndedWhileReading("value " + std::to_string(next + 1) + " of " +
                              std::to_string(count) + " with the layout " + text_);
    }
  };
  if (count > 0 && !has_field_) {
    throw LayoutError("field layout '" + text_ + "' has no field for the values to read");
  }
  next_line();
  std::size_t column = 0;
  const auto at_end = [&] {
    if (next == count) return false;
    if (!reversion_has_field_) {
      throw LayoutError("field layout '" + text_ + "' has no field to take the remaining values");
    }
    next_line();
    column = 0;
    return true;
  };
  const auto step = [&](const Item& item) {
    switch (item.kind) {
      case Kind::kSkip:
        column += static_cast<std::size_t>(item.width);
        return true;
      case Kind::kTab:
        column = static_cast<std::size_t>(item.width - 1);
        return true;
      case Kind::kSlash:
        for (int r = 0; r < item.repeat; ++r) next_line();
        column = 0;
        return true;
      default:
        for (int r = 0; r < item.repeat; ++r) {
          if (next == count) return false;
          const std::string& line = lines.line();
          const std::size_t width = static_cast<std::size_t>(item.width);
          // Columns beyond the end of the line read as blanks.
          std::string_view field;
          if (column < line.size()) {
            field = std::string_view(line).substr(column, width);
          }
          const DecimalStatus status =
              ParseDecimalNumber(field, item.kind == Kind::kInteger ? 0 : item.digits,
                                item.kind == Kind::kInteger, values[next]);
          if (status != DecimalStatus::kOk) {
            std::string detail = status == DecimalStatus::kTooLarge
                                     ? "the number is too large for double precision"
                                     : "expected a number";
            detail += " in columns " + std::to_string(column + 1) + "-" +
                      std::to_string(column + width) + " (" + DescriptorName(item) + "), found '";
            detail += field;
            detail += "'";
            lines.Fail(detail, static_cast<int>(next + 1));
          }
          ++next;
          column += width;
        }
        return true;
    }
  };
  Walk(step, at_end);
}

// ---------------------------------------------------------------------------
// Free form

namespace {

void AppendInteger(long long x, std::string& out) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
  out.append(buffer, result.ptr);
}

void AppendDouble(double x, std::string& out) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (std::isinf(x)) {
    out += x > 0 ? "Infinity" : "-Infinity";
    return;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 17);
  out.append(buffer, result.ptr);
}

}  // namespace

void FormatFreeForm(const FieldValues& values, std::string& out) {
  using VKind = FieldValues::Kind;
  out += ' ';
  bool first = true;
  const auto separate = [&] {
    if (!first) out += ' ';
    first = false;
  };
  for (int i = 0; i < values.item_count(); ++i) {
    const FieldValues::Item& v = values.item(i);
    switch (v.kind) {
      case VKind::kInt:
        separate();
        AppendInteger(v.int_value, out);
        break;
      case VKind::kDouble:
        separate();
        AppendDouble(v.double_value, out);
        break;
      case VKind::kText:
        separate();
        out += v.text;
        break;
      case VKind::kInts:
        for (int x : v.ints) {
          separate();
          AppendInteger(x, out);
        }
        break;
      case VKind::kDoubles:
        for (double x : v.doubles) {
          separate();
          AppendDouble(x, out);
        }
        break;
      case VKind::kTexts:
        for (const std::string& x : v.texts) {
          separate();
          out += x;
        }
        break;
    }
  }
  out += '\n';
}

}  // namespace choicefit
