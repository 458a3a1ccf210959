/*
 * Turns a table with one row per observation and alternative into one wide record per observation.
 * Prepare finds the columns and lays out the wide variables; after it the caller asks AtEnd before
 * each ReadObservation. An observation ends where the ID changes, which shows only once the next
 * row is split, so that row is held for the next call. For each alternative the line number of its
 * row is kept, with 0 for no row; this serves the duplicate check, the choice fields and the error
 * messages.
 */
#include "model/long_table.h"

#include <algorithm>
#include <string_view>

#include "common/decimal_number.h"
#include "common/io_error.h"

namespace choicefit {
namespace {

bool IsBlankLine(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// Short texts (IDs, alternative names) compared without a call.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

void LongTable::Prepare(const DataGroup& group, int nvax, int nalt, int nwt, std::vector<std::string>& names,
                        std::vector<std::string>& labels) {
  const std::vector<std::string>& header = table_.names();
  altnames_ = group.altnames;
  id_column_ = FindDataGroupColumn(header, "ID", group.id.value, lines_);
  alt_column_ = FindDataGroupColumn(header, "ALT", group.alt.value, lines_);
  choice_column_ = FindDataGroupColumn(header, "CHOICE", group.choice.value, lines_);
  value_columns_.clear();
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (c != id_column_ && c != alt_column_ && c != choice_column_) value_columns_.push_back(c);
  }
  const std::size_t count = value_columns_.size();
  const std::size_t expected = 1 + static_cast<std::size_t>(nalt) * count;
  if (static_cast<std::size_t>(nvax) != expected) {
    lines_.Fail("the header names " + std::to_string(header.size()) + " columns: with FORM='LONG' the " +
                std::to_string(count) + " columns other than ID, ALT and CHOICE give NALT variables each, NVAX = 1 + " +
                std::to_string(nalt) + " x " + std::to_string(count) + " = " + std::to_string(expected) +
                ", but the MODEL group gives NVAX = " + std::to_string(nvax));
  }
  names.assign(1, "CONSTANT");
  labels.assign(1, "variable 1 (CONSTANT)");
  // The copies of one column stand together, in the order of the alternatives. With three
  // alternatives and the columns COST and TIME, variables 2 to 4 are COST, 5 to 7 are TIME, and
  // NVAX must be 7. TakeRow stores the values by the same order.
  for (std::size_t c = 0; c < count; ++c) {
    for (std::size_t k = 0; k < altnames_.size(); ++k) {
      names.push_back(header[value_columns_[c]] + "_" + altnames_[k]);
      // The size is taken after the name was added, so it is the number of this variable, counted
      // from 1.
      labels.push_back("variable " + std::to_string(names.size()) + " (" + names.back() + ", from " +
                       table_.ColumnLabel(value_columns_[c]) + ")");
    }
  }
  // A held row or IDs left from an earlier use would otherwise be taken for part of this table.
  row_held_ = false;
  ids_.Clear();
  nwt_ = nwt;
  // Finds the alternative whose copy is the weight: with nalt = 3, NWT = 6 gives (6 - 2) % 3 + 1 =
  // 2. The result is 0, and ReadObservation skips its check, when NWT is below 2 (no copy of a
  // column) or above NVAX.
  weight_alternative_ = nwt >= 2 && nwt <= nvax ? (nwt - 2) % nalt + 1 : 0;
}

// Looks ahead without using up a row: the first line that is not blank is put back. A held row
// answers at once, because it still has to be delivered even when the file itself is at its end.
bool LongTable::AtEnd() {
  if (row_held_) return false;
  long first_blank = 0;
  while (lines_.ReadLine()) {
    if (IsBlankLine(lines_.line())) {
      if (first_blank == 0) first_blank = lines_.line_number();
      continue;
    }
    if (first_blank != 0) {
      // The reader already stands on the later row, so the place is set back to the first blank
      // line.
      ErrorPlace place = lines_.Place();
      place.line = first_blank;
      throw IoError(place, "the line is blank, but observations follow from line " +
                               std::to_string(lines_.line_number()) + ": blank lines may only end the file");
    }
    lines_.UnreadLine();
    return false;
  }
  return true;
}

// Returns 1 for chosen, 0 for not chosen and -1 for a text that is neither. Numbers come last and
// count by value, so 1.0 is taken as 1, while 2 gives -1.
int LongTable::ChosenFlag(std::string_view text) {
  if (text == "yes" || text == "1") return 1;  // the usual spellings, at once
  if (text == "no" || text == "0") return 0;
  const auto is = [&](std::string_view word) { return SameTextAnyCase(text, word); };
  if (is("yes") || is("true")) return 1;
  if (is("no") || is("false")) return 0;
  double value = 0;
  if (!text.empty() && text.find(' ') == std::string_view::npos &&
      ParseDecimalNumber(text, 0, false, value) == DecimalStatus::kOk && (value == 0 || value == 1)) {
    return static_cast<int>(value);
  }
  return -1;
}

// Works on the row split last and adds it to the observation under way, so ReadObservation must
// have cleared row_line_, chosen_ and the values before the first row.
void LongTable::TakeRow(std::span<double> values) {
  const std::string_view alt_text = table_.field(alt_column_);
  const int k = MatchAlternative(alt_text, altnames_);
  const std::size_t nalt = altnames_.size();
  if (k == 0) {
    std::string names;
    for (const std::string& name : altnames_) names += (names.empty() ? "'" : ", '") + name + "'";
    table_.FailField(alt_column_, "found " + DelimitedTableReader::Shown(alt_text) +
                                      ", which is no alternative: the alternative is one of the names " + names +
                                      " (in any case) or a number 1 to " + std::to_string(nalt));
  }
  const auto alternative = [&](int a) {
    return "alternative " + std::to_string(a) + " (" + altnames_[static_cast<std::size_t>(a) - 1] + ")";
  };
  if (row_line_[static_cast<std::size_t>(k)] != 0) {
    table_.FailField(alt_column_, "found " + DelimitedTableReader::Shown(alt_text) + ": " + alternative(k) +
                                      " has a row of this observation already, on line " +
                                      std::to_string(row_line_[static_cast<std::size_t>(k)]) + " (ID " +
                                      DelimitedTableReader::Shown(id_) + ")");
  }
  const int flag = ChosenFlag(table_.field(choice_column_));
  if (flag < 0) {
    table_.FailField(choice_column_, "found " + DelimitedTableReader::Shown(table_.field(choice_column_)) +
                                         ": a chosen flag is 1 or 0, yes or no, true or false");
  }
  if (flag == 1) {
    if (chosen_ != 0) {
      table_.FailField(choice_column_, "found " + DelimitedTableReader::Shown(table_.field(choice_column_)) + ": " +
                                           alternative(chosen_) + " is chosen already, on line " +
                                           std::to_string(row_line_[static_cast<std::size_t>(chosen_)]) +
                                           ": an observation has one chosen row (ID " +
                                           DelimitedTableReader::Shown(id_) + ")");
    }
    // Kept as the number of the alternative; its line is recorded just below, which lets a second
    // chosen row name the line of the first.
    chosen_ = k;
  }
  row_line_[static_cast<std::size_t>(k)] = lines_.line_number();
  for (std::size_t c = 0; c < value_columns_.size(); ++c) {
    // With nalt = 3, column c = 1 and alternative k = 2 go to values[1 + 3 + 2 - 1] = values[5],
    // which is variable 6.
    values[1 + c * nalt + static_cast<std::size_t>(k) - 1] = table_.NumberField(value_columns_[c]);
  }
}

// Needs room for nvax values and nalt choice fields, and a row still to come.
void LongTable::ReadObservation(std::span<double> values) {
  const std::size_t nalt = altnames_.size();
  const std::size_t nvax = 1 + nalt * value_columns_.size();
  // A held row was split by the call before; reading another here would lose it.
  if (!row_held_) table_.SplitRow("its rows of the table");
  row_held_ = false;
  // Copied, because the ID is compared again after later lines have replaced the fields.
  id_.assign(table_.field(id_column_));
  if (id_.empty()) table_.FailField(id_column_, "the field is empty: every row needs the ID of its observation");
  // An ID is inserted once per observation, at its first row, so finding it again means that its
  // rows were separated.
  if (!ids_.Insert(id_)) {
    table_.FailField(id_column_, "found " + DelimitedTableReader::Shown(id_) +
                                     ": this ID had rows before, and other IDs came between: the rows of an "
                                     "observation stand together");
  }
  // An alternative without a row keeps these zeros as its values.
  std::fill(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(nvax), 0.0);
  values[0] = 1;
  std::fill(row_line_.begin(), row_line_.end(), 0L);
  chosen_ = 0;
  const long first_line = lines_.line_number();
  long last_line = first_line;
  while (true) {
    TakeRow(values);
    last_line = lines_.line_number();
    if (!lines_.ReadLine()) break;
    if (IsBlankLine(lines_.line())) {
      // AtEnd has to see the blank line itself: it then either finds only blank lines up to the
      // end, or throws with the number of this line.
      lines_.UnreadLine();
      if (AtEnd()) break;
      lines_.ReadLine();
    }
    table_.SplitLine();
    if (!SameText(table_.field(id_column_), id_)) {
      // This row opens the next observation. It is not taken here, and last_line stays on the last
      // row of the current one for the messages below.
      row_held_ = true;
      break;
    }
  }
  if (chosen_ == 0) {
    ErrorPlace place = lines_.Place();
    place.line = last_line;
    throw IoError(place, table_.ColumnLabel(choice_column_) + ": no row of the observation with ID " +
                             DelimitedTableReader::Shown(id_) + " (lines " + std::to_string(first_line) + " to " +
                             std::to_string(last_line) + ") is chosen: an observation has one chosen row");
  }
  if (weight_alternative_ != 0 && row_line_[static_cast<std::size_t>(weight_alternative_)] == 0) {
    // Reverses the variable layout to name the column: NWT = 6 with nalt = 3 gives (6 - 2) / 3 =
    // 1, the second value column.
    const std::size_t column = value_columns_[static_cast<std::size_t>(nwt_ - 2) / nalt];
    ErrorPlace place = lines_.Place();
    place.line = last_line;
    throw IoError(place, table_.ColumnLabel(alt_column_) + ": the observation with ID " +
                             DelimitedTableReader::Shown(id_) + " (lines " + std::to_string(first_line) + " to " +
                             std::to_string(last_line) + ") has no row for alternative " +
                             std::to_string(weight_alternative_) + " (" +
                             altnames_[static_cast<std::size_t>(weight_alternative_) - 1] + "), whose copy of " +
                             table_.ColumnLabel(column) + " is the weight variable NWT = " + std::to_string(nwt_) +
                             ": its weight would be 0; name the copy of an alternative that has a row in every "
                             "observation");
  }
  // The choice fields follow the variables: -1 for no row, 0 for a row not chosen, 1 for the
  // chosen one. Rows for alternatives 1 and 3 of three, with 3 chosen, give 0, -1, 1.
  for (std::size_t k = 1; k <= nalt; ++k) {
    values[nvax + k - 1] = row_line_[k] == 0 ? -1 : (static_cast<int>(k) == chosen_ ? 1 : 0);
  }
}

}  // namespace choicefit
