#pragma once
// What the final entry's observer sees of the observations of one block, kept so
// that a worker can evaluate the block while the observer (which writes files in
// observation order) sees it later, on the calling thread, in block order. Per
// observation it keeps d, V, E, N, P, r of the alternatives, S, T, w and the column
// values of the columns that enter each alternative; the buffer is sized once from
// the structure for a whole block.
#include <cstddef>
#include <span>
#include <vector>

#include "likelihood/evaluation_plan.h"
#include "likelihood/final_entry_observer.h"
#include "families/observation_arrays.h"

namespace choicefit {

class BlockObservations : public FinalEntryObserver {
 public:
  // Room for `observations` observations under `plan` (which must outlive the use);
  // allocates only when the room grows. Empties the store.
  void Prepare(const EvaluationPlan& plan, int observations);
  void Clear() { count_ = 0; }
  int count() const { return count_; }

  // Stores the observation (the next of the block; t is not kept: the observations
  // of a block are consecutive).
  void OnObservation(int t, const ObservationArrays& obs, const AltColumnTable<double>& columns) override;
  // Hands the stored observations to `observer` in order, numbered first + 1, first + 2, ...
  void Replay(int first, FinalEntryObserver& observer);

  // The stored observations as plain values (count() of stride() each), and the same
  // taken back, as another process stored them under the same plan; for the
  // processes of a run that share a final entry.
  std::size_t stride() const { return stride_; }
  std::span<const double> values() const { return {values_.data(), stride_ * static_cast<std::size_t>(count_)}; }
  void Assign(int count, const double* values);

 private:
  const EvaluationPlan* plan_ = nullptr;
  std::size_t stride_ = 0;  // doubles per observation
  int count_ = 0;
  std::vector<double> values_;
  // The observation handed to the observer in Replay.
  ObservationArrays obs_;
  AltColumnTable<double> columns_{};
};

}  // namespace choicefit
