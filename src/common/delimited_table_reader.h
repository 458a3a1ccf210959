#pragma once
// A delimited table with a header row, as spreadsheets, pandas and R write it: the
// first line holds the column names separated by commas, tabs or semicolons, and
// the delimiter of the header separates the fields of every following line, one
// row of numbers to a line. A field may be quoted as in RFC 4180: inside double
// quotes a delimiter is text and "" stands for one quote; a quote closes on its
// own line. Blanks around a field are not part of it. Numbers are converted as
// free-form values are (ParseDecimalNumber).
//
// Errors are IoErrors naming the line, and the column by number and name, with the
// text found: a header that is not text or mixes delimiters, a name left empty, a
// header of numbers (the header row is missing), a quote left open, a row with
// another number of fields, a blank row, an empty field, a missing-value mark such
// as NA, text that is not a number, a number that is not finite.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_reader.h"

namespace choicefit {

class DelimitedTableReader {
 public:
  explicit DelimitedTableReader(LineReader& lines) : lines_(lines) {}

  // Reads the header from `header`, the text of the line the reader holds now (the
  // table's first line, without a byte-order mark).
  void ReadHeader(std::string_view header);
  // The column names as written, quotes removed; set by ReadHeader.
  const std::vector<std::string>& names() const { return names_; }
  char delimiter() const { return delimiter_; }

  // Reads the next line as one row: a number for each column of the header, into
  // `values` (names().size() of them). `what` names the row for input that ends
  // before it. Allocates nothing once the line buffer has grown.
  void ReadRow(std::span<double> values, std::string_view what);

  // Reads the next line as one row of texts: field(c) is then column c's text,
  // quotes removed, valid until the next row is read. For tables whose columns
  // hold words as well as numbers. The same errors as ReadRow for the line and its
  // number of fields. Allocates nothing once the buffers have grown.
  void SplitRow(std::string_view what);
  // The same for the line the reader read last.
  void SplitLine();
  std::string_view field(std::size_t column) const { return fields_[column]; }
  // Column `column` of the row split last as a number; throws as ReadRow does.
  double NumberField(std::size_t column) const;

  // "column 3 (COST)": a column by its 0-based index, for messages.
  std::string ColumnLabel(std::size_t column) const;
  // Throws the IoError for the line read last: "<ColumnLabel>: <detail>".
  [[noreturn]] void FailField(std::size_t column, std::string_view detail) const;
  // `text` quoted for a message: control bytes written as \xNN, long text cut.
  static std::string Shown(std::string_view text);

 private:
  // The field starting at `position` of `line`, quotes removed (into `quoted` when
  // a doubled quote has to be undone); `position` moves past its delimiter, or to
  // npos after the last field of the line.
  std::string_view NextField(const std::string& line, std::size_t& position, std::size_t column,
                             std::string& quoted);
  [[noreturn]] void FailNotANumber(std::size_t column, std::string_view text) const;

  LineReader& lines_;
  std::vector<std::string> names_;
  char delimiter_ = ',';
  std::string quoted_;  // a quoted field with its doubled quotes undone; reused
  std::vector<std::string_view> fields_;       // the row split last
  std::vector<std::string> quoted_fields_;     // one buffer per column, for SplitRow
};

}  // namespace choicefit
