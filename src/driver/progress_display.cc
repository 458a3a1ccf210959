/*
 * Hands each finished step to the wrapped report, then redraws one terminal line with the step's
 * figures and the time since construction. The shown flag ties drawing to erasing: Clear does
 * nothing unless a line is up, so the destructor can repeat an earlier Clear.
 */
#include "driver/progress_display.h"

#include <cinttypes>

namespace choicefit {

std::string FormatProgressLine(const StepProgress& progress, double elapsed_seconds) {
  // The cast drops the fraction: 3725.9 s becomes 3725 and prints as 1:02:05.
  const auto total = static_cast<long long>(elapsed_seconds);
  char text[160];
  std::snprintf(text, sizeof text, "choicefit: pass %d, step %d, %d function calls, best f %.8g, %lld:%02lld:%02lld",
                progress.pass, progress.steps, progress.entries, progress.f_best, total / 3600,
                (total / 60) % 60, total % 60);
  return text;
}

ProgressDisplay::ProgressDisplay(MinimizerEvents& report, std::FILE* terminal)
    : report_(report), terminal_(terminal), start_(std::chrono::steady_clock::now()), last_shown_(start_) {}

ProgressDisplay::~ProgressDisplay() { Clear(); }

void ProgressDisplay::StepEnded(const StepProgress& progress) {
  report_.StepEnded(progress);
  if (terminal_ == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  // A few updates a second are enough for the eye and cost nothing.
  if (shown_ && now - last_shown_ < std::chrono::milliseconds(200)) return;
  // Moved only when a line is drawn, so skipped steps do not put off the next update.
  last_shown_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::fprintf(terminal_, "\r\033[K%s", FormatProgressLine(progress, elapsed).c_str());
  std::fflush(terminal_);
  shown_ = true;
}

void ProgressDisplay::Clear() {
  if (terminal_ == nullptr || !shown_) return;
  std::fputs("\r\033[K", terminal_);
  std::fflush(terminal_);
  shown_ = false;
}

}  // namespace choicefit
