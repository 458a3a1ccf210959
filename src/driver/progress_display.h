#pragma once
// One status line on standard error while a long estimation runs, rewritten in
// place after each search step: pass, step, function calls, best f, elapsed time.
// Only when standard error is a terminal; the report on standard output is never
// touched. Every event is also handed on to the report writer it wraps.
#include <chrono>
#include <cstdio>
#include <string>

#include "minimizer/minimizer_events.h"

namespace choicefit {

// The text of the status line (without the carriage return), e.g.
// "choicefit: pass 2, step 14, 36 function calls, best f 199.12837, 0:01:05".
std::string FormatProgressLine(const StepProgress& progress, double elapsed_seconds);

class ProgressDisplay : public MinimizerEvents {
 public:
  // terminal: nullptr when standard error is not a terminal (then nothing is shown).
  ProgressDisplay(MinimizerEvents& report, std::FILE* terminal);
  ~ProgressDisplay() override;

  void InitializationEchoed(const InitializationEcho& echo) override { report_.InitializationEchoed(echo); }
  void FirstEntryMade(const PointReport& point) override { report_.FirstEntryMade(point); }
  void NoImprovementStop(const PointReport& point) override { report_.NoImprovementStop(point); }
  void UnallowedLimitStop() override { report_.UnallowedLimitStop(); }
  void ToleranceStop(double epsi, const PointReport& point) override { report_.ToleranceStop(epsi, point); }
  void PassEnded(const EndOfPassReport& end) override { report_.PassEnded(end); }
  void StepEnded(const StepProgress& progress) override;

  // Removes the status line (at the end of the estimation).
  void Clear();

 private:
  MinimizerEvents& report_;
  std::FILE* terminal_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_shown_;
  bool shown_ = false;
};

}  // namespace choicefit
