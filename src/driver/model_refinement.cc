#include "driver/model_refinement.h"

#include <algorithm>
#include <vector>

#include "families/family_factory.h"
#include "likelihood/numerical_hessian.h"
#include "minimizer/objective.h"

namespace choicefit {
namespace {

class ModelNewtonObjective : public NewtonObjective {
 public:
  explicit ModelNewtonObjective(ModelState& s)
      : s_(s),
        model_(s.likelihood_model()),
        exact_(FamilyOf(s.model.structure.variant()).capabilities().exact_hessian &&
               s.model.structure.variant() != Variant::kMixedLogit) {
    // The final entry of a family with the exact Hessian (outside the mixed logit's
    // person layer) gives it; without the conversion to raw units it gives it with
    // respect to the parameters the search varies.
    model_.nscale = 0;
  }

  bool ValueAndGradient(std::span<double> x, std::span<double> gradient, double& f) override {
    const bool allowed = Evaluate(x, gradient, f);
    if (allowed && exact_) {
      const std::span<const double> moments = s_.evaluator.second_moments();
      hessian_point_.assign(x.begin(), x.end());
      hessian_.assign(moments.begin(), moments.end());
    }
    return allowed;
  }

  bool Hessian(std::span<const double> x, std::span<double> packed) override {
    if (exact_) {
      if (!std::equal(x.begin(), x.end(), hessian_point_.begin(), hessian_point_.end())) {
        std::vector<double> point(x.begin(), x.end());
        std::vector<double> gradient(x.size());
        double f = 1e300;
        if (!ValueAndGradient(point, gradient, f)) return false;
      }
      std::copy(hessian_.begin(), hessian_.end(), packed.begin());
      return true;
    }
    const GradientFunction gradient_at = [&](std::span<double> point, std::span<double> gradient) {
      double f = 1e300;
      return Evaluate(point, gradient, f);
    };
    const NumericalHessian hessian = ComputeNumericalHessian(x, gradient_at);
    if (!hessian.computed) return false;
    std::copy(hessian.packed.begin(), hessian.packed.end(), packed.begin());
    return true;
  }

 private:
  // LOGIT: the final entry's evaluation without its outputs (f, gradient and the exact
  // Hessian); the others: an entry of the search (f and gradient).
  bool Evaluate(std::span<double> x, std::span<double> gradient, double& f) {
    const int mode = exact_ ? kFinalEntry : kValueAndGradient;
    return s_.evaluator
        .Evaluate(s_.channels.prepared, s_.model.statistics.nobs, model_, x, gradient, f, mode, 2, nullptr, &s_.runner)
        .allowed();
  }

  ModelState& s_;
  LikelihoodModel model_;
  bool exact_;
  std::vector<double> hessian_point_;
  std::vector<double> hessian_;
};

}  // namespace

NewtonSummary RefineModelOptimum(ModelState& state, std::span<double> x, double& f) {
  ModelNewtonObjective objective(state);
  return RefineByNewton(x, f, objective);
}

}  // namespace choicefit
