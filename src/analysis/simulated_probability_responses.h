#pragma once
// MIXED LOGIT: an estimation observation's probabilities and their derivatives with
// respect to the variable of each elasticity row, averaged over the draws of its
// person (the draws of the estimation, not conditioned on the choices):
//   P(i) = (1/R) sum_r L_i(beta_r),   dP(i)/dx = (1/R) sum_r dL_i(beta_r)/dx,
// L the logit at draw r's coefficients beta_r (b, or b + s xi for a random column,
// exp of it for the lognormals, negated for the negative one). With a_i = dV_i/dx,
// the utility's change per unit of the raw value x over every column of alternative i
// that x enters (times x^(lambda - 1) in the units of the column where it is
// Box-Cox transformed, 0 for a transformed column at x <= 0):
//   dL_i/dx = L_i (a_i - sum_j L_j a_j), j over the available alternatives.
//
// A person's coefficients are drawn at their first observation seen here and kept
// for the next ones; the buffers are sized once, so nothing is allocated per person,
// observation or draw. One object per thread.
#include <array>
#include <span>
#include <vector>

#include "analysis/analysis_inputs.h"
#include "analysis/elasticities.h"
#include "model/capacities.h"
#include "model/utility_function.h"

namespace choicefit {

class SimulatedProbabilityResponses {
 public:
  using Values = std::array<double, kMaxAlternatives>;

  // in.estimated_x holds (b, s), in.person_start the persons of the estimation sample.
  SimulatedProbabilityResponses(const AnalysisInputs& in, std::span<const ElasticityRow> rows);

  // Observation `observation` (0-based within the estimation sample) from its raw
  // record (nvar variables, then the choice values).
  void Simulate(int observation, std::span<const double> raw_record);

  // Of the last observation simulated; zero for an unavailable alternative.
  const Values& probability() const { return probability_; }
  const Values& derivative(std::size_t row) const { return derivative_[row]; }

 private:
  void DrawPerson(int person);

  AnalysisInputs in_;  // a bundle of references, held by value
  std::span<const ElasticityRow> rows_;
  UtilityFunction utility_;
  int draws_ = 0;
  int person_ = -1;               // whose coefficients beta_ holds
  std::vector<double> uniforms_;  // R
  std::vector<double> beta_;      // R x niv: every column's coefficient of each draw
  std::vector<double> slope_;     // per row, per term of its variable: its g (dX/dx = u g)
  std::array<std::array<double, kMaxColumns>, kMaxAlternatives> value_{};  // the utility's columns
  Values probability_{};
  std::vector<Values> derivative_;  // per row
};

}  // namespace choicefit
