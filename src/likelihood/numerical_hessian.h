#pragma once
// The Hessian of f from central differences of its analytic gradient, for the
// variants whose final entry gives no exact second derivatives.
//
// Column p is (g(x + h_p e_p) - g(x - h_p e_p)) / (2 h_p), h_p = kNumericalHessianStep
// * max(|x_p|, 1): 2n gradient evaluations. The gradient function may map the point
// it is given into other units before it evaluates (a scaled run's final entry turns
// the betas into raw units) and leaves the mapped point in its argument; the Hessian
// is then returned with respect to the mapped coordinates, H = D J^-1, with D the
// gradient differences and J the differences of the mapped points. The result is
// symmetrised and packed (lower triangle by rows).
#include <functional>
#include <span>
#include <vector>

namespace choicefit {

// (cube root of the double epsilon: the step that balances the truncation error of
// the central difference against the rounding of the gradient.)
inline constexpr double kNumericalHessianStep = 6.0554544523933395e-06;

// Evaluates the gradient of f at the point (changing it into its mapped units where
// the evaluation does); false when the point is not allowed.
using GradientFunction = std::function<bool(std::span<double> point, std::span<double> gradient)>;

struct NumericalHessian {
  bool computed = false;       // false: a perturbed point was not allowed, or J was singular
  int failed_parameter = -1;   // 0-based, when a perturbed point was not allowed
  std::vector<double> packed;  // n(n+1)/2, with respect to the mapped coordinates
};

NumericalHessian ComputeNumericalHessian(std::span<const double> x, const GradientFunction& gradient_at);

}  // namespace choicefit
