#pragma once
// Newton steps from the optimum the search found (--refine).
//
// The search stops on the change of f, which is quadratic in the error of x, so its
// estimates carry about half the digits that f does. From there Newton's method
// converges quadratically: a few steps bring x to the last digits.
//
// One step: H d = -g with H the Hessian of f at x (positive definite at a minimum;
// solved through its Cholesky factor); x + t d is accepted when f does not rise
// there, with t = 1, 1/2, 1/4, ... (at most max_halvings halvings); where the gain
// is below the rounding of f, a rise within that rounding is accepted when the
// gradient falls. The refinement
// stops when the largest scaled gradient
//   max_i |g_i| max(|x_i|, 1) / max(|f|, 1)
// is below gradient_threshold, after max_steps steps, at once when H is not
// positive definite, or when no trial step is accepted.
//
// In: x (the search's optimum) and an objective that gives f, g and H of f.
// Out: x and f at the refined point (unchanged when no step was accepted), and the
// summary. Knows nothing of choice models.
#include <span>
#include <string>

#include "common/text_channel.h"

namespace choicefit {

struct NewtonSettings {
  int max_steps = 10;                 // accepted steps at most
  double gradient_threshold = 1e-12;  // on the largest scaled gradient (above)
  int max_halvings = 5;               // trial steps 1, 1/2, ..., 1/32 of the Newton step
  // The rounding of f relative to max(|f|, 1): a trial point where f is higher by no
  // more than this is accepted when its largest scaled gradient is smaller.
  double rounding_allowance = 1e-12;
  // A Cholesky pivot at most this fraction of its diagonal element counts as zero:
  // the Hessian is then not positive definite to working precision (the column is
  // a combination of the earlier ones up to 1 - R^2 <= 1e-8, which also covers the
  // rounding of a Hessian from gradient differences).
  double pivot_tolerance = 1e-8;
};

enum class NewtonEnding {
  kConverged,            // the largest scaled gradient is below the threshold
  kStepLimit,            // max_steps steps taken
  kNotPositiveDefinite,  // the Hessian of f is not positive definite
  kNoAcceptableStep,     // f rose (or the point was not allowed) at every trial step
  kHessianUnavailable,   // the Hessian could not be formed (a perturbed point refused, or one the
                         // evaluation moved, such as a phi held at its limit)
  kStartUnallowed,       // the starting point itself was refused
};

struct NewtonSummary {
  NewtonEnding ending = NewtonEnding::kConverged;
  int steps = 0;               // accepted Newton steps
  int evaluations = 0;         // of f and g, the Hessian's own not counted
  int hessians = 0;            // Hessians formed
  double gradient_before = 0;  // largest scaled gradient at the search's optimum
  double gradient_after = 0;   // ... at the refined point
  double f_before = 0;
  double f_after = 0;
};

// What the refinement asks of f.
class NewtonObjective {
 public:
  virtual ~NewtonObjective() = default;
  // f and its gradient at x; false when x is not allowed. The evaluation may move x
  // onto the point it evaluated (a parameter held at its limit).
  virtual bool ValueAndGradient(std::span<double> x, std::span<double> gradient, double& f) = 0;
  // The Hessian of f at x, the point last given to ValueAndGradient and allowed there,
  // packed lower triangle by rows (n(n+1)/2); false when it cannot be formed.
  virtual bool Hessian(std::span<const double> x, std::span<double> packed) = 0;
};

// max_i |g_i| max(|x_i|, 1) / max(|f|, 1): a gradient free of the units of x and f.
double LargestScaledGradient(std::span<const double> x, std::span<const double> gradient, double f);

// Refines x in place; f is set to f at the returned x.
NewtonSummary RefineByNewton(std::span<double> x, double& f, NewtonObjective& objective,
                             const NewtonSettings& settings = {});

// Why the refinement ended, as the report and the results file say it.
std::string NewtonEndingText(NewtonEnding ending);

// The report lines after the search summary: the steps, the largest scaled gradient
// before and after, and why the refinement ended.
void WriteNewtonRefinement(TextChannel& report, const NewtonSummary& summary);

}  // namespace choicefit
