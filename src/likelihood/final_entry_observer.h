#pragma once
// What the final entry hands, observation by observation, to the per-observation
// outputs (utility-index file, residuals, probability records, column means).
#include <span>

#include "families/observation_arrays.h"
#include "model/model_structure.h"

namespace choicefit {

class FinalEntryObserver {
 public:
  virtual ~FinalEntryObserver() = default;
  // Called in the final entry of the full-model pass, after the observation's
  // probabilities and gradient are known. t: 1-based observation number in channel-2
  // order. obs: d, V, E, N, P, r, S, w of the observation (P = r = V = 0 for an
  // unavailable alternative). columns[k][j]: X(k, j) as used in the utility
  // (transformed, in raw units after the conversion of a scaled run); 0 where column j
  // does not enter alternative k or alternative k is not available.
  virtual void OnObservation(int t, const ObservationArrays& obs, const AltColumnTable<double>& columns) = 0;
  // MIXED LOGIT, after the observations of each person: person (1-based, file order)
  // and the conditional mean of each random coefficient given the person's choices,
  // in column order.
  virtual void OnPerson(int /*person*/, std::span<const double> /*conditional_means*/) {}
};

}  // namespace choicefit
