#include "driver/newton_refinement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "common/field_layout.h"
#include "common/packed_matrix.h"

namespace choicefit {
namespace {

// Position of (a, b) in a packed lower triangle, as an index.
std::size_t At(int a, int b) { return static_cast<std::size_t>(PackedOffset(a, b)); }

// H = L L^T in place (packed lower triangle by rows becomes L); false when a pivot
// is not above tolerance times its diagonal element (a NaN fails too).
bool FactorCholesky(std::span<double> h, int n, double tolerance) {
  for (int i = 0; i < n; ++i) {
    const double diagonal = h[At(i, i)];
    for (int j = 0; j <= i; ++j) {
      // s = H(i,j) - sum_k<j L(i,k) L(j,k)
      double s = h[At(i, j)];
      for (int k = 0; k < j; ++k) s -= h[At(i, k)] * h[At(j, k)];
      if (j == i) {
        if (!(diagonal > 0) || !(s > tolerance * diagonal)) return false;
        h[At(i, i)] = std::sqrt(s);
      } else {
        h[At(i, j)] = s / h[At(j, j)];
      }
    }
  }
  return true;
}

// d = -(L L^T)^-1 g: forward L y = -g, then back L^T d = y.
void SolveNewtonStep(std::span<const double> l, int n, std::span<const double> g, std::span<double> d) {
  for (int i = 0; i < n; ++i) {
    double s = -g[static_cast<std::size_t>(i)];
    for (int k = 0; k < i; ++k) s -= l[At(i, k)] * d[static_cast<std::size_t>(k)];
    d[static_cast<std::size_t>(i)] = s / l[At(i, i)];
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = d[static_cast<std::size_t>(i)];
    for (int k = i + 1; k < n; ++k) s -= l[At(k, i)] * d[static_cast<std::size_t>(k)];
    d[static_cast<std::size_t>(i)] = s / l[At(i, i)];
  }
}

}  // namespace

double LargestScaledGradient(std::span<const double> x, std::span<const double> gradient, double f) {
  double largest = 0;
  const double f_scale = std::max(std::fabs(f), 1.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double scaled = std::fabs(gradient[i]) * std::max(std::fabs(x[i]), 1.0) / f_scale;
    // A NaN entry makes the measure NaN, which no threshold passes.
    if (std::isnan(scaled)) return scaled;
    largest = std::max(largest, scaled);
  }
  return largest;
}

NewtonSummary RefineByNewton(std::span<double> x, double& f, NewtonObjective& objective,
                             const NewtonSettings& settings) {
  const std::size_t n = x.size();
  const int order = static_cast<int>(n);
  NewtonSummary summary;
  std::vector<double> gradient(n), trial(n), trial_gradient(n), step(n);
  std::vector<double> hessian(n * (n + 1) / 2);

  std::vector<double> start(x.begin(), x.end());
  double fx = f;
  ++summary.evaluations;
  if (!objective.ValueAndGradient(start, gradient, fx)) {
    summary.ending = NewtonEnding::kStartUnallowed;
    summary.f_before = summary.f_after = f;
    summary.gradient_before = summary.gradient_after = std::nan("");
    return summary;
  }
  std::copy(start.begin(), start.end(), x.begin());
  summary.f_before = fx;
  summary.gradient_before = LargestScaledGradient(x, gradient, fx);
  double measure = summary.gradient_before;
  while (true) {
    if (measure < settings.gradient_threshold) {
      summary.ending = NewtonEnding::kConverged;
      break;
    }
    if (summary.steps >= settings.max_steps) {
      summary.ending = NewtonEnding::kStepLimit;
      break;
    }
    ++summary.hessians;
    if (!objective.Hessian(x, hessian)) {
      summary.ending = NewtonEnding::kHessianUnavailable;
      break;
    }
    if (!FactorCholesky(hessian, order, settings.pivot_tolerance)) {
      summary.ending = NewtonEnding::kNotPositiveDefinite;
      break;
    }
    SolveNewtonStep(hessian, order, gradient, step);
    bool accepted = false;
    double t = 1;
    for (int halving = 0; halving <= settings.max_halvings && !accepted; ++halving, t *= 0.5) {
      for (std::size_t i = 0; i < n; ++i) trial[i] = x[i] + t * step[i];
      double f_trial = fx;
      ++summary.evaluations;
      // The log-likelihood may not fall: f may not rise (a NaN is refused too). Near
      // the optimum the gain of a step falls below the rounding of f, which then
      // cannot tell; there f may differ within its rounding when the gradient falls.
      if (objective.ValueAndGradient(trial, trial_gradient, f_trial)) {
        accepted = f_trial <= fx ||
                   (f_trial - fx <= settings.rounding_allowance * std::max(std::fabs(fx), 1.0) &&
                    LargestScaledGradient(trial, trial_gradient, f_trial) < measure);
      }
      if (accepted) {
        std::copy(trial.begin(), trial.end(), x.begin());
        gradient.swap(trial_gradient);
        fx = f_trial;
      }
    }
    if (!accepted) {
      summary.ending = NewtonEnding::kNoAcceptableStep;
      break;
    }
    ++summary.steps;
    measure = LargestScaledGradient(x, gradient, fx);
  }
  summary.gradient_after = measure;
  summary.f_after = fx;
  f = fx;
  return summary;
}

std::string NewtonEndingText(NewtonEnding ending) {
  switch (ending) {
    case NewtonEnding::kConverged: return "the largest scaled gradient is below its threshold";
    case NewtonEnding::kStepLimit: return "the limit of newton steps was reached";
    case NewtonEnding::kNotPositiveDefinite: return "the hessian of the log likelihood is not negative definite";
    case NewtonEnding::kNoAcceptableStep: return "no newton step kept the log likelihood from falling";
    case NewtonEnding::kHessianUnavailable: return "the hessian could not be formed at the current point";
    case NewtonEnding::kStartUnallowed: return "the optimum of the search is outside the admissible region";
  }
  return "";
}

void WriteNewtonRefinement(TextChannel& report, const NewtonSummary& summary) {
  static const FieldLayout kRefinement(
      "(/,1x,'estimates refined by newton steps:',i4,' steps',/,"
      "1x,'largest scaled gradient before',d12.4,'  after',d12.4,/,1x,'refinement ended: ',a)");
  report.Put(kRefinement, summary.steps, summary.gradient_before, summary.gradient_after,
             NewtonEndingText(summary.ending));
}

}  // namespace choicefit
