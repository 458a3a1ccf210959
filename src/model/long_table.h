#pragma once
// A table in the long form (DATA group FORM='LONG'): one row per observation and
// alternative. The ID column tells the observations apart (its text, as written);
// the rows of one observation stand together. The ALT column names the row's
// alternative (its name or number), the CHOICE column says whether it was chosen
// (1/0, yes/no, true/false in any case). Every other column, in header order,
// gives NALT variables, one per alternative: column c of them (from 1) for
// alternative k is variable 1 + (c - 1) NALT + k, variable 1 being the constant.
// An alternative without a row in an observation is not available (choice field
// -1) and its variables are 0.
//
// Rows are read one observation at a time, looking one row ahead: the row that
// ends an observation is held, split, for the next. Nothing is allocated per row.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "common/delimited_table_reader.h"
#include "common/line_reader.h"
#include "model/capacities.h"
#include "model/data_group.h"
#include "model/observation_id_set.h"

namespace choicefit {

class LongTable {
 public:
  LongTable(DelimitedTableReader& table, LineReader& lines) : table_(table), lines_(lines) {}

  // After the header: finds the columns the group names and checks NVAX = 1 +
  // NALT x (columns other than ID, ALT and CHOICE). Out: the NVAX variable names
  // (CONSTANT, then <column>_<alternative>) with labels for messages. Throws
  // IoError at the header line. `nwt`: the weight variable (0 none); when it is
  // one alternative's copy of a column, every observation must have a row for
  // that alternative, or its weight would be a silent 0.
  void Prepare(const DataGroup& group, int nvax, int nalt, int nwt, std::vector<std::string>& names,
               std::vector<std::string>& labels);

  // Whether the observations have ended: no row held and nothing but blank lines
  // left. Throws IoError for a blank line that more rows follow.
  bool AtEnd();

  // Reads the rows of the next observation into `values`: NVAX variables, then
  // the NALT choice fields. Throws IoError naming the line, the column and the
  // text for an alternative that matches no name, an alternative twice in one
  // observation, a chosen flag that is none of the accepted ones, two chosen rows,
  // no chosen row, an ID that came earlier with other IDs between, and no row for
  // the alternative whose copy of a column is the weight variable.
  void ReadObservation(std::span<double> values);

 private:
  // Adds the row split last to the observation.
  void TakeRow(std::span<double> values);
  // 1 chosen, 0 not, -1 not a chosen flag.
  static int ChosenFlag(std::string_view text);

  DelimitedTableReader& table_;
  LineReader& lines_;
  std::vector<std::string> altnames_;
  std::size_t id_column_ = 0;
  std::size_t alt_column_ = 0;
  std::size_t choice_column_ = 0;
  std::vector<std::size_t> value_columns_;  // the others, in header order
  bool row_held_ = false;                   // a split row starts the next observation
  ObservationIdSet ids_;
  std::string id_;                          // of the observation being read
  std::array<long, kMaxChoiceFields + 1> row_line_{};  // per alternative: its row's line, 0 when none
  int chosen_ = 0;
  int nwt_ = 0;
  int weight_alternative_ = 0;  // the alternative whose row holds the weight, 0 when none
};

}  // namespace choicefit
