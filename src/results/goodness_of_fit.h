#pragma once
// Goodness of fit of the estimated model: the log-likelihoods, the likelihood ratio
// test against the constants-only model, the sum of squared residuals, four
// rho-squared measures, the per cent right and the sample sizes.
//
// ComputeGoodnessOfFit takes the recorded log-likelihoods and the run counts and
// returns the plain numbers; WriteGoodnessOfFit prints them to the report and to
// the results table file. The formulas are applied without guards: a zero divisor
// (L0, nobs, M or M - n) gives an infinite or undefined value, printed as it comes.
#include <array>

#include "model/capacities.h"
#include "model/column_statistics.h"
#include "model/extra_parameters.h"
#include "model/model_structure.h"

namespace choicefit {

class TextChannel;

struct GoodnessOfFitInputs {
  double fzero = 0;         // L0: log-likelihood with constants only
  double finit = 0;         // log-likelihood at the start of the full-model pass
  double at_convergence = 0;  // L: log-likelihood of the final entry
  double ssr = 0;           // sum of squared residuals of the final entry
  int correct_count = 0;    // correctly predicted observations
};

struct GoodnessOfFit {
  double fzero = 0;
  double finit = 0;
  double at_convergence = 0;
  int ndf = 0;           // n - ncst
  double test = 0;       // 2 (L - L0)
  double ssr = 0;
  double r2 = 0;         // 1 - L / L0
  double r2a = 0;        // 1 - (L - n) / L0
  double r2h = 0;        // 1 - (L - n/2) / L0
  double r2j = 0;        // 1 - (L / (M - n)) / (L0 / M)
  double pcr = 0;        // 100 C / nobs
  int nobs = 0;
  int ndv = 0;
  int npar = 0;          // n, free parameters
  int niv = 0;
  int ncst = 0;
  int nad = 0;
  int nlam = 0;
  int nfl = 0;
  int nextra = 0;
  std::array<int, kMaxAlternatives> availability_count{};
};

GoodnessOfFit ComputeGoodnessOfFit(const GoodnessOfFitInputs& inputs, const ModelStructure& structure,
                                   const ParameterLayout& layout, const ColumnStatistics& statistics);

// Report: the fit block and the per-cent-right block. Table: the three records
// "fzero,...", "pcr,..." and the availability counts.
void WriteGoodnessOfFit(const GoodnessOfFit& fit, TextChannel& report, TextChannel& table);

}  // namespace choicefit
