#pragma once
// Free-form list input: values separated by blanks, commas or line ends. Every
// list starts on a new line and may continue over several lines until its values
// are read; the rest of its last line is skipped. A slash ends the list early and
// leaves the remaining values unchanged; r*v stands for r copies of v; '!' starts
// a comment to the end of the line. Names are one token of up to 10 characters,
// quoted with ' or " when they hold blanks, commas or slashes (a doubled quote
// inside stands for one). Numbers are read as ParseDecimalNumber and
// ParseDecimalInteger read them: 12, -3, 0.1, .1, 5., 1e-9, 1.0E-9, 1.0D-9, 1.5+3.
//
// Errors are IoErrors naming the line and the value number within the list: a
// token of the wrong kind, two commas with no value between them, a repeat
// count outside 1..kMaxRepeat, a name longer than 10 characters, a number
// beyond double precision, NaN or infinity, input that ends inside the list.
#include <string>
#include <string_view>

#include "common/input_warnings.h"
#include "common/line_reader.h"

namespace choicefit {

class FreeFormReader {
 public:
  static constexpr int kMaxRepeat = 1000000;

  explicit FreeFormReader(LineReader& lines) : lines_(lines) {}

  // Starts a list on the next line. `what` names the list in error messages
  // ("alternative 2 columns", ...); `values`, when known, is how many it holds.
  // For definition records (ForDefinitionRecords), a word where a value is
  // expected says where a list or a value too few above it would have left the
  // reader: at a caption on the first value of a list, or on a line after the one
  // the list began on.
  void BeginList(std::string_view what, int values = 0);
  // Each returns false when the list was ended by a slash (the value is left
  // unchanged); throws IoError on a token of the wrong kind or the end of input.
  bool Read(int& value);
  bool Read(long long& value);  // a 64-bit integer, read exactly
  bool Read(double& value);
  bool ReadName(std::string& value);  // blank-padded to 10 characters
  // Skips the rest of the current line; the next BeginList starts afresh. With
  // warnings given (ForDefinitionRecords), values left on that line are a warning
  // naming the line, the field and the text skipped.
  void EndList();
  // After the last value wanted from a list: whether more values wait on its line
  // (a repeat count not used up, or a token before a slash or comment). Blanks
  // and commas alone are no value.
  bool ValuesLeftOnLine() const;

  // One line whose content is ignored (record-group captions).
  void SkipLine(std::string_view what);
  // One line read as text: its first `length` characters, trailing blanks removed.
  std::string ReadTextLine(std::string_view what, std::size_t length = 80);

  LineReader& lines() { return lines_; }

  // The lists of the model definition records: what the rest of a list's last
  // line holds beyond its values is not read (a stored deck may carry notes there)
  // and is said in `warnings`, which also collect the other warnings of the input
  // read through this reader; a word where a value is expected gets the hints of
  // BeginList. Null (the default, as for a data file) does neither.
  void ForDefinitionRecords(InputWarnings* warnings) { warnings_ = warnings; }
  InputWarnings* warnings() const { return warnings_; }

 private:
  // The next token of the list, with its repeat count resolved; false at a slash.
  bool NextToken(std::string_view expected);
  [[noreturn]] void FailToken(std::string_view expected) const;

  LineReader& lines_;
  InputWarnings* warnings_ = nullptr;
  std::string what_;              // the list being read, for messages
  int list_values_ = 0;           // how many values the list holds, 0 when not known
  long list_line_ = 0;            // the line the list began on
  bool active_ = false;           // between BeginList and EndList
  bool ended_ = false;            // a slash ended the list
  bool comma_allowed_ = false;    // a value was read since the last comma
  std::size_t position_ = 0;      // in the current line
  long repeat_left_ = 0;          // copies of token_ still to deliver
  std::string_view token_;        // the value text, within the current line
  int value_number_ = 0;          // 1-based, for messages
};

}  // namespace choicefit
