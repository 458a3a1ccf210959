#pragma once
// The minimizer's report lines on a text channel (standard output): the
// initialization echo, the first-entry line, the three termination messages and
// the end-of-pass report, each written with its fixed layout from the plain
// numbers of minimizer_events.h. Write failures throw IoError from the channel.
#include "common/text_channel.h"
#include "minimizer/minimizer_events.h"

namespace choicefit {

// Four empty records, the three header lines and an empty record; then n, NSTEP,
// the step size and EPSI; then x, e and d, ten values a record.
void WriteInitializationEcho(TextChannel& out, const InitializationEcho& echo);
// The first-entry header line and f with x.
void WriteFirstEntry(TextChannel& out, const PointReport& point);
// The no-improvement message and f with x.
void WriteNoImprovementStop(TextChannel& out, const PointReport& point);
// The ten-unallowed-steps message.
void WriteUnallowedLimitStop(TextChannel& out);
// The tolerance message with EPSI, and f with x.
void WriteToleranceStop(TextChannel& out, double epsi, const PointReport& point);
// The lowest value with its entry, x, and the run statistics nfcn and nst.
void WriteEndOfPass(TextChannel& out, const EndOfPassReport& report);

// MinimizerEvents that writes every event with the functions above.
class TextMinimizerReport : public MinimizerEvents {
 public:
  explicit TextMinimizerReport(TextChannel& out) : out_(out) {}
  void InitializationEchoed(const InitializationEcho& echo) override { WriteInitializationEcho(out_, echo); }
  void FirstEntryMade(const PointReport& point) override { WriteFirstEntry(out_, point); }
  void NoImprovementStop(const PointReport& point) override { WriteNoImprovementStop(out_, point); }
  void UnallowedLimitStop() override { WriteUnallowedLimitStop(out_); }
  void ToleranceStop(double epsi, const PointReport& point) override { WriteToleranceStop(out_, epsi, point); }
  void PassEnded(const EndOfPassReport& report) override { WriteEndOfPass(out_, report); }

 private:
  TextChannel& out_;
};

}  // namespace choicefit
