/*
 * Checks that steps given to the display reach the event receiver it wraps, and that a terminal,
 * here a temporary file read back once the display is gone, gets one line rewritten in place.
 */
#include "driver/progress_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace choicefit {
namespace {

class CountingEvents : public MinimizerEvents {
 public:
  void StepEnded(const StepProgress&) override { ++steps; }
  int steps = 0;
};

TEST(ProgressDisplay, LineNamesPassStepCallsBestValueAndTime) {
  // 3725.4 s is 3600 + 2 x 60 + 5 s, hence 1:02:05 without the fraction.
  EXPECT_EQ(FormatProgressLine(StepProgress{2, 14, 36, 199.12836872}, 3725.4),
            "choicefit: pass 2, step 14, 36 function calls, best f 199.12837, 1:02:05");
}

TEST(ProgressDisplay, WritesNothingWithoutATerminalAndForwardsEveryStep) {
  CountingEvents report;
  {
    ProgressDisplay display(report, nullptr);
    display.StepEnded(StepProgress{1, 1, 3, 10.0});
    display.StepEnded(StepProgress{1, 2, 5, 9.0});
  }
  EXPECT_EQ(report.steps, 2);
}

TEST(ProgressDisplay, RewritesOneLineInPlaceAndClearsIt) {
  CountingEvents report;
  std::FILE* terminal = std::tmpfile();
  ASSERT_NE(terminal, nullptr);
  {
    ProgressDisplay display(report, terminal);
    display.StepEnded(StepProgress{2, 1, 3, 10.0});
    display.Clear();
  }
  std::rewind(terminal);
  std::string text;
  int c;
  while ((c = std::fgetc(terminal)) != EOF) text += static_cast<char>(c);
  std::fclose(terminal);
  // \r goes back to the line's start and \033[K erases the rest, so a shorter line leaves no tail
  // of a longer one.
  EXPECT_EQ(text, "\r\033[Kchoicefit: pass 2, step 1, 3 function calls, best f 10, 0:00:00\r\033[K");
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace choicefit
