/*
 * Turns the way a pass ended into one warning sentence, or an empty string when no case applies.
 * The step limit is tested first; after it, only a no-improvement ending whose best entry is still
 * 1 gives text.
 */
#include "minimizer/pass_ending_warning.h"

#include <cmath>
#include <cstdio>

namespace choicefit {
namespace {

std::string PassName(int pass) { return pass == 1 ? "pass 1 (constants only)" : "pass 2 (full model)"; }

// Six significant digits without trailing zeros: 0.5 stays "0.5", 1234567 becomes "1.23457e+06".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

std::string PassEndingWarning(int pass, const PassSummary& summary, const MinimizerSettings& settings) {
  // Pass 1 gives the log-likelihood with constants only of the fit statistics.
  const std::string constants = pass == 1 ? " (and so the log-likelihood with constants only)" : "";
  if (summary.termination == Termination::kStepLimit) {
    return PassName(pass) + " ended at the step limit NSTEP = " + std::to_string(settings.nstep) + " after " +
           std::to_string(summary.steps) + (summary.steps == 1 ? " step" : " steps") +
           ": its estimates" + constants + " need not be those of the maximum; raise NSTEP";
  }
  // No point accepted: the pass ends where it started.
  if (summary.termination != Termination::kNoImprovement || summary.best_entry != 1) return {};
  // Must come before the WGHT texts, which would otherwise present a NaN or infinite start as a
  // matter of step size.
  if (!std::isfinite(summary.f_best)) {
    return PassName(pass) + " could not start: minus the log-likelihood at its starting point is " +
           Number(summary.f_best);
  }
  std::string text = PassName(pass) + " found no improvement at its first step: its estimates" + constants +
                     " are those of its starting point; ";
  // Only an exact 0 stops here; 1e-9 goes on and prints "raise WGHT = 1e-09".
  if (settings.wght == 0) return text + "WGHT = 0 gives the search no step: raise WGHT";
  return text + "if they are not the maximum, raise WGHT = " + Number(settings.wght) +
         ", the first step of every parameter";
}

}  // namespace choicefit
