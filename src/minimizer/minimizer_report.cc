// Each function writes its lines with the layouts of the report, parsed once.
#include "minimizer/minimizer_report.h"

namespace choicefit {
namespace {

// Writes f and x as one run of values. The first record holds f in 19 columns and up to eight
// parameters; later records skip 19 columns, so x(9) lands under x(1). With n = 10, the second
// record holds x(9) and x(10).
void WritePoint(TextChannel& out, const PointReport& point) {
  static const FieldLayout kPoint("(d19.10,8d13.5,/,(19x,8d13.5))");
  out.Put(kPoint, point.f, point.x);
}

}  // namespace

void WriteInitializationEcho(TextChannel& out, const InitializationEcho& echo) {
  static const FieldLayout kHeader(
      "(/,/,/,/,'initialization cards for control routine follow - - ','id card - no. parameters , no. steps , "
      "step size ,',/,'minimization tolerance - starting values of parameters - relative uncertainties of "
      "parameters (error estimates) -   ',/,'and starting direction (relative parameter increments for 1st "
      "step) ',/)");
  static const FieldLayout kCard("(2i10,2d10.1)");
  static const FieldLayout kVector("(10d13.5)");
  out.Put(kHeader);
  // The arguments must follow the layout's order: two integers, then two reals. The reals keep a
  // single significant digit, so an EPSI of 0.00123 is echoed as 0.1D-02.
  out.Put(kCard, echo.n, echo.nstep, echo.step_size, echo.epsi);
  out.Put(kVector, echo.x);
  out.Put(kVector, echo.error);
  out.Put(kVector, echo.direction);
}

void WriteFirstEntry(TextChannel& out, const PointReport& point) {
  static const FieldLayout kHeader("(/,'first entry to fcn , parameters of current step follow - - f,x(i)')");
  out.Put(kHeader);
  WritePoint(out, point);
}

void WriteNoImprovementStop(TextChannel& out, const PointReport& point) {
  static const FieldLayout kMessage(
      "(/,'the run has been terminated since no improvement can be found on the current minimum,',/,"
      "' the parameters of which follow - - f,x(i)')");
  out.Put(kMessage);
  WritePoint(out, point);
}

void WriteUnallowedLimitStop(TextChannel& out) {
  // The word "ten" is fixed text that mirrors Minimizer::kUnallowedLimit, so a change to that
  // constant has to be made here too.
  static const FieldLayout kMessage("(/,'ten consecutive steps to unallowed region - - run terminated')");
  out.Put(kMessage);
}

void WriteToleranceStop(TextChannel& out, double epsi, const PointReport& point) {
  // EPSI is printed inside the sentence through d14.5, while the "3" is literal and has to stay
  // equal to Minimizer::kNoProgressLimit.
  static const FieldLayout kMessage(
      "(/,'the function (fcn) has not improved by',d14.5,' after 3 steps which include a minimum - - -',/,/,"
      "'therefore the run has been terminated')");
  out.Put(kMessage, epsi);
  WritePoint(out, point);
}

void WriteEndOfPass(TextChannel& out, const EndOfPassReport& report) {
  static const FieldLayout kLowest(
      "(/,'the lowest value of the function (fcn) was',d18.10,' for entry',i7,' - - x(i) follows')");
  static const FieldLayout kVector("(10d13.5)");
  static const FieldLayout kStatistics("(/,/,/,'run statistics follow - -',/,/,' nfcn=',i7,' nst=',i7)");
  out.Put(kLowest, report.f_best, report.best_entry);
  out.Put(kVector, report.x);
  // Both counters are plain ints, so swapping them would still compile but print the calls under
  // nst and the steps under nfcn.
  out.Put(kStatistics, report.entries, report.steps);
}

}  // namespace choicefit
