#include "model/box_cox_transform.h"

#include <cmath>

namespace choicefit {

void BoxCoxTransform(double x, double lambda, double& value, double& first, double& second, int order) {
  if (!(x > 0)) {  // also catches NaN
    value = 0;
    first = 0;
    second = 0;
    return;
  }
  const double log_x = std::log(x);
  if (std::fabs(lambda) < kBoxCoxLogThreshold) {
    value = log_x;
    if (order != 4) first = log_x * log_x / 2;
    if (order == 3) second = log_x * log_x * log_x / 3;
    return;
  }
  // One power and one logarithm; the derivatives reuse T and T'.
  const double power = std::pow(x, lambda);
  value = (power - 1) / lambda;
  if (order != 4) first = (power * log_x - value) / lambda;
  if (order == 3) second = (power * log_x * log_x - 2 * first) / lambda;
}

}  // namespace choicefit
