/*
 * Gathers sums over the sample in one pass and turns them into shares, means and standard errors
 * at the end. The constructor resets the caller's statistics and lists the columns in use, so that
 * each record visits only those. Add first settles which alternatives the record offers, then adds
 * the column values on that basis. Finish divides by the final counts, so it must follow the last
 * Add.
 */
#include "model/column_statistics_accumulator.h"

#include <cmath>

#include "model/scratch_records.h"

namespace choicefit {

void ResetColumnStatistics(ColumnStatistics& st) {
  st = ColumnStatistics{};
  for (auto& row : st.minimum) row.fill(1e300);
  for (auto& row : st.maximum) row.fill(-1e300);
  st.scale_factor.fill(1.0);
}

ColumnStatisticsAccumulator::ColumnStatisticsAccumulator(const ModelStructure& structure,
                                                         ColumnStatistics& statistics)
    : structure_(structure), statistics_(statistics) {
  ResetColumnStatistics(statistics_);
  for (int k = 0; k < structure.ndv; ++k) {
    for (int j = 0; j < structure.niv; ++j) {
      const int v = structure.variable[k][j];
      // Variable numbers count from 1 and 0 marks an absent column, hence the shift to a record
      // position.
      if (v != 0) present_.push_back({k, j, v - 1, structure.socio_economic_flag[k][j] != 0});
    }
  }
}

void ColumnStatisticsAccumulator::Add(std::span<const double> record) {
  const ModelStructure& s = structure_;
  ColumnStatistics& st = statistics_;
  const RawRecordShape shape{s.nvar, s.nalt};
  int full = 1;
  for (int k = 0; k < s.ndv; ++k) {
    const int a = s.alternative_code[k] - 1;
    const double y = record[shape.choice(s.alternative_code[k])];
    available_[k] = y >= 0;
    if (!available_[k]) {
      full = 0;
      continue;
    }
    st.choice_field_sum[a] += y;
    ++available_pairs_;
    ++st.availability_count[k];
  }
  for (const PresentColumn& p : present_) {
    const int k = p.alternative;
    const int j = p.column;
    const double x = record[p.variable_index];
    // Must stay ahead of the availability test, which would drop observations that these totals
    // include.
    if (p.socio_economic) {
      st.column_sum[k][j] += x;
      if (x == 0) ++st.null_count[k][j];
    }
    if (!available_[k]) continue;
    if (!p.socio_economic) {
      if (x == 0) ++st.null_count[k][j];
      st.column_sum[k][j] += x;
    }
    available_sum_[k][j] += x;
    // The count was raised in the loop above, so it is 1 only at the alternative's first available
    // observation. Values 1000001 and 1000003 give shifts 0 and 2, and Finish gets 4 - 2 * 2 / 2 =
    // 2, a std-error of sqrt(2 / 1).
    if (st.availability_count[k] == 1) origin_[k][j] = x;
    const double shifted = x - origin_[k][j];
    shifted_sum_[k][j] += shifted;
    shifted_squares_[k][j] += shifted * shifted;
    if (x > st.maximum[k][j]) st.maximum[k][j] = x;
    if (x < st.minimum[k][j]) st.minimum[k][j] = x;
  }
  st.full_choice_set_count += full;
  ++st.nobs;
}

void ColumnStatisticsAccumulator::Finish() {
  const ModelStructure& s = structure_;
  ColumnStatistics& st = statistics_;
  // With 2, 3 and 3 alternatives available in three observations this is 8 - 3 = 5.
  st.choice_set_excess = available_pairs_ - st.nobs;
  for (int k = 0; k < s.ndv; ++k) {
    const int a = s.alternative_code[k] - 1;
    const double n = st.availability_count[k];
    st.available_share[a] = st.choice_field_sum[a] / n;
    st.sample_share[a] = st.choice_field_sum[a] / st.nobs;
    for (int j = 0; j < s.niv; ++j) {
      if (s.variable[k][j] == 0) continue;
      // The divisor has to match the observations Add let into column_sum.
      const double big_n = s.socio_economic_flag[k][j] != 0 ? static_cast<double>(st.nobs) : n;
      st.nonzero_mean[k][j] = st.column_sum[k][j] / (big_n - st.null_count[k][j]);
      st.elasticity_mean[k][j] = st.column_sum[k][j] / big_n;
      st.column_mean[k][j] = available_sum_[k][j] / n;
      // sum of squares - n mean^2, taken about the origin
      double numerator = shifted_squares_[k][j] - shifted_sum_[k][j] * shifted_sum_[k][j] / n;
      if (numerator < 0) numerator = 0;
      st.std_error[k][j] = std::sqrt(numerator / (n - 1));
    }
  }
}

}  // namespace choicefit
