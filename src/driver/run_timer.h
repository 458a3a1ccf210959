#pragma once
// Run length from the local time of day, reported as the "CPU TIME:" line.
#include "common/text_channel.h"

namespace choicefit {

class RunTimer {
 public:
  // Seconds since local midnight with milliseconds, as a single-precision value.
  static float ClockReading();

  void Start() { start_ = ClockReading(); }
  void StartAt(float reading) { start_ = reading; }
  // Elapsed seconds between the start reading and `now`, wrapped past midnight.
  float Elapsed(float now) const;
  // The timing report for an elapsed time t (three forms: seconds; minutes and
  // seconds; hours, minutes and seconds).
  static void WriteReport(TextChannel& report, float elapsed);

 private:
  float start_ = 0;
};

}  // namespace choicefit
