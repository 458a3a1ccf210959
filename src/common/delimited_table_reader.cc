// A row is split in place: a field is a view into the reader's line buffer (only a
// quoted field with doubled quotes is copied, into a buffer that is reused), so a
// row costs no allocation. The delimiter is found with memchr.
#include "common/delimited_table_reader.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/decimal_number.h"

namespace choicefit {

namespace {

// ReadHeader compares every header character with these. FailNotANumber names the first of them,
// in this order, that it meets in a bad field and that is not the table's own.
constexpr std::array<char, 3> kDelimiters = {',', '\t', ';'};
// Text found in a field is shown up to this length in messages.
constexpr std::size_t kShownLength = 40;

// A tab is named in words because it would not be visible between quotes.
std::string DelimiterName(char delimiter) {
  if (delimiter == '\t') return "a tab";
  return std::string("'") + delimiter + "'";
}

// Empty text counts as blank, since the search then finds nothing. Tabs count as blank even where
// the tab is the delimiter, so a line of tabs alone is a blank line and not a row of empty fields.
bool IsBlankText(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

std::string DelimitedTableReader::Shown(std::string_view text) {
  std::string shown = "'";
  for (std::size_t i = 0; i < text.size() && i < kShownLength; ++i) {
    // Made unsigned first: where char is signed, bytes from 0x80 up would be negative, pass the
    // test below 0x20 and be escaped, which would garble accented letters in names.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  if (text.size() > kShownLength) shown += "...";
  return shown + "'";
}

namespace {

// Only ASCII letters are changed, so the result does not depend on the locale.
std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// Marks that spreadsheets, pandas and R write for a missing value.
bool IsMissingValueMark(std::string_view text) {
  const std::string t = Lowered(text);
  return t == "na" || t == "n/a" || t == "#n/a" || t == "nan" || t == "-nan" || t == "null" || t == "none";
}

bool IsInfinity(std::string_view text) {
  std::string t = Lowered(text);
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.erase(0, 1);
  return t == "inf" || t == "infinity";
}

// The parser reads an empty text as 0 and ignores blanks, so "1 2" would pass as 12. Both are
// ruled out here before it is asked.
bool IsNumber(std::string_view text) {
  double value = 0;
  return !text.empty() && text.find(' ') == std::string_view::npos &&
         ParseDecimalNumber(text, 0, false, value) == DecimalStatus::kOk;
}

}  // namespace

// Columns count from 0 in the code and from 1 in messages: column 2 reads as "column 3", with its
// name added when the header gave one. A column past the header's last, or any column while names_
// is empty, gets the number alone.
std::string DelimitedTableReader::ColumnLabel(std::size_t column) const {
  std::string label = "column " + std::to_string(column + 1);
  if (column < names_.size()) label += " (" + names_[column] + ")";
  return label;
}

// Callers rely on this not returning: NextField, for one, would go on to compute a position from a
// null pointer.
void DelimitedTableReader::FailField(std::size_t column, std::string_view detail) const {
  lines_.Fail(ColumnLabel(column) + ": " + std::string(detail));
}

// Called once a field has been refused, to find the most helpful reason. The tests run from the
// particular to the general, and each FailField ends the search, so the last message is reached
// only by text that none of the earlier cases explains.
void DelimitedTableReader::FailNotANumber(std::size_t column, std::string_view text) const {
  if (text.empty()) {
    FailField(column, "the field is empty: every observation needs a value in every column");
  }
  if (IsMissingValueMark(text)) {
    FailField(column, "found " + Shown(text) +
                          ", a missing value: every observation needs a value in every column; drop or fill "
                          "the rows with missing values before the run");
  }
  if (IsInfinity(text)) FailField(column, "found " + Shown(text) + ", which is not a finite number");
  // The callers pass on only that the conversion failed, so it is repeated here to tell a number
  // beyond the range of double from text that is no number.
  double value = 0;
  if (text.find(' ') == std::string_view::npos &&
      ParseDecimalNumber(text, 0, false, value) == DecimalStatus::kTooLarge) {
    FailField(column, "found " + Shown(text) + ", which is too large for double precision (not a finite number)");
  }
  std::string detail = "expected a number, found " + Shown(text);
  // Another delimiter inside the field hints at the cause. With ';' as the delimiter, "3,14" is
  // taken for a decimal comma; with ',' as the delimiter, a line "1;2;3" arrives as one field and
  // is reported as separated by ';'.
  for (const char other : kDelimiters) {
    if (other == delimiter_ || text.find(other) == std::string_view::npos) continue;
    if (delimiter_ == ';' && other == ',') {
      detail += " (a decimal comma? numbers are written with a decimal point)";
    } else {
      detail += " (the header separates its columns with " + DelimiterName(delimiter_) + ", this line with " +
                DelimiterName(other) + ")";
    }
    break;
  }
  FailField(column, detail);
}

// Takes the field that starts at `position` and moves `position` to the start of the next, or to
// npos after the last. A delimiter at the line's end leaves `position` at the line's size, so one
// more, empty, field follows. The view returned points into `line` or, for a field with doubled
// quotes, into `quoted`, and holds only while that buffer is unchanged.
std::string_view DelimitedTableReader::NextField(const std::string& line, std::size_t& position,
                                                 std::size_t column, std::string& quoted) {
  const char* const data = line.data();
  const std::size_t size = line.size();
  // In a table delimited by tabs a tab must not be skipped as a blank, or empty fields would
  // vanish and later values move to the left.
  const bool tab_is_blank = delimiter_ != '\t';
  const auto is_blank = [&](char c) { return c == ' ' || (tab_is_blank && c == '\t'); };
  std::size_t p = position;
  while (p < size && is_blank(data[p])) ++p;
  std::string_view field;
  if (p < size && data[p] == '"') {
    const std::size_t open = p++;
    const std::size_t start = p;
    bool doubled = false;
    for (;;) {
      const void* quote = p < size ? std::memchr(data + p, '"', size - p) : nullptr;
      if (quote == nullptr) {
        FailField(column, "the quote opened at character " + std::to_string(open + 1) +
                              " is not closed on its line: found " + Shown(std::string_view(line).substr(open)));
      }
      p = static_cast<std::size_t>(static_cast<const char*>(quote) - data);
      // Two quotes in a row are one quote of the text, so the search goes on behind both. A quote
      // followed by anything else, or by the line end, closes the field.
      if (p + 1 < size && data[p + 1] == '"') {
        doubled = true;
        p += 2;
        continue;
      }
      break;
    }
    field = std::string_view(data + start, p - start);
    ++p;  // past the closing quote
    if (doubled) {
      quoted.clear();
      for (std::size_t i = 0; i < field.size(); ++i) {
        quoted += field[i];
        // The search above stopped at the first quote without a partner, so every quote within the
        // field is the first of a pair and the character after it can be skipped.
        if (field[i] == '"') ++i;  // "" stands for one quote
      }
      field = quoted;
    }
    while (p < size && is_blank(data[p])) ++p;
    if (p < size && data[p] != delimiter_) {
      FailField(column, "expected " + DelimiterName(delimiter_) + " or the line end after the closing quote, found " +
                            Shown(std::string_view(line).substr(open)));
    }
  } else {
    const void* next = p < size ? std::memchr(data + p, delimiter_, size - p) : nullptr;
    const std::size_t end = next == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(next) - data);
    std::size_t last = end;
    while (last > p && is_blank(data[last - 1])) --last;
    field = std::string_view(data + p, last - p);
    p = end;
  }
  // Here p stands on a delimiter or at the line end.
  position = p < size ? p + 1 : std::string::npos;
  return field;
}

// Settles the delimiter before it splits the names, as NextField depends on it, and sizes the row
// buffers last. It must run before SplitRow, which takes the number of columns from fields_.
void DelimitedTableReader::ReadHeader(std::string_view header) {
  names_.clear();
  // A binary file read as text: say so, rather than report a header of odd names.
  std::size_t column = 0;
  // A doubled quote flips this twice, so the state after it is right without a case of its own.
  bool in_quotes = false;
  char first = 0;  // the first delimiter met outside quotes
  for (std::size_t i = 0; i < header.size(); ++i) {
    const auto c = static_cast<unsigned char>(header[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      FailField(column, "found " + Shown(header.substr(i, 1)) + " at character " + std::to_string(i + 1) +
                            " of the first line: the data file is not a text file");
    }
    if (c == '"') in_quotes = !in_quotes;
    if (in_quotes) continue;
    for (const char d : kDelimiters) {
      if (c != static_cast<unsigned char>(d)) continue;
      if (first == 0) first = d;
      if (d != first) {
        FailField(column, "the header separates its names with " + DelimiterName(first) + " and here with " +
                              DelimiterName(d) +
                              ": a table uses one delimiter throughout (put a name that holds another in double "
                              "quotes)");
      }
      if (d == first) ++column;
    }
  }
  // A header without any delimiter names a single column; the comma then stands in as the
  // delimiter for the rows.
  delimiter_ = first == 0 ? ',' : first;

  const std::string line(header);
  std::size_t position = 0;
  for (column = 0; position != std::string::npos; ++column) {
    names_.emplace_back(NextField(line, position, column, quoted_));
  }
  for (column = 0; column < names_.size(); ++column) {
    if (!names_[column].empty()) continue;
    std::string detail = "the header gives this column no name";
    if (column == 0) {
      detail += " (a table written with its row numbers? write it without them: index=False in pandas, "
                "row.names = FALSE in R)";
    }
    // Cleared so that the message gives the column's number without an empty name in brackets.
    names_.clear();
    FailField(column, detail);
  }
  // One name that is not a number is enough to accept the header. The loop above has stored at
  // least one name, so front() exists.
  bool all_numbers = true;
  for (const std::string& name : names_) all_numbers = all_numbers && IsNumber(name);
  if (all_numbers) {
    const std::string found = names_.front();
    names_.clear();
    FailField(0, "found " + Shown(found) +
                     ", a number, where the header should name the column: the header row is missing (a table's "
                     "first line holds the names of its columns)");
  }
  fields_.assign(names_.size(), std::string_view());
  quoted_fields_.assign(names_.size(), std::string());
}

// Converts each field as soon as it is split, so one quote buffer serves the whole row and fields_
// is left alone. The size of `values` sets the number of columns expected. When a field fails, the
// values before it have already been written.
void DelimitedTableReader::ReadRow(std::span<double> values, std::string_view what) {
  lines_.RequireLine(what);
  const std::string& line = lines_.line();
  if (IsBlankText(line)) {
    lines_.Fail("the line is blank: a table holds one row on each line, and blank lines only after its last row");
  }
  std::size_t position = 0;
  for (std::size_t column = 0; column < values.size(); ++column) {
    if (position == std::string::npos) {
      FailField(column, "missing: the line holds " + std::to_string(column) + " fields, the header names " +
                            std::to_string(values.size()));
    }
    const std::string_view field = NextField(line, position, column, quoted_);
    double value = 0;
    // The empty field and the inner blank are tested apart from the conversion, which would accept
    // them as 0 and as the digits joined together.
    if (field.empty() || ParseDecimalNumber(field, 0, false, value) != DecimalStatus::kOk ||
        field.find(' ') != std::string_view::npos) {
      FailNotANumber(column, field);
    }
    values[column] = value;
  }
  // The rest of the line is split only to count its fields. With two columns, "1,2,3,4" leaves
  // position at 4, so the message shows '3,4' and says that the line holds 4 fields.
  if (position != std::string::npos) {
    const std::size_t extra_start = position;
    std::size_t fields = values.size();
    for (std::size_t column = values.size(); position != std::string::npos; ++column) {
      NextField(line, position, column, quoted_);
      ++fields;
    }
    FailField(values.size(), "found " + Shown(std::string_view(line).substr(extra_start)) +
                                 " after the last column: the line holds " + std::to_string(fields) +
                                 " fields, the header names " + std::to_string(values.size()));
  }
}

// The fields are views into the line just read or into quoted_fields_, so they must be used or
// copied before the next line is read.
void DelimitedTableReader::SplitRow(std::string_view what) {
  lines_.RequireLine(what);
  SplitLine();
}

void DelimitedTableReader::SplitLine() {
  const std::string& line = lines_.line();
  if (IsBlankText(line)) {
    lines_.Fail("the line is blank: a table holds one row on each line, and blank lines only after its last row");
  }
  const std::size_t count = fields_.size();
  // A line without quotes (the usual one) is split in one pass; blanks around a
  // field are rare, and trimmed only where they stand. A quote, or another number
  // of fields than the header's, leaves the line to the general path below.
  {
    const char* const data = line.data();
    const char* const end = data + line.size();
    const char delimiter = delimiter_;
    const bool tab_is_blank = delimiter != '\t';
    const auto is_blank = [&](char c) { return c == ' ' || (tab_is_blank && c == '\t'); };
    const char* p = data;
    std::size_t column = 0;
    bool plain = true;
    while (true) {
      const char* q = p;
      while (q != end && *q != delimiter && *q != '"') ++q;
      if (q != end && *q == '"') {
        plain = false;
        break;
      }
      // Tested before the store, so a line with too many fields never writes past the end of
      // fields_.
      if (column == count) {
        plain = false;
        break;
      }
      const char* first = p;
      const char* last = q;
      while (first != last && is_blank(*first)) ++first;
      while (last != first && is_blank(last[-1])) --last;
      fields_[column++] = std::string_view(first, static_cast<std::size_t>(last - first));
      if (q == end) break;
      p = q + 1;
    }
    // Otherwise the general path starts again from the first column and overwrites what was stored
    // here; it also words the errors for a wrong number of fields.
    if (plain && column == count) return;
  }
  std::size_t position = 0;
  for (std::size_t column = 0; column < count; ++column) {
    if (position == std::string::npos) {
      FailField(column, "missing: the line holds " + std::to_string(column) + " fields, the header names " +
                            std::to_string(count));
    }
    // Each column has a quote buffer of its own because all the row's views must hold at the same
    // time; with a shared one, a later quoted field would overwrite an earlier one.
    fields_[column] = NextField(line, position, column, quoted_fields_[column]);
  }
  if (position != std::string::npos) {
    const std::size_t extra_start = position;
    std::size_t fields = count;
    for (std::size_t column = count; position != std::string::npos; ++column) {
      NextField(line, position, column, quoted_);
      ++fields;
    }
    FailField(count, "found " + Shown(std::string_view(line).substr(extra_start)) +
                         " after the last column: the line holds " + std::to_string(fields) +
                         " fields, the header names " + std::to_string(count));
  }
}

// Converts on request, so columns of text can stand in the table as long as they are not asked for
// as numbers. `column` must be below the header's number of columns, and a row must have been
// split before.
double DelimitedTableReader::NumberField(std::size_t column) const {
  const std::string_view text = fields_[column];
  double value = 0;
  if (text.empty() || ParseDecimalNumber(text, 0, false, value) != DecimalStatus::kOk ||
      text.find(' ') != std::string_view::npos) {
    FailNotANumber(column, text);
  }
  return value;
}

}  // namespace choicefit
