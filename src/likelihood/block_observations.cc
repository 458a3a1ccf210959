/*
 * Packs what an observer needs of each observation into one flat array of doubles and later
 * unpacks it, observation by observation, for the real observer. Prepare comes first, since the
 * plan and stride it sets fix every offset. OnObservation then appends, or Assign replaces the
 * contents, and Replay reads the fields back in exactly the order they were written, so both
 * sequences and the stride must change together.
 */
#include "likelihood/block_observations.h"

#include <algorithm>

namespace choicefit {
namespace {

// Per alternative: d, V, E, N, P, r.
constexpr std::size_t kValuesPerAlternative = 6;
// Per observation: S, T, w.
constexpr std::size_t kValuesPerObservation = 3;

}  // namespace

void BlockObservations::Prepare(const EvaluationPlan& plan, int observations) {
  plan_ = &plan;
  std::size_t columns = 0;
  for (int k = 0; k < plan.ndv; ++k) columns += static_cast<std::size_t>(plan.active_count[k]);
  // For 3 alternatives with 2, 2 and 1 active columns this is 6 * 3 + 3 + 5 = 26.
  stride_ = kValuesPerAlternative * static_cast<std::size_t>(plan.ndv) + kValuesPerObservation + columns;
  const std::size_t needed = stride_ * static_cast<std::size_t>(observations);
  if (values_.size() < needed) values_.resize(needed);
  count_ = 0;
  // Columns that enter no alternative stay 0, as in the evaluation's own table.
  for (auto& row : columns_) row.fill(0);
}

void BlockObservations::OnObservation(int, const ObservationArrays& obs, const AltColumnTable<double>& columns) {
  const EvaluationPlan& p = *plan_;
  const auto ndv = static_cast<std::size_t>(p.ndv);
  // Nothing here grows the buffer, so between two clears no more observations may be stored than
  // Prepare was given room for.
  double* out = values_.data() + stride_ * static_cast<std::size_t>(count_++);
  for (const auto* values : {&obs.d, &obs.v, &obs.e, &obs.n, &obs.p, &obs.r}) {
    out = std::copy_n(values->begin(), ndv, out);
  }
  *out++ = obs.s;
  *out++ = obs.t;
  *out++ = obs.w;
  for (int k = 0; k < p.ndv; ++k) {
    for (int i = 0; i < p.active_count[k]; ++i) *out++ = columns[k][p.active[k][i]];
  }
}

void BlockObservations::Assign(int count, const double* values) {
  const std::size_t length = stride_ * static_cast<std::size_t>(count);
  if (values_.size() < length) values_.resize(length);  // a block is at most the room Prepare made
  std::copy_n(values, length, values_.begin());
  count_ = count;
}

void BlockObservations::Replay(int first, FinalEntryObserver& observer) {
  const EvaluationPlan& p = *plan_;
  const auto ndv = static_cast<std::size_t>(p.ndv);
  for (int i = 0; i < count_; ++i) {
    const double* in = values_.data() + stride_ * static_cast<std::size_t>(i);
    for (auto* values : {&obs_.d, &obs_.v, &obs_.e, &obs_.n, &obs_.p, &obs_.r}) {
      std::copy_n(in, ndv, values->begin());
      in += ndv;
    }
    obs_.s = *in++;
    obs_.t = *in++;
    obs_.w = *in++;
    for (int k = 0; k < p.ndv; ++k) {
      for (int j = 0; j < p.active_count[k]; ++j) columns_[k][p.active[k][j]] = *in++;
    }
    // The number is 1-based: with first = 100, stored observation 0 goes out as 101.
    observer.OnObservation(first + i + 1, obs_, columns_);
  }
}

}  // namespace choicefit
