#pragma once
// Robust (sandwich) covariance of the estimates: V_r = H^-1 B H^-1, with H the
// Hessian of minus the log-likelihood at the estimate and B the sum over the
// estimation sample of the outer products of the observations' weighted gradients.
// With weights or a misspecified model the classical errors from H^-1 (or from B^-1
// for the variants whose classical matrix is B) are not valid; these are.
//
// Units are those of the reported parameters: a theta appears as the table value
// theta = x^2, not as its vector entry x. B comes in those units already; a Hessian
// taken numerically over the vector entries is converted with the same factor
// dtheta/dx that the gradient uses (2x, or 0.002 at x = 0).
//
// WriteRobustReport prints one block after the parameter report:
//   (/,1x,'robust (sandwich) standard errors',3x,a,/)
//   (/,1x,'parameter',t27,'estimate',t42,'std.error',t61,'t-value',/)
//   (1x,a24,d15.7,d15.7,f15.4)   one line per free parameter, in vector order
#include <span>
#include <string>
#include <vector>


namespace choicefit {

class TextChannel;

struct RobustCovariance {
  bool computed = false;
  std::string method;       // how H was obtained: "exact Hessian" or "numerical Hessian"
  std::string unavailable;  // why not computed, when not
  int parameter_count = 0;
  std::vector<double> packed;  // V_r, lower triangle by rows, n(n+1)/2
  std::vector<double> std_error;  // n entries
  std::vector<double> t_value;    // value / robust std.error
};

// Not computed, for `reason`: NaN errors for the n parameters.
RobustCovariance UnavailableRobustCovariance(int n, std::string reason);

// H^-1 given (the classical covariance of LOGIT, packed) and B (packed); values are
// the reported values of the parameters. A failed inversion (NaN in H^-1) gives NaN.
RobustCovariance SandwichFromInverse(std::span<const double> hessian_inverse, std::span<const double> products,
                                     std::span<const double> values, int n, std::string method);

// H over the vector entries (packed, numerical), inverted here; theta_factor[p] is
// dtheta/dx for the theta entries and 1 elsewhere.
RobustCovariance SandwichFromHessian(std::span<const double> hessian, std::span<const double> products,
                                     std::span<const double> theta_factor, std::span<const double> values, int n,
                                     std::string method);

// One line per parameter; labels[p] names parameter p (at most 24 characters shown).
void WriteRobustReport(const RobustCovariance& robust, std::span<const std::string> labels,
                       std::span<const double> values, TextChannel& report);

}  // namespace choicefit
