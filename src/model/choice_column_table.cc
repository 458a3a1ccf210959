/*
 * Turns each row of a delimited table, where one column holds the chosen alternative, into the
 * flat values of an observation. Prepare resolves the choice and availability columns against the
 * header and has to run before ReadObservation, which relies on those positions for every row. The
 * values are laid out as the constant, the table's columns in order, then one field per
 * alternative that combines choice and availability.
 */
#include "model/choice_column_table.h"

#include <string_view>

namespace choicefit {

void ChoiceColumnTable::Prepare(const DataGroup& group, int nvax, const LineReader& lines,
                                std::vector<std::string>& names, std::vector<std::string>& labels) {
  const std::vector<std::string>& header = table_.names();
  altnames_ = group.altnames;
  choice_column_ = FindDataGroupColumn(header, "CHOICE", group.choice.value, lines);
  avail_columns_.clear();
  // Reverse lookup of avail_columns_: 0 marks a column that is no availability, otherwise the
  // entry is the 1-based alternative it belongs to.
  avail_of_column_.assign(header.size(), 0);
  for (std::size_t k = 0; k < group.avail.size(); ++k) {
    const std::size_t column = FindDataGroupColumn(header, "AVAIL", group.avail[k], lines);
    avail_columns_.push_back(column);
    avail_of_column_[column] = static_cast<int>(k + 1);
  }
  // The extra one is the constant, which has no column in the table: a header of 6 names needs
  // NVAX = 7.
  const std::size_t expected = header.size() + 1;
  if (static_cast<std::size_t>(nvax) != expected) {
    lines.Fail("the header names " + std::to_string(header.size()) +
               " columns: with FORM='CHOICE' the variables are the constant and every column, NVAX = 1 + " +
               std::to_string(header.size()) + " = " + std::to_string(expected) +
               ", but the MODEL group gives NVAX = " + std::to_string(nvax));
  }
  // Names and labels share the indexing of the observation's values: the constant at 0, table
  // column c at 1 + c.
  names.assign(1, "CONSTANT");
  labels.assign(1, "variable 1 (CONSTANT)");
  for (std::size_t c = 0; c < header.size(); ++c) {
    names.push_back(header[c]);
    labels.push_back(table_.ColumnLabel(c));
  }
}

// Needs room in values for 1 + columns + alternatives entries.
void ChoiceColumnTable::ReadObservation(std::span<double> values) {
  const std::size_t columns = table_.names().size();
  const std::size_t nalt = altnames_.size();
  const std::size_t nvax = columns + 1;
  table_.SplitRow("its row of the table");
  values[0] = 1;
  int chosen = 0;
  for (std::size_t c = 0; c < columns; ++c) {
    if (c == choice_column_) {
      // The choice may be a name, so it bypasses NumberField and is stored as its 1-based
      // alternative number; 0 means no match.
      chosen = MatchAlternative(table_.field(c), altnames_);
      if (chosen == 0) {
        std::string names;
        for (const std::string& name : altnames_) names += (names.empty() ? "'" : ", '") + name + "'";
        table_.FailField(c, "found " + DelimitedTableReader::Shown(table_.field(c)) +
                                ", which is no alternative: the choice is one of the names " + names +
                                " (in any case) or a number 1 to " + std::to_string(nalt));
      }
      values[1 + c] = chosen;
      continue;
    }
    const double value = table_.NumberField(c);
    if (avail_of_column_[c] != 0 && value != 0 && value != 1) {
      table_.FailField(c, "found " + DelimitedTableReader::Shown(table_.field(c)) +
                              ": an availability is 1 (available) or 0 (not available)");
    }
    values[1 + c] = value;
  }
  // Runs after all columns are stored, because availabilities are read back from values. Without
  // AVAIL columns every alternative counts as available; otherwise AVAIL must list one per
  // alternative, in altnames order. With three alternatives, the second chosen and the third
  // unavailable, the fields become 0, 1, -1.
  for (std::size_t k = 1; k <= nalt; ++k) {
    const bool available = avail_columns_.empty() || values[1 + avail_columns_[k - 1]] == 1;
    double& field = values[nvax + k - 1];
    field = !available ? -1 : (static_cast<int>(k) == chosen ? 1 : 0);
  }
  // Unavailability overrides the choice above, so a chosen but unavailable alternative shows up as
  // -1. That can only happen when avail_columns_ is filled, which makes the lookup below valid.
  if (values[nvax + static_cast<std::size_t>(chosen) - 1] < 0) {
    const std::size_t avail = avail_columns_[static_cast<std::size_t>(chosen) - 1];
    table_.FailField(choice_column_, "found " + DelimitedTableReader::Shown(table_.field(choice_column_)) +
                                         ": the chosen alternative " + std::to_string(chosen) + " (" +
                                         altnames_[static_cast<std::size_t>(chosen) - 1] +
                                         ") is not available in this observation (" + table_.ColumnLabel(avail) +
                                         " holds " + std::string(table_.field(avail)) + ")");
  }
}

}  // namespace choicefit
