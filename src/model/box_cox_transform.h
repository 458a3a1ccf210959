#pragma once
// Box-Cox transformation of one value and its derivatives in lambda.

namespace choicefit {

inline constexpr double kBoxCoxLogThreshold = 0.0001;  // |lambda| below it: the logarithmic form

// order 4: value only; 3: value, first and second derivative; any other: value and
// first derivative. Outputs not asked for are left untouched, except that a
// non-positive (or NaN) x sets all three to 0.
void BoxCoxTransform(double x, double lambda, double& value, double& first, double& second, int order);

// Value only.
inline double BoxCoxValue(double x, double lambda) {
  double value = 0, first = 0, second = 0;
  BoxCoxTransform(x, lambda, value, first, second, 4);
  return value;
}

}  // namespace choicefit
