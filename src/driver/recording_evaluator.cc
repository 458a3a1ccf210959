/*
 * Gathers the reported log-likelihoods from entries as they arrive, pass 1 supplying the minimum
 * that the first entry of pass 2 turns into fzero.
 */
#include "driver/recording_evaluator.h"

namespace choicefit {

namespace {
constexpr int kFirstEntryMode = 1;
}  // namespace

void LikelihoodRecord::AfterEntry(int mode, int pass, int init, const UnallowedPoint& status, double log_likelihood) {
  if (!status.allowed()) return;
  // The flag lets the first allowed entry in, since a positive -LL would never fall below the
  // initial 0. Log-likelihoods -120 and then -110 leave 110 here.
  if (pass == 1 && (!constants_only_evaluated_ || -log_likelihood < lowest_constants_only_f_)) {
    constants_only_evaluated_ = true;
    lowest_constants_only_f_ = -log_likelihood;
  }
  if (mode == kFirstEntryMode && pass == 2) {
    recorded_.finit = log_likelihood;
    recorded_.finit_recorded = true;
    if (init == 0) {
      // The constants-only model's maximum, which the ratio test and rho-squared compare with.
      recorded_.fzero = constants_only_evaluated_ ? -lowest_constants_only_f_ : log_likelihood;
      recorded_.fzero_recorded = true;
    }
  }
}

void LikelihoodRecord::SetFzero(double fzero) {
  recorded_.fzero = fzero;
  recorded_.fzero_recorded = true;
}

}  // namespace choicefit
