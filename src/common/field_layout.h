#pragma once
// The field layout notation: a parenthesised list of edit descriptors such as
// (1x,'lambda',i2,3x,'fixed',4x,d15.7,/). A layout is parsed once into a plain
// list of items; writing applies it to a list of values and produces records,
// reading takes numeric fields from text lines.
//
// Call sites keep their layouts as function-local constants, parsed once:
//   static const FieldLayout kLine("(1x,i5,8d15.7)");
//   report.Write(kLine, nobs, values);
//
// Output rules: Iw (and Iw.m) take integers; Fw.d, Dw.d, Ew.d and Gw.d take
// doubles (an integer is converted); Aw (or A, the text's own width) takes
// texts. A value that does not fit its field is written as w asterisks. The
// minus sign follows the sign of the value, so a negative value that rounds to
// zero, and negative zero, are written "-0.00". NaN is right-aligned; an
// infinity is "Infinity"/"-Infinity" when the field is wide enough, else
// "Inf"/"-Inf", else asterisks. A slash and the end of the layout each end a
// record; blanks that only nX or Tn would leave at the end of a record are not
// written. When the values run out, texts, positions and slashes are still
// processed up to the next field or the end of the layout. When the layout ends
// with values left, writing goes on in a new record from the last group at the
// outermost level (with its repeat count), or from the start.
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace choicefit {

class LineReader;

// A malformed layout text; the message names the problem and the position.
class LayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Non-owning list of the values of one write: scalars and spans, whose elements
// count as consecutive values. Holds at most kCapacity items; no heap use.
class FieldValues {
 public:
  static constexpr int kCapacity = 24;
  enum class Kind { kInt, kDouble, kText, kInts, kDoubles, kTexts };
  struct Item {
    Kind kind;
    long long int_value = 0;
    double double_value = 0;
    std::string_view text;
    std::span<const int> ints;
    std::span<const double> doubles;
    std::span<const std::string> texts;
  };

  FieldValues& Add(int v);
  FieldValues& Add(long v);
  FieldValues& Add(long long v);
  FieldValues& Add(double v);
  FieldValues& Add(std::string_view v);
  FieldValues& Add(const std::string& v) { return Add(std::string_view(v)); }
  FieldValues& Add(const char* v) { return Add(std::string_view(v)); }
  FieldValues& Add(std::span<const int> v);
  FieldValues& Add(std::span<const double> v);
  FieldValues& Add(std::span<const std::string> v);

  int item_count() const { return count_; }
  const Item& item(int i) const { return items_[i]; }
  std::size_t value_count() const;

 private:
  Item items_[kCapacity];
  int count_ = 0;
};

template <class... A>
FieldValues Values(const A&... a) {
  FieldValues v;
  (v.Add(a), ...);
  return v;
}

class FieldLayout {
 public:
  // Limits that keep any layout text bounded in memory and time.
  static constexpr int kMaxRepeat = 10000;
  static constexpr int kMaxWidth = 1000;
  static constexpr int kMaxPosition = 10000;
  static constexpr int kMaxNesting = 16;
  static constexpr int kMaxItems = 4096;

  // Parses the text; throws LayoutError when it is malformed.
  explicit FieldLayout(std::string_view text);

  const std::string& text() const { return text_; }

  // Appends every record written with these values to out, each followed by '\n'.
  // Throws LayoutError when a value is of the wrong kind for its field or values
  // are left that no field of the layout can take.
  void Format(const FieldValues& values, std::string& out) const;
  // The first record, cut or blank-padded to `length` characters (file names,
  // layouts built at run time).
  std::string FormatToText(const FieldValues& values, std::size_t length) const;

  // Reads values.size() numbers with this layout from the reader (input side:
  // F, E, D, G and I fields, nX, Tn, /, groups and reversion). Starts on the
  // next line and leaves the rest of the last line unread. A field is w columns
  // (a short line reads as blank-padded); blanks in it are ignored and an
  // all-blank field reads as 0; without a decimal point its last d digits are
  // the fraction; exponents as 1.5E3, 1.5D3 or 1.5+3. Throws IoError naming the
  // line and the value number when a field is not a number (a lone sign or
  // point, NaN, a magnitude beyond double precision) or the input ends; throws
  // LayoutError (before reading anything) when the layout holds a descriptor
  // that cannot be read.
  void Read(LineReader& lines, std::span<double> values) const;

  // Total characters, blanks and records that repeated texts, blanks and slashes
  // without a field between them may expand to; keeps an all-text layout such as
  // 9999(9999('-')) from running away.
  static constexpr long kMaxExpandedText = 1000000;

  // One parsed edit descriptor. Groups are a begin and an end item that point at
  // each other; texts point into the layout's own text store.
  struct Item {
    enum class Kind {
      kText,       // 'text' or "text"
      kSkip,       // nX: width = n
      kTab,        // Tn: width = n
      kSlash,      // /, repeated `repeat` times
      kInteger,    // Iw or Iw.m (digits = m, -1 when absent)
      kFixed,      // Fw.d
      kExponentD,  // Dw.d
      kExponentE,  // Ew.d
      kGeneral,    // Gw.d
      kCharacter,  // Aw (width 0: the text's own length)
      kGroupBegin,
      kGroupEnd,
    };
    Kind kind = Kind::kText;
    int repeat = 1;
    int width = 0;
    int digits = 0;
    int partner = -1;            // the matching group item
    std::size_t text_begin = 0;  // kText: position in the text store
    std::size_t text_length = 0;
  };

  const std::vector<Item>& items() const { return items_; }

 private:
  struct Cursor;
  void Run(const FieldValues& values, std::string& out, long max_records) const;
  // The one walk of the items that writing and reading share: groups repeated, and
  // at the end of the list back to the reversion point. step(item) gets every item
  // but the group marks and returns false to end the walk; at_end() is called at the
  // end of the list and returns false to end the walk, true to start again.
  template <class Step, class AtEnd>
  void Walk(Step&& step, AtEnd&& at_end) const;

  std::string text_;
  std::string texts_;         // the quoted texts, unquoted, one after the other
  std::vector<Item> items_;
  std::size_t reversion_ = 0;  // item where writing and reading start again
  bool has_field_ = false;            // the layout holds a value descriptor
  bool reversion_has_field_ = false;  // ... and so does its part from reversion_ on
  std::string unreadable_;            // first descriptor that input cannot use
};

// Free-form record: one blank, then the values separated by blanks; doubles with
// 17 significant digits so that they read back exactly; texts without quotes.
// Appends the record and its '\n' to out.
void FormatFreeForm(const FieldValues& values, std::string& out);

}  // namespace choicefit
