/*
 * Checks the run timer on fixed clock readings: a report goes through a channel to a temporary
 * file and is compared as text, and elapsed time is taken between two readings in seconds of the
 * day.
 */
#include "driver/run_timer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace choicefit {
namespace {

std::string TimingText(float elapsed) {
  const std::string path = ::testing::TempDir() + "/timer.txt";
  {
    TextChannel out("channel 99");
    out.OpenForWriting(path);
    RunTimer::WriteReport(out, elapsed);
    // Closed before the same path is read back through a separate handle.
    out.Close();
  }
  std::FILE* f = std::fopen(path.c_str(), "r");
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, f)) text += buffer;
  std::fclose(f);
  return text;
}

TEST(RunTimer, ThreeFormsOfTheReport) {
  struct Case {
    float elapsed;
    const char* text;
  };
  const Case cases[] = {
      {59.996f, "\n\nCPU TIME:     60.00 sec\n"},            // rounding after the branch
      {1.5f, "\n\nCPU TIME:      1.50 sec\n"},
      {125.7f, "\n\nCPU TIME:  2 min  5 sec\n"},            // seconds cut, not rounded
      {3725.0f, "\n\nCPU TIME:  1 h  2 min  5 sec\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimingText(c.elapsed), c.text) << c.elapsed;
}

TEST(RunTimer, ElapsedWrapsPastMidnight) {
  RunTimer timer;
  timer.StartAt(86000.0f);
  EXPECT_FLOAT_EQ(timer.Elapsed(86100.0f), 100.0f);
  // The second reading is the smaller one, so a day is added: 100 - 86000 + 86400 = 500.
  EXPECT_FLOAT_EQ(timer.Elapsed(100.0f), 500.0f);  // the run passed midnight
  const float reading = RunTimer::ClockReading();
  EXPECT_GE(reading, 0.0f);
  EXPECT_LT(reading, 86400.0f);
}

}  // namespace
}  // namespace choicefit
