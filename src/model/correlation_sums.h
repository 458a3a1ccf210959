#pragma once
// The sums of a correlation pass for every alternative at once, so that one read of
// the raw records serves all alternatives, and a plain value per block of
// observations that two blocks can add.
//
// For alternative k, over the observations where it is available (choice value
// y >= 0), with d = y - AvailableShare, e = x - centre of the column and
// n = AvailabilityCount(k):
//   s = sum d^2 (1 - 1/n),  c_j = sum d e (1 - 1/n),  v_j = sum e^2 (1 - 1/n),
// each term added as a - a/n, and, when the reports are wanted, the packed centred
// cross-products sum e e' and raw cross-products sum x x'. Beside the sums it keeps
// the first choice and column values seen and whether a later value differs, which
// is all that is needed to tell whether a value varies over two blocks together.
//
// Within a value the observations are added in file order. Sums of consecutive
// blocks added in block order (starting from a cleared value) therefore do not
// depend on who computed the blocks, and a sample of one block sums exactly as one
// running sum over the file.
#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "model/capacities.h"
#include "model/column_statistics.h"
#include "model/model_structure.h"

namespace choicefit {

// How a pass turns a variable's value into the value of column j:
// x = value * multiplier[j], then, when box_cox[j], the Box-Cox transform of x
// with lambda[j] (a non-positive x gives 0). The default leaves values as read.
struct ColumnTransforms {
  ColumnTransforms() { multiplier.fill(1.0); }
  std::array<double, kMaxColumns> multiplier;
  std::array<bool, kMaxColumns> box_cox{};
  std::array<double, kMaxColumns> lambda{};
};

// What a pass needs of the model for one alternative, fixed for the pass.
struct CorrelationAlternativePlan {
  int m = 0;  // present columns (A(k, j) != 0); alternatives with fewer than 2 are not summed
  std::array<int, kMaxColumns> column{};    // the present columns j, increasing
  std::array<int, kMaxColumns> value_at{};  // record position of their variables
  std::array<double, kMaxColumns> centre{};
  std::size_t choice_at = 0;  // record position of the choice value
  double share = 0;           // AvailableShare of the alternative's choice field
  double n = 0;               // AvailabilityCount(k)
};

struct CorrelationPlan {
  int ndv = 0;
  bool products = false;        // the packed cross-products are summed (the reports are wanted)
  std::size_t record_length = 0;  // doubles of a raw record
  ColumnTransforms transforms;
  std::array<CorrelationAlternativePlan, kMaxAlternatives> alternative;

  bool Summed(int k) const { return alternative[k].m >= 2; }
  bool ReadsRecords() const;  // some alternative is summed
};

// In: the model (within the capacities), the statistics (shares, availability
// counts), the transforms and the centres (same units as the transformed values).
CorrelationPlan MakeCorrelationPlan(const ModelStructure& model, const ColumnStatistics& stats,
                                    const ColumnTransforms& transforms, const AltColumnTable<double>& centres,
                                    bool products);

// The sums of one alternative over a run of consecutive observations.
struct AlternativeCorrelationSums {
  bool seen = false;  // an observation with the alternative available was added
  bool choice_varies = false;
  double first_choice = 0;
  double choice_variance = 0;                           // s
  std::array<double, kMaxColumns> choice_covariance{};  // c_j
  std::array<double, kMaxColumns> variance{};           // v_j
  std::array<double, kMaxColumns> first_value{};
  std::array<bool, kMaxColumns> varies{};
};

// The sums of every alternative of a plan over a run of consecutive observations.
// A value is shaped by its plan when made (the only allocation); Clear, Add and
// AddObservation allocate nothing.
class CorrelationSums {
 public:
  CorrelationSums() = default;
  explicit CorrelationSums(const CorrelationPlan& plan);  // cleared sums of the plan's shape

  void Clear();
  // This value's observations followed by those of `later` (a value of the same plan).
  void Add(const CorrelationSums& later);
  // One raw record of the plan, following the observations added so far.
  void AddObservation(const CorrelationPlan& plan, const double* record);

  const AlternativeCorrelationSums& alternative(int k) const { return alternative_[k]; }
  // Packed lower triangles of order m of alternative k (empty without products);
  // the pass normalises and decomposes them in place once the sums are complete.
  std::span<double> centred(int k) { return Products(k, 0); }
  std::span<double> raw(int k) { return Products(k, 1); }
  std::span<const double> centred(int k) const { return Products(k, 0); }
  std::span<const double> raw(int k) const { return Products(k, 1); }
  std::size_t products_size() const { return products_.size(); }  // doubles of cross-products held

  // The value as plain doubles, so that processes sharing a pass can send a block's
  // sums: packed_size() doubles written by PackInto, read back bit for bit by
  // UnpackFrom into a value of the same plan (which allocates nothing).
  std::size_t packed_size() const;
  void PackInto(double* out) const;
  void UnpackFrom(const double* in);

 private:
  std::span<double> Products(int k, int which);
  std::span<const double> Products(int k, int which) const;

  int ndv_ = 0;
  std::array<int, kMaxAlternatives> m_{};  // 0 for an alternative that is not summed
  std::array<std::size_t, kMaxAlternatives> offset_{};  // of its centred products; the raw ones follow
  std::array<AlternativeCorrelationSums, kMaxAlternatives> alternative_{};
  std::vector<double> products_;
};

}  // namespace choicefit
