/*
 * Lays out one prepared record: choice values, each alternative's columns without gaps for empty
 * ones, then the raw values that no column can supply. The constructor settles the factor each
 * variable carries, places the columns while marking variables that need a raw value, and places
 * those last.
 */
#include "model/scratch_records.h"

namespace choicefit {

PreparedRecordShape::PreparedRecordShape(const ModelStructure& s, std::span<const double> scale_factor, int nwt) {
  variable_scale_.fill(1.0);
  for (int k = 0; k < s.ndv; ++k) {
    for (int j = 0; j < s.niv; ++j) {
      const int v = s.variable[k][j];
      // The last column visited wins: a variable in columns with factors 0.1 and then 0.01 carries
      // 0.01, and the first column marks it as needing its raw value.
      if (v != 0) variable_scale_[static_cast<std::size_t>(v - 1)] = scale_factor[static_cast<std::size_t>(j)];
    }
  }

  has_weight_ = nwt != 0;
  std::size_t position = choice_offset() + static_cast<std::size_t>(s.ndv);
  // Which variables the final entry of a scaled run needs beside X.
  std::array<bool, kMaxVariables> needs_raw{};
  for (int k = 0; k < s.ndv; ++k) {
    column_offset_[static_cast<std::size_t>(k)] = position;
    column_count_[static_cast<std::size_t>(k)] = 0;
    column_index_[k].fill(-1);
    raw_index_[k].fill(kFromColumn);
    for (int j = 0; j < s.niv; ++j) {
      const int v = s.variable[k][j];
      if (v == 0) continue;
      column_index_[k][j] = static_cast<int>(position++);
      ++column_count_[static_cast<std::size_t>(k)];
      const double column_scale = scale_factor[static_cast<std::size_t>(j)];
      const double carried = variable_scale(v);
      const int group = s.lambda_group[j];
      const bool fixed_lambda = group != 0 && s.lambda_type[group - 1] == 0;
      // A fixed-lambda column is stored already transformed, so it serves only when no scaling
      // entered it.
      const bool from_column = fixed_lambda ? column_scale == 1 && carried == 1 : column_scale == carried;
      if (!from_column) needs_raw[static_cast<std::size_t>(v - 1)] = true;
    }
  }

  raw_offset_ = position;
  raw_count_ = 0;
  std::array<int, kMaxVariables> raw_position{};
  for (int v = 1; v <= s.nvar; ++v) {
    if (!needs_raw[static_cast<std::size_t>(v - 1)]) continue;
    raw_position[static_cast<std::size_t>(v - 1)] = static_cast<int>(position++);
    raw_variable_[static_cast<std::size_t>(raw_count_++)] = v;
  }
  // A separate pass, because a later column can still mark a variable; every column holding it
  // then shares the one raw position.
  for (int k = 0; k < s.ndv; ++k) {
    for (int j = 0; j < s.niv; ++j) {
      const int v = s.variable[k][j];
      if (v != 0 && needs_raw[static_cast<std::size_t>(v - 1)]) {
        raw_index_[k][j] = raw_position[static_cast<std::size_t>(v - 1)];
      }
    }
  }
  length_ = position;
}

}  // namespace choicefit
