#pragma once
// A table in the wide choice-column form (DATA group FORM='CHOICE'): one row per
// observation, one column holding the chosen alternative (its name or number),
// and optionally one availability column per alternative (1 available, 0 not).
// Variable 1 is the constant, variables 2..NVAX are the header's columns in
// order, the choice and availability columns included (the choice column's value
// is the chosen alternative's number). The choice fields made from them: 1 for
// the chosen alternative, 0 for another available one, -1 for an unavailable one.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "common/delimited_table_reader.h"
#include "common/line_reader.h"
#include "model/data_group.h"

namespace choicefit {

class ChoiceColumnTable {
 public:
  explicit ChoiceColumnTable(DelimitedTableReader& table) : table_(table) {}

  // After the header: finds the columns the group names and checks NVAX = 1 +
  // the number of columns. Out: the NVAX variable names as written, with labels
  // for messages. Throws IoError at the header line.
  void Prepare(const DataGroup& group, int nvax, const LineReader& lines, std::vector<std::string>& names,
               std::vector<std::string>& labels);

  // Reads one row into `values`: NVAX variables, then the NALT choice fields.
  // Throws IoError naming the line, the column and the text for a choice that
  // is no alternative, an availability other than 0 or 1, or a chosen
  // alternative that is not available. Allocates nothing.
  void ReadObservation(std::span<double> values);

 private:
  DelimitedTableReader& table_;
  std::vector<std::string> altnames_;
  std::size_t choice_column_ = 0;
  std::vector<std::size_t> avail_columns_;  // of alternatives 1..NALT; empty: all available
  std::vector<int> avail_of_column_;        // per column: the alternative it is available for, 0 when none
};

}  // namespace choicefit
