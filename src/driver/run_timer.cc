/*
 * Times a run as the difference of two local time-of-day readings and prints it in a form chosen
 * by its length. A reading carries no date, so only spans under 24 hours can be told apart.
 */
#include "driver/run_timer.h"

#include <chrono>
#include <ctime>

namespace choicefit {

float RunTimer::ClockReading() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // The reading is kept in single precision, like the rest of the timing.
  return static_cast<float>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) +
         static_cast<float>(millis) * 0.001f;
}

float RunTimer::Elapsed(float now) const {
  float t = now - start_;
  // A start at 86390 and an end at 20 differ by -86370; adding a day gives 30 s.
  if (t < 0) t += 86400.0f;  // the run passed midnight
  return t;
}

void RunTimer::WriteReport(TextChannel& report, float elapsed) {
  static const FieldLayout kSeconds("(/,/,'CPU TIME:',f10.2,' sec')");
  static const FieldLayout kMinutes("(/,/,'CPU TIME:',i3,' min',i3,' sec')");
  static const FieldLayout kHours("(/,/,'CPU TIME:',i3,' h',i3,' min',i3,' sec')");
  const float t = elapsed;
  // The form is chosen before rounding, so 59.999 prints as 60.00 sec, not as one minute.
  if (t < 60) {
    report.Put(kSeconds, static_cast<double>(t));
  } else if (t < 3600) {
    const int minutes = static_cast<int>(t / 60);
    const int seconds = static_cast<int>(t - 60.0f * static_cast<float>(minutes));
    report.Put(kMinutes, minutes, seconds);
  } else {
    // Each cast truncates and the remainder passes down: 3725.9 gives 1 h, rest 125.9, then 2 min
    // and 5 sec.
    const int hours = static_cast<int>(t / 3600);
    const float rest = t - 3600.0f * static_cast<float>(hours);
    const int minutes = static_cast<int>(rest / 60);
    const int seconds = static_cast<int>(rest - 60.0f * static_cast<float>(minutes));
    report.Put(kHours, hours, minutes, seconds);
  }
}

}  // namespace choicefit
