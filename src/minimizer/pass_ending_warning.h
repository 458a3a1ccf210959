#pragma once
// A pass that ended where its estimates need not be the maximum for a reason the
// analyst can mend: at the step limit, or with no improvement at its first step
// (with WGHT = 0 the search takes no step at all). The report stays as it is; the
// run says this on standard error, in the results file and on the page.
#include <string>

#include "minimizer/minimizer.h"

namespace choicefit {

// One sentence naming the pass, what happened and the setting to raise (NSTEP or
// WGHT); empty when the pass ended otherwise (tolerance, unallowed limit, no
// improvement after a step that improved).
std::string PassEndingWarning(int pass, const PassSummary& summary, const MinimizerSettings& settings);

}  // namespace choicefit
