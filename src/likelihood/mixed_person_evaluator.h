#pragma once
// MIXED LOGIT: one person's contribution to an entry. For draw r the coefficients are
// beta_rj = b_j + s_j xi_rj (exp of it for the lognormals, negated for the negative
// one), xi from the person's draws (SimulationDraws); the logit kernel evaluates every
// observation of the person at beta_r and gives l_r = w sum_t ln L_t(beta_r) and its
// gradient G_r. With P = (1/R) sum_r exp(l_r / w):
//   LL_n = w ln P,   dLL_n/dtheta = sum_r q_r G_r dbeta_r/dtheta,   q_r = exp(l_r/w) / (R P).
// dbeta_rj/db_j = 1 (beta_rj for the lognormals), dbeta_rj/ds_j = xi_rj dbeta_rj/db_j.
// The buffers (R draws, R gradients, R coefficient vectors, a person's
// probabilities) are sized once per entry; nothing is allocated per person or draw.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "likelihood/evaluation_plan.h"
#include "likelihood/evaluation_sums.h"
#include "families/observation_arrays.h"
#include "likelihood/observation_evaluator.h"
#include "model/unallowed_point.h"

namespace choicefit {

class MixedPersonEvaluator {
 public:
  // Per entry and worker: the plan of the entry (read, also by other workers), the
  // longest person's observations, and whether the final entry's outputs are wanted.
  void Start(const EvaluationPlan& plan, int longest_person, bool outputs);
  // One person: `count` records `stride` doubles apart, person number `person`
  // (0-based), the first of them observation number observations_before + 1. Adds
  // into `sums` (and the person's outer product into `moments`, when not null).
  // Returns false when the point is unallowed (refusal()).
  bool Add(const double* records, std::size_t stride, int count, std::uint64_t person, int observations_before,
           EvaluationSums& sums, SecondMomentSums* moments);
  // A draw whose coefficient is not finite (a spread so large that b + s xi or its
  // exponential overflows) makes the point unallowed, as a utility above the ceiling
  // does: its derivatives would not be numbers.
  const UnallowedPoint& refusal() const { return refusal_.allowed() ? kernel_.refusal() : refusal_; }

  // With outputs, after Add: observation t (0-based within the person) evaluated at
  // the means of the coefficients, with P and r = d - P from the probabilities averaged
  // over the draws; the conditional means of the random coefficients.
  // The arrays are valid until the next call.
  const ObservationArrays& Observation(const double* record, int t);
  const AltColumnTable<double>& columns() const { return columns_; }
  std::span<const double> conditional_means() const {
    return {conditional_.data(), static_cast<std::size_t>(plan_->n_random)};
  }

 private:
  void SetDraw(const double* beta_random);
  void SetBetas(std::span<const double> values);

  const EvaluationPlan* plan_ = nullptr;
  EvaluationPlan kernel_plan_;  // the logit of one draw: x points at beta_
  ObservationEvaluator kernel_;
  EvaluationSums draw_sums_;
  UnallowedPoint refusal_;  // a coefficient that is not finite; the kernel keeps its own
  bool outputs_ = false;
  std::vector<double> beta_;  // the parameter vector with the draw's coefficients
  // Where the random columns sit in the record's order of each alternative's columns.
  struct RecordPlace {
    int k;
    int i;
    int q;  // the random column
  };
  std::vector<RecordPlace> places_;
  std::vector<double> uniforms_;     // R
  std::vector<double> xi_;           // R x n_random
  std::vector<double> beta_draws_;   // R x n_random
  std::vector<double> log_product_;  // R: l_r / w
  std::vector<double> gradients_;    // R x n
  std::vector<double> mean_p_;       // longest person x ndv
  std::vector<double> person_gradient_;  // n
  EvaluationSums mean_sums_;  // of the evaluation at the means, not kept
  std::array<double, kMaxColumns> conditional_{};
  std::array<double, kMaxColumns> mean_beta_{};
  ObservationArrays obs_;
  AltColumnTable<double> columns_{};
};

}  // namespace choicefit
