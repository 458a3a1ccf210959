// The measures are formed in double precision from the integer counts; nothing is
// guarded, so a degenerate sample shows up as an infinite or NaN figure rather than
// as a plausible-looking number.
#include "results/goodness_of_fit.h"

#include <span>

#include "common/field_layout.h"
#include "common/text_channel.h"

namespace choicefit {

// Works every measure from L0, L, the free-parameter count n and the choice-set excess M. With L0
// = -100, L = -80, n = 4, ncst = 2 and M = 104, ndf is 2, test is 40, r2 is 0.2, r2a is 1 - 84/100
// = 0.16, r2h is 1 - 82/100 = 0.18 and r2j is 1 - (-0.8) / (-100/104) = 0.168.
GoodnessOfFit ComputeGoodnessOfFit(const GoodnessOfFitInputs& inputs, const ModelStructure& structure,
                                   const ParameterLayout& layout, const ColumnStatistics& statistics) {
  GoodnessOfFit fit;
  fit.fzero = inputs.fzero;
  fit.finit = inputs.finit;
  fit.at_convergence = inputs.at_convergence;
  fit.ssr = inputs.ssr;
  fit.nobs = statistics.nobs;
  fit.ndv = structure.ndv;
  fit.npar = layout.free_count;
  fit.niv = structure.niv;
  fit.ncst = structure.ncst;
  fit.nad = structure.nad;
  fit.nlam = structure.nlam;
  fit.nfl = structure.nfl;
  fit.nextra = layout.nextra;
  fit.availability_count = statistics.availability_count;

  // The counts are taken into doubles so that the quotients below are formed in floating point; an
  // odd n keeps its half in r2h.
  const double l0 = inputs.fzero;
  const double l = inputs.at_convergence;
  const double n = layout.free_count;
  const double m = statistics.choice_set_excess;
  fit.ndf = layout.free_count - structure.ncst;
  fit.test = 2.0 * (l - l0);
  fit.r2 = 1.0 - l / l0;
  fit.r2a = 1.0 - (l - n) / l0;
  fit.r2h = 1.0 - (l - n / 2.0) / l0;
  fit.r2j = 1.0 - (l / (m - n)) / (l0 / m);
  // Multiplying by 100.0 first makes the numerator a double: 45 right out of 60 gives 75.
  fit.pcr = 100.0 * inputs.correct_count / static_cast<double>(statistics.nobs);
  return fit;
}

void WriteGoodnessOfFit(const GoodnessOfFit& fit, TextChannel& report, TextChannel& table) {
  static const FieldLayout kFitBlock(
      "(/,/,/,1x,'log likelihood with constants only',t37,'=',f12.4,/,/,1x,'log likelihood at convergence',"
      "t37,'=',f12.4,/,/,1x,'likelihood ratio test (',i2,' d.f.)',t37,'=',f12.4,/,/,1x,"
      "'sum of squared residuals',t37,'=',f12.4,/,/,1x,'rho-squared',t37,'=',f12.4,/,/,1x,"
      "'rho-squared bar -akaike',t37,'=',f12.4,/,/,17x,'-horowitz',t37,'=',f12.4,/,/,17x,"
      "'-hensher & johnson',t37,'=',f12.4)");
  static const FieldLayout kCountBlock(
      "(/,1x,'per cent right',t25,'=',f8.2,/,/,1x,'number of observations',t25,'=',i5,/,/,1x,"
      "'number of alternatives',t25,'=',i5,/,/,1x,'number of parameters',t25,'=',i5)");
  // Values meet these fields by position alone: three log-likelihoods, the integer ndf, then six
  // reals. A reordered name, field or argument must be moved in all three places.
  static const FieldLayout kTableFit("('fzero,finit,f,ndf,test,ssr,r2,r2a,r2h,r2j',/,3f12.4,i5,6f12.4)");
  static const FieldLayout kTableCounts("('pcr,nobs,ndv,npar,niv,ncst,nad,nlam,nfl,nextra',/,f5.2,9i5)");
  static const FieldLayout kTableAvailability("('Number of Available Observations in the Alternatives',/,10i5)");

  report.Put(kFitBlock, fit.fzero, fit.at_convergence, fit.ndf, fit.test, fit.ssr, fit.r2, fit.r2a, fit.r2h,
             fit.r2j);
  report.Put(kCountBlock, fit.pcr, fit.nobs, fit.ndv, fit.npar);
  table.Put(kTableFit, fit.fzero, fit.finit, fit.at_convergence, fit.ndf, fit.test, fit.ssr, fit.r2, fit.r2a,
            fit.r2h, fit.r2j);
  table.Put(kTableCounts, fit.pcr, fit.nobs, fit.ndv, fit.npar, fit.niv, fit.ncst, fit.nad, fit.nlam, fit.nfl,
            fit.nextra);
  // Only the first ndv entries are printed; the rest of the fixed-size array is unused. ndv must
  // not exceed kMaxAlternatives, which is not checked here.
  table.Put(kTableAvailability,
            std::span<const int>(fit.availability_count.data(), static_cast<std::size_t>(fit.ndv)));
}

}  // namespace choicefit
