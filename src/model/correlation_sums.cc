/*
 * Accumulates, one raw record at a time, the variances, choice covariances and packed
 * cross-products of the present columns of each summed alternative. MakeCorrelationPlan reduces
 * the model to record positions, centres and counts, and a CorrelationSums built from that plan
 * takes its shape from it: column counts, offsets and one shared product vector. AddObservation
 * then fills the sums, Add joins those of a later run, and PackInto with UnpackFrom carries them
 * as doubles. Both sides of such a step must come from the same plan, since no shape is checked
 * here.
 */
#include "model/correlation_sums.h"

#include <algorithm>

#include "model/box_cox_transform.h"
#include "model/scratch_records.h"

namespace choicefit {

namespace {

// Entries of a lower triangle of order m with its diagonal: m = 3 gives 3 * 4 / 2 = 6.
std::size_t PackedLength(int m) { return static_cast<std::size_t>(m) * static_cast<std::size_t>(m + 1) / 2; }

}  // namespace

bool CorrelationPlan::ReadsRecords() const {
  for (int k = 0; k < ndv; ++k) {
    if (Summed(k)) return true;
  }
  return false;
}

CorrelationPlan MakeCorrelationPlan(const ModelStructure& model, const ColumnStatistics& stats,
                                    const ColumnTransforms& transforms, const AltColumnTable<double>& centres,
                                    bool products) {
  CorrelationPlan plan;
  plan.ndv = model.ndv;
  plan.products = products;
  plan.record_length = RawRecordShape{model.nvar, model.nalt}.length();
  plan.transforms = transforms;
  for (int k = 0; k < model.ndv; ++k) {
    CorrelationAlternativePlan& a = plan.alternative[k];
    for (int j = 0; j < model.niv; ++j) {
      const int v = model.variable[k][j];
      // Zero marks an absent column; other entries are 1-based variable numbers. Present columns
      // are packed to the front: variables 4, 0, 7 in columns 0 to 2 give m = 2, column = {0, 2}
      // and value_at = {3, 6}.
      if (v == 0) continue;
      a.column[a.m] = j;
      a.value_at[a.m] = v - 1;
      a.centre[a.m] = centres[k][j];
      ++a.m;
    }
    // The share is looked up by the alternative's code, the availability count by its position k;
    // the two indexes are not interchangeable. The code is 1-based, and choice() takes it without
    // the subtraction.
    const int code = model.alternative_code[k] - 1;
    a.choice_at = RawRecordShape{model.nvar, model.nalt}.choice(model.alternative_code[k]);
    a.share = stats.available_share[code];
    a.n = stats.availability_count[k];
  }
  return plan;
}

CorrelationSums::CorrelationSums(const CorrelationPlan& plan) : ndv_(plan.ndv) {
  std::size_t length = 0;
  for (int k = 0; k < ndv_; ++k) {
    // A skipped alternative keeps m_[k] at 0, which the other methods test to pass over it.
    if (!plan.Summed(k)) continue;
    m_[k] = plan.alternative[k].m;
    if (!plan.products) continue;
    // Each alternative takes two triangles in a row, centred then raw. Summed alternatives with 3
    // and 2 columns get offsets 0 and 12, and the vector holds 12 + 6 = 18 doubles.
    offset_[k] = length;
    length += 2 * PackedLength(m_[k]);
  }
  products_.assign(length, 0.0);
}

// Keeps m_, offset_ and the length of products_, so the value can take another block of the same
// plan. Entries from m_[k] on are left alone because the sums do not use them.
void CorrelationSums::Clear() {
  for (int k = 0; k < ndv_; ++k) {
    AlternativeCorrelationSums& a = alternative_[k];
    a.seen = false;
    a.choice_varies = false;
    a.first_choice = 0;
    a.choice_variance = 0;
    std::fill_n(a.choice_covariance.begin(), m_[k], 0.0);
    std::fill_n(a.variance.begin(), m_[k], 0.0);
    std::fill_n(a.first_value.begin(), m_[k], 0.0);
    std::fill_n(a.varies.begin(), m_[k], false);
  }
  std::fill(products_.begin(), products_.end(), 0.0);
}

// With which = 0 the span is the centred triangle, with 1 the raw one behind it: for m = 3 at
// offset 12 they cover entries 12 to 17 and 18 to 23.
std::span<double> CorrelationSums::Products(int k, int which) {
  if (products_.empty() || m_[k] == 0) return {};
  const std::size_t length = PackedLength(m_[k]);
  return std::span<double>(products_).subspan(offset_[k] + static_cast<std::size_t>(which) * length, length);
}

std::span<const double> CorrelationSums::Products(int k, int which) const {
  if (products_.empty() || m_[k] == 0) return {};
  const std::size_t length = PackedLength(m_[k]);
  return std::span<const double>(products_).subspan(offset_[k] + static_cast<std::size_t>(which) * length, length);
}

void CorrelationSums::Add(const CorrelationSums& later) {
  for (int k = 0; k < ndv_; ++k) {
    const int m = m_[k];
    if (m == 0) continue;
    AlternativeCorrelationSums& a = alternative_[k];
    const AlternativeCorrelationSums& b = later.alternative_[k];
    // AddObservation sets seen whenever it adds to an alternative, so an unseen one holds only
    // zeros and has no first value to compare.
    if (!b.seen) continue;
    if (!a.seen) {
      // Nothing of this alternative so far: the later run's first values are the first.
      a.seen = true;
      a.first_choice = b.first_choice;
      a.choice_varies = b.choice_varies;
      std::copy_n(b.first_value.begin(), m, a.first_value.begin());
      std::copy_n(b.varies.begin(), m, a.varies.begin());
    } else {
      // A value of the later run differs from the first of all when it differs from the
      // later run's first, or that first differs from this run's first (written as !=,
      // so that a NaN counts as differing, as it does observation by observation).
      a.choice_varies = a.choice_varies || b.choice_varies || b.first_choice != a.first_choice;
      for (int i = 0; i < m; ++i) {
        a.varies[i] = a.varies[i] || b.varies[i] || b.first_value[i] != a.first_value[i];
      }
    }
    // If this side had seen nothing, its sums are still zero and the addition yields the later
    // run's sums.
    a.choice_variance += b.choice_variance;
    for (int i = 0; i < m; ++i) {
      a.variance[i] += b.variance[i];
      a.choice_covariance[i] += b.choice_covariance[i];
    }
  }
  // The products are added in one sweep, including those of alternatives skipped above, whose
  // later entries are zero.
  for (std::size_t p = 0; p < products_.size(); ++p) products_[p] += later.products_[p];
}

// Four scalars and four arrays of m entries per summed alternative, plus the products: a single
// alternative with m = 3 and products needs 12 + 4 + 12 = 28 doubles.
std::size_t CorrelationSums::packed_size() const {
  std::size_t size = products_.size();
  for (int k = 0; k < ndv_; ++k) {
    if (m_[k] > 0) size += 4 + 4 * static_cast<std::size_t>(m_[k]);
  }
  return size;
}

// The order written here is the format: UnpackFrom has to read the same fields in the same order,
// and packed_size has to count them. Alternatives with m = 0 take no space.
void CorrelationSums::PackInto(double* out) const {
  for (int k = 0; k < ndv_; ++k) {
    const int m = m_[k];
    if (m == 0) continue;
    const AlternativeCorrelationSums& a = alternative_[k];
    *out++ = a.seen ? 1.0 : 0.0;
    *out++ = a.choice_varies ? 1.0 : 0.0;
    *out++ = a.first_choice;
    *out++ = a.choice_variance;
    out = std::copy_n(a.choice_covariance.begin(), m, out);
    out = std::copy_n(a.variance.begin(), m, out);
    out = std::copy_n(a.first_value.begin(), m, out);
    for (int i = 0; i < m; ++i) *out++ = a.varies[i] ? 1.0 : 0.0;
  }
  std::copy(products_.begin(), products_.end(), out);
}

void CorrelationSums::UnpackFrom(const double* in) {
  for (int k = 0; k < ndv_; ++k) {
    const int m = m_[k];
    if (m == 0) continue;
    AlternativeCorrelationSums& a = alternative_[k];
    a.seen = *in++ != 0;
    a.choice_varies = *in++ != 0;
    a.first_choice = *in++;
    a.choice_variance = *in++;
    std::copy_n(in, m, a.choice_covariance.begin());
    in += m;
    std::copy_n(in, m, a.variance.begin());
    in += m;
    std::copy_n(in, m, a.first_value.begin());
    in += m;
    for (int i = 0; i < m; ++i) a.varies[i] = in[i] != 0;
    in += m;
  }
  // The products come last in one piece; their number is taken from this value's own shape, not
  // from the input.
  std::copy_n(in, products_.size(), products_.begin());
}

void CorrelationSums::AddObservation(const CorrelationPlan& plan, const double* record) {
  const ColumnTransforms& transforms = plan.transforms;
  const bool products = plan.products;
  std::array<double, kMaxColumns> xs;  // column values of the observation
  std::array<double, kMaxColumns> es;  // their deviations from the centres
  for (int k = 0; k < ndv_; ++k) {
    const int m = m_[k];
    if (m == 0) continue;
    const CorrelationAlternativePlan& p = plan.alternative[k];
    AlternativeCorrelationSums& a = alternative_[k];
    const double y = record[p.choice_at];
    // The negated test also skips a NaN choice value, which a test for y < 0 would let through.
    if (!(y >= 0)) continue;
    if (!a.seen) a.first_choice = y;
    a.choice_varies = a.choice_varies || y != a.first_choice;

    const double n = p.n;
    const double d = y - p.share;
    const double dd = d * d;
    // Each term is reduced by its own n-th part: d = 0.5 and n = 4 add 0.25 - 0.0625 = 0.1875. The
    // cross-products below are summed without this reduction.
    a.choice_variance += dd - dd / n;
    double* centred = products ? products_.data() + offset_[k] : nullptr;
    double* raw = products ? centred + PackedLength(m) : nullptr;
    int position = 0;
    for (int i = 0; i < m; ++i) {
      const int j = p.column[i];
      double x = record[p.value_at[i]] * transforms.multiplier[j];
      if (transforms.box_cox[j]) x = BoxCoxValue(x, transforms.lambda[j]);
      const double e = x - p.centre[i];
      if (!a.seen) a.first_value[i] = x;
      // A NaN differs even from itself, so it marks the column as varying already on the first
      // observation.
      a.varies[i] = a.varies[i] || x != a.first_value[i];
      const double ee = e * e;
      const double de = d * e;
      a.variance[i] += ee - ee / n;
      a.choice_covariance[i] += de - de / n;
      if (products) {
        xs[i] = x;
        es[i] = e;
        // position runs on across the rows, so entry (i, i2) lands at i(i + 1)/2 + i2; (2, 1) goes
        // to 4. xs[i] and es[i] must be stored first because the row ends on the diagonal.
        for (int i2 = 0; i2 <= i; ++i2, ++position) {
          centred[position] += e * es[i2];
          raw[position] += x * xs[i2];
        }
      }
    }
    // Set only after the column loop, which still needs seen to be false to store the first value
    // of each column.
    a.seen = true;
  }
}

}  // namespace choicefit
