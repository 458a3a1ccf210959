#pragma once
// The model function's evaluator: the likelihood evaluation of every entry, and the
// run-level record the reports quote, which the entries make as they pass.
#include <span>

#include "common/block_runner.h"
#include "likelihood/final_entry_observer.h"
#include "likelihood/likelihood_evaluator.h"
#include "model/unallowed_point.h"

namespace choicefit {

// The log-likelihoods the reports quote, recorded at the first entry of pass 2.
struct RecordedLikelihoods {
  double finit = 0;  // log-likelihood at the starting values of the full model
  double fzero = 0;  // log-likelihood with constants only
  bool finit_recorded = false;
  bool fzero_recorded = false;
};

// Records, entry by entry: the lowest -LL of the constants-only pass (pass 1), and at
// the first entry of pass 2 finit and (in a run with a constants-only pass) fzero, the
// constants-only maximum. Unallowed points record nothing.
class LikelihoodRecord {
 public:
  // After an entry of `mode` and `pass` that returned `status` with `log_likelihood`;
  // init: 0 when the run has a constants-only pass.
  void AfterEntry(int mode, int pass, int init, const UnallowedPoint& status, double log_likelihood);
  // "fzero" read from the starting-values file of a run without a constants-only pass.
  void SetFzero(double fzero);
  const RecordedLikelihoods& recorded() const { return recorded_; }

 private:
  RecordedLikelihoods recorded_;
  bool constants_only_evaluated_ = false;
  double lowest_constants_only_f_ = 0;
};

// LikelihoodEvaluator::Evaluate followed by the record of the entry.
class RecordingEvaluator {
 public:
  template <class RecordSource>
  UnallowedPoint Evaluate(RecordSource& channel2, int nobs, const LikelihoodModel& model, std::span<double> x,
                          std::span<double> gradient, double& f, int mode, int pass,
                          FinalEntryObserver* observer = nullptr, BlockRunner* runner = nullptr) {
    const UnallowedPoint status =
        evaluator_.Evaluate(channel2, nobs, model, x, gradient, f, mode, pass, observer, runner);
    record_.AfterEntry(mode, pass, model.init, status, evaluator_.log_likelihood());
    return status;
  }

  double log_likelihood() const { return evaluator_.log_likelihood(); }
  std::span<const double> gradient_accumulator() const { return evaluator_.gradient_accumulator(); }
  std::span<const double> second_moments() const { return evaluator_.second_moments(); }
  std::span<const double> gradient_products() const { return evaluator_.gradient_products(); }

  const RecordedLikelihoods& recorded() const { return record_.recorded(); }
  void SetFzero(double fzero) { record_.SetFzero(fzero); }
  void Reserve(int parameters) { evaluator_.Reserve(parameters); }

 private:
  LikelihoodEvaluator evaluator_;
  LikelihoodRecord record_;
};

}  // namespace choicefit
