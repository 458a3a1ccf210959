#pragma once
// What a pass of the minimizer tells the outside world: the numbers behind the
// initialization echo, the first-entry line, the three termination messages and
// the end-of-pass report. The Minimizer decides when each one is due (some only in
// pass 2) and hands over plain numbers; a MinimizerEvents implementation decides
// what to do with them. The base class ignores every event, so it serves as a
// silent sink; TextMinimizerReport (minimizer_report.h) writes the report lines.
#include <span>

namespace choicefit {

// Numbers of the initialization echo, written at the start of pass 2.
struct InitializationEcho {
  int n = 0;                          // free parameters
  int nstep = 0;                      // NSTEP
  double step_size = 1.0;             // always 1.0 on the echo
  double epsi = 0;                    // EPSI
  std::span<const double> x;          // starting point, n values
  std::span<const double> error;      // e: every entry WGHT
  std::span<const double> direction;  // d: every entry 0 at this point
};

// A function value with the point it belongs to (first-entry line, the
// no-improvement and tolerance messages).
struct PointReport {
  double f = 0;
  std::span<const double> x;  // n values
};

// Numbers of the end-of-pass report of pass 2.
struct EndOfPassReport {
  double f_best = 0;
  int best_entry = 0;  // entry at which the best point was found
  std::span<const double> x;
  int entries = 0;  // "nfcn"
  int steps = 0;    // "nst"
};

// Where the search stands after each step (progress display; no report line).
struct StepProgress {
  int pass = 0;
  int steps = 0;
  int entries = 0;  // model-function calls so far in this pass
  double f_best = 0;
};

class MinimizerEvents {
 public:
  virtual ~MinimizerEvents() = default;
  virtual void InitializationEchoed(const InitializationEcho& /*echo*/) {}
  virtual void FirstEntryMade(const PointReport& /*point*/) {}
  virtual void NoImprovementStop(const PointReport& /*point*/) {}
  virtual void UnallowedLimitStop() {}
  virtual void ToleranceStop(double /*epsi*/, const PointReport& /*point*/) {}
  virtual void PassEnded(const EndOfPassReport& /*report*/) {}
  virtual void StepEnded(const StepProgress& /*progress*/) {}
};

}  // namespace choicefit
