#pragma once
// The probability records of channel 3, one per estimation observation: what the
// aggregate elasticity pass and the residual plot read back. Rank 0 of a run shared
// by several processes writes them for every observation with its other outputs; the
// other processes write those of their own blocks, for their share of that pass.
#include <span>
#include <vector>

#include "common/scratch_file.h"
#include "likelihood/final_entry_observer.h"
#include "families/observation_arrays.h"

namespace choicefit {

// The record of one observation: P, E, S and d of its `ndv` alternatives
// (ProbabilityRecordShape); `record` holds at least that many doubles.
void FillProbabilityRecord(const ObservationArrays& obs, int ndv, std::span<double> record);

// An observer of the final entry that writes the probability record of every
// observation it sees, and nothing else.
class ProbabilityRecordWriter final : public FinalEntryObserver {
 public:
  // Rewinds `channel`, whose old records the new ones replace.
  ProbabilityRecordWriter(int ndv, ScratchFile& channel);
  void OnObservation(int t, const ObservationArrays& obs, const AltColumnTable<double>& columns) override;

 private:
  int ndv_;
  ScratchFile& channel_;
  std::vector<double> record_;
};

}  // namespace choicefit
