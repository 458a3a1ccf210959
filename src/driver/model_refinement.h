#pragma once
// The Newton refinement of the full model's optimum: the model function's f, gradient
// and Hessian in the units of the search (the betas of scaled data stay scaled).
// LOGIT takes the exact Hessian of the final entry's evaluation, which comes with
// every evaluation; the other variants take it from central differences of the
// analytic gradient, 2n evaluations per Hessian.
#include <span>

#include "driver/model_state.h"
#include "driver/newton_refinement.h"

namespace choicefit {

// x (the n free parameters) and f: in, the search's optimum; out, the refined point.
NewtonSummary RefineModelOptimum(ModelState& state, std::span<double> x, double& f);

}  // namespace choicefit
