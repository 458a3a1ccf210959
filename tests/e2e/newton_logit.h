#pragma once
// An independent fit of a multinomial logit by Newton-Raphson, to check the
// program's estimates, standard errors and predictions against.
#include <vector>

namespace choicefit::testing {

// One observation: the regressors of each alternative (alternatives x parameters)
// and the choice values (1 chosen, 0 not chosen, negative: not available).
struct LogitObservation {
  std::vector<std::vector<double>> x;
  std::vector<double> choice;
};

struct LogitFit {
  std::vector<double> beta;
  std::vector<std::vector<double>> covariance;  // inverse of minus the Hessian
  double log_likelihood = 0;
  int iterations = 0;
};

// Probabilities of the available alternatives at beta (0 for the others).
std::vector<double> LogitProbabilities(const LogitObservation& observation, const std::vector<double>& beta);

// Newton-Raphson from beta = 0 until a step changes no coefficient by more than
// 1e-12; the Hessian is exact, so its inverse is the covariance of the estimates.
LogitFit FitLogit(const std::vector<LogitObservation>& observations, int parameters);

}  // namespace choicefit::testing
