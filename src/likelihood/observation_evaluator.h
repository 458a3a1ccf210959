#pragma once
// The observations of one entry, evaluated one at a time under the entry's plan:
// working storage that lives for one observation (and, in pass 1, the arrays of the
// last choice set, which depend only on the plan and the set), adding into the sums
// of the block in progress. One per thread; nothing is allocated.
#include <array>
#include <vector>

#include "likelihood/evaluation_plan.h"
#include "likelihood/evaluation_sums.h"
#include "likelihood/final_entry_observer.h"
#include "families/observation_arrays.h"
#include "model/unallowed_point.h"
#include "model/utility_bounds.h"
#include "model/capacities.h"

namespace choicefit {

class ObservationEvaluator {
 public:
  // Starts a run of observations under `plan`, the first of which is observation
  // number observations_before + 1. Sums go to `sums`; in the final entry the second
  // moments to `moments` and each observation to `observer` (either may be null
  // elsewhere). All must outlive the run.
  void Start(const EvaluationPlan& plan, int observations_before, EvaluationSums* sums,
             SecondMomentSums* moments = nullptr, FinalEntryObserver* observer = nullptr);
  // One record; false when it makes the point unallowed (stop feeding records).
  bool Add(const double* record);
  void set_sums(EvaluationSums* sums) { sums_ = sums; }
  // Room for the gradient of one observation over `parameters` (Start grows it too).
  void Reserve(int parameters);
  // The next record is observation number observations_before + 1 (the mixed logit
  // runs a person's observations once per draw).
  void Restart(int observations_before) { observation_ = observations_before; }

  const UnallowedPoint& refusal() const { return refusal_; }
  // Working arrays and column values of the last observation.
  const ObservationArrays& arrays() const { return obs_; }
  const AltColumnTable<double>& columns() const { return columns_; }

 private:
  bool Refuse(UnallowedTest test, int k, double value);
  bool ConstantsOnlyObservation(const double* record);
  bool NewChoiceSet(unsigned pattern);
  bool FullModelObservation(const double* record, double d_sum);
  double StartObservation(const double* record);
  template <class Family>
  bool InRecordObservation(const double* record);
  void LoadColumns(const double* record);
  bool TransformEstimatedColumns();
  bool ComputeUtilities();
  void AddDerivatives(double d_sum);
  void AddLogitSecondDerivatives(double d_sum);
  void AddOuterProduct(std::vector<double>& sum);

  const EvaluationPlan* plan_ = nullptr;
  int search_type_ = 0;  // the plan's family's SearchType
  EvaluationSums* sums_ = nullptr;
  SecondMomentSums* moments_ = nullptr;
  FinalEntryObserver* observer_ = nullptr;
  int observation_ = 0;  // number of the observation in progress
  UnallowedPoint refusal_;

  // The observation in progress.
  ObservationArrays obs_;
  std::array<int, kMaxAlternatives> available_{};
  int available_count_ = 0;
  AltColumnTable<double> columns_{};  // X(k, j)
  AltColumnTable<double> first_{};    // X'(k, j), estimated-lambda columns
  AltColumnTable<double> second_{};   // X''(k, j), estimated-lambda columns
  AltValues alpha_{};                 // dLL/dV(k) of the observation
  AltValues gamma_{};                 // w (d(k)/N(k) - sum d / S)
  std::vector<double> observation_gradient_;  // n entries
  std::array<double, kMaxColumns> column_deviation_{};
  std::array<double, kMaxColumns> column_mean_{};
  std::array<std::array<double, kMaxLambdaGroups>, kMaxAlternatives> lambda_utility_{};  // U_c(k)
  std::array<double, kMaxLambdaGroups> lambda_utility_mean_{};

  // Pass 1: the last choice set (bit k for alternative k), whose working arrays obs_
  // holds, and its logarithms.
  static constexpr unsigned kNoPattern = ~0u;
  unsigned pattern_ = kNoPattern;
  AltValues pattern_log_{};  // ln P(k) of the available alternatives
};

}  // namespace choicefit
