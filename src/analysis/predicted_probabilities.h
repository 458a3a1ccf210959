#pragma once
// Predicted probabilities of the prediction sample with their delta-method
// standard errors and 95% confidence intervals.
//
// In: the estimated model (AnalysisInputs) and V_u, the unconditional covariance
// matrix of the free parameters, packed as the lower triangle by rows in the order
// of the parameter vector (betas, free extra parameters, estimated lambdas). The
// extra-parameter rows of V_u are in the units of theta, phi and mu themselves.
// Out, per observation: P(i), SE(i) and the bounds P(i) -/+ 1.96 SE(i) (the
// single-precision 1.96), -1 for every value of an unavailable alternative; or a
// failure when a utility exceeds the ceiling or the numerators refuse the point.
#include <array>
#include <span>
#include <vector>

#include "analysis/analysis_inputs.h"
#include "families/observation_arrays.h"
#include "model/capacities.h"
#include "model/extra_parameters.h"
#include "model/utility_function.h"

namespace choicefit {

struct PredictedObservation {
  int number = 0;        // observation number within all observations read
  bool computed = false;  // false: the numerical failure record replaces the values
  int highest = -1;       // alternative with the highest probability (first of equals), -1 none
  std::array<double, kMaxAlternatives> probability{};
  std::array<double, kMaxAlternatives> standard_error{};
  std::array<double, kMaxAlternatives> lower{};
  std::array<double, kMaxAlternatives> upper{};
};

// Holds its working storage, so predicting an observation allocates nothing.
class ProbabilityPredictor {
 public:
  // covariance: at least free_count * (free_count + 1) / 2 doubles.
  ProbabilityPredictor(const AnalysisInputs& in, std::span<const double> covariance);

  // raw_record: nvar variables, then nalt choice values (channel 1).
  void Predict(std::span<const double> raw_record, int number, PredictedObservation& out);

  // dN(i)/d(free parameter q) of the last observation predicted successfully.
  double Jacobian(int q, int i) const { return jacobian_[q][i]; }

 private:
  bool EvaluateUtilities(std::span<const double> raw_record);
  // MIXED LOGIT: the probabilities averaged over the observation's draws, and their
  // gradient with respect to the means and the spreads through each draw's coefficients.
  void PredictMixed(std::span<const double> raw_record, int number, PredictedObservation& out);
  void FillJacobian();
  double QuadraticForm(std::span<const double> g) const;

  AnalysisInputs in_;  // a bundle of references, held by value
  UtilityFunction utility_;
  std::span<const double> covariance_;
  int free_count_ = 0;
  // The tables with every free phi at its limit held as 0, as the evaluation holds
  // them (the numerators never read such a phi; the derivatives see the 0).
  ExtraParameterTables tables_;
  // Sized for the model's free parameters when the predictor is made.
  std::vector<double> x_;
  ObservationArrays obs_;
  AltColumnTable<double> value_{};             // X(i, k), transformed where the column has a lambda
  AltColumnTable<double> lambda_derivative_{};  // X'(i, k)
  std::vector<std::array<double, kMaxAlternatives>> jacobian_;  // by free parameter
  std::vector<double> column_sum_;  // sum over the alternatives of jacobian_, by free parameter
  std::vector<double> gradient_;    // dP(i)/d(free parameter)
  // MIXED LOGIT: the draws of one observation (R per random column) and the averaged
  // gradients of its probabilities.
  std::vector<double> uniforms_;
  std::vector<double> xi_;
  std::array<std::vector<double>, kMaxAlternatives> mean_gradient_;
  std::vector<double> estimated_;  // the estimated parameters (b, s)
  std::vector<double> slope_;      // dbeta_j / db_j of the draw, by column
};

}  // namespace choicefit
