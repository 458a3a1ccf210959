#pragma once
// Layouts of the scratch records as arrays of doubles. The byte encoding is the
// program's own; readers use these views, never raw offsets.
#include <array>
#include <cstddef>
#include <span>

#include "model/capacities.h"
#include "model/model_structure.h"

namespace choicefit {

// Channel 1: nvar variables (associated dummies included), then nalt choice values.
struct RawRecordShape {
  int nvar = 0;
  int nalt = 0;
  std::size_t length() const { return static_cast<std::size_t>(nvar + nalt); }
  std::size_t choice_offset() const { return static_cast<std::size_t>(nvar); }
  // Position of the choice value of data alternative `code` (1-based, as
  // ModelStructure::alternative_code holds it).
  std::size_t choice(int code) const { return static_cast<std::size_t>(nvar + code - 1); }
};

// Channel 2: what the evaluations read and nothing more, one fixed-length record per
// estimation observation, in this order:
//  - the weight, only when NWT names a variable: the raw value of that variable;
//  - d(k), the choice values of the model alternatives k = 0..ndv-1;
//  - X(k, j) alternative by alternative, each over the columns that enter it
//    (A(k, j) != 0) in increasing j: the value times ScaleFactor(j), Box-Cox transformed
//    when column j has a fixed lambda, untransformed when its lambda is estimated;
//  - the raw values that the final entry of a scaled run cannot recover from X, in
//    increasing variable number: one per variable that enters a fixed-lambda column
//    where that column's factor or the variable's (below) is not 1, or a column whose
//    factor differs from the variable's.
// A raw value here (weight included) is the variable times the factor of the last
// column it enters, in the order alternatives, then columns, divided by that factor
// again; 1 is the factor of a variable that enters no column. Every other X(k, j) gives
// the final entry its raw value as X(k, j) / ScaleFactor(j), or as X(k, j) itself for
// a fixed-lambda column whose factors are 1.
class PreparedRecordShape {
 public:
  static constexpr int kFromColumn = -1;  // RawIndex: the raw value comes from X(k, j)

  PreparedRecordShape() = default;
  // scale_factor: one per column. nwt: the weight variable, 0 for unit weights. The
  // structure must lie within the capacities.
  PreparedRecordShape(const ModelStructure& structure, std::span<const double> scale_factor, int nwt);

  std::size_t length() const { return length_; }
  bool has_weight() const { return has_weight_; }  // the weight is at position 0
  std::size_t choice_offset() const { return has_weight_ ? 1 : 0; }
  // Position of the first X of alternative k; its columns follow in increasing j.
  std::size_t column_offset(int k) const { return column_offset_[static_cast<std::size_t>(k)]; }
  int column_count(int k) const { return column_count_[static_cast<std::size_t>(k)]; }
  bool HoldsColumn(int k, int j) const { return column_index_[k][j] >= 0; }
  // Position of X(k, j); only for a column that enters alternative k.
  std::size_t ColumnIndex(int k, int j) const { return static_cast<std::size_t>(column_index_[k][j]); }
  // Position of the raw value the final entry of a scaled run uses for X(k, j), or
  // kFromColumn when X(k, j) itself gives it.
  int RawIndex(int k, int j) const { return raw_index_[k][j]; }
  std::size_t raw_offset() const { return raw_offset_; }
  int raw_count() const { return raw_count_; }
  int raw_variable(int r) const { return raw_variable_[static_cast<std::size_t>(r)]; }  // 1-based
  // The factor variable v (1-based) carries: that of the last column it enters.
  double variable_scale(int v) const { return variable_scale_[static_cast<std::size_t>(v - 1)]; }

 private:
  std::size_t length_ = 0;
  bool has_weight_ = false;
  std::array<std::size_t, kMaxAlternatives> column_offset_{};
  std::array<int, kMaxAlternatives> column_count_{};
  AltColumnTable<int> column_index_{};
  AltColumnTable<int> raw_index_{};
  std::size_t raw_offset_ = 0;
  int raw_count_ = 0;
  std::array<int, kMaxVariables> raw_variable_{};
  std::array<double, kMaxVariables> variable_scale_{};
};

// Channel 3: P(0..ndv-1), E(0..ndv-1), S, d(0..ndv-1).
// P is the probability, E = exp(V), S the sum of the numerators, d the choice value, of
// model alternative k.
struct ProbabilityRecordShape {
  int ndv = 0;
  std::size_t length() const { return static_cast<std::size_t>(3 * ndv + 1); }
  std::size_t probability(int k) const { return static_cast<std::size_t>(k); }
  std::size_t exp_utility(int k) const { return static_cast<std::size_t>(ndv + k); }
  std::size_t numerator_sum() const { return static_cast<std::size_t>(2 * ndv); }
  std::size_t choice(int k) const { return static_cast<std::size_t>(2 * ndv + 1 + k); }
};

}  // namespace choicefit
