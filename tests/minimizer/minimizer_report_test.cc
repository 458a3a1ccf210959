/*
 * Checks the minimizer's printed report character by character, blank lines and trailing blanks
 * included. Each test writes through a text channel on a temporary file, reads the file back and
 * compares it with the expected lines joined by newlines. The earlier tests hand made-up values
 * straight to a single writing function, which pins down its number formats. The last two run a
 * real minimizer on a small objective with the text report attached, so they also depend on which
 * messages a pass raises and in what order.
 */
#include "minimizer/minimizer_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "minimizer/minimizer.h"
#include "test_objective.h"

namespace choicefit {
namespace {

// A text channel on a temporary file whose contents can be read back.
class CapturedChannel {
 public:
  CapturedChannel() : file_(std::tmpfile()), channel_(file_, "standard output") {}
  ~CapturedChannel() { std::fclose(file_); }
  TextChannel& channel() { return channel_; }
  // Flushes first, since text still held by the channel would be missing from the file. It reads
  // from the beginning each time, so a second call returns the whole text again and not just what
  // was added.
  std::string Text() {
    channel_.Flush();
    std::rewind(file_);
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, got);
    return text;
  }

 private:
  // Must stay declared before channel_: members are initialized in the order of declaration, and
  // the channel is built from this pointer.
  std::FILE* file_;
  TextChannel channel_;
};

// Every entry gets its own newline, so an empty string stands for a blank line, while an empty
// list gives no text at all.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Shared by the echo test and the whole pass test. Adjacent literals without a comma between them
// form one long line, and the blanks at the ends of the lines are part of the expected text.
const std::string kEchoHeader[] = {
    "",
    "",
    "",
    "",
    "initialization cards for control routine follow - - id card - no. parameters , no. steps , step size ,",
    "minimization tolerance - starting values of parameters - relative uncertainties of parameters (error "
    "estimates) -   ",
    "and starting direction (relative parameter increments for 1st step) ",
    "",
};

TEST(MinimizerReport, InitializationEcho) {
  const std::vector<double> x = {0.5, -1.0}, e = {0.1, 0.1}, d = {0.0, 0.0};
  CapturedChannel out;
  // The numbers are the parameter count, the step limit, the step size and the tolerance. The
  // mantissa is written below 1, so 1.0 appears as 0.1D+01 and 1e-4 as 0.1D-03. The three vectors
  // follow, each on a record of its own.
  WriteInitializationEcho(out.channel(), InitializationEcho{2, 50, 1.0, 1e-4, x, e, d});
  std::vector<std::string> expected(std::begin(kEchoHeader), std::end(kEchoHeader));
  expected.insert(expected.end(), {
                                      "         2        50   0.1D+01   0.1D-03",
                                      "  0.50000D+00 -0.10000D+01",
                                      "  0.10000D+00  0.10000D+00",
                                      "  0.00000D+00  0.00000D+00",
                                  });
  EXPECT_EQ(out.Text(), Lines(expected));
}

// f under d19.10, then eight values under d13.5 per record, continuation records
// indented by 19 blanks.
TEST(MinimizerReport, FirstEntryLineWrapsAfterEightValues) {
  // Ten values, so that two are left for a continuation record. The 20 blanks before -0.50000D+00
  // are the indent of 19 and the one that pads its 12 characters to the field of 13.
  const std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8, -0.5, 0.0};
  CapturedChannel out;
  WriteFirstEntry(out.channel(), PointReport{283.759, x});
  EXPECT_EQ(out.Text(), Lines({
                            "",
                            "first entry to fcn , parameters of current step follow - - f,x(i)",
                            "   0.2837590000D+03  0.10000D+01  0.20000D+01  0.30000D+01  0.40000D+01  0.50000D+01"
                            "  0.60000D+01  0.70000D+01  0.80000D+01",
                            "                    -0.50000D+00  0.00000D+00",
                        }));
}

// Each message gets a channel of its own, so the text compared holds nothing from the one before.
TEST(MinimizerReport, TerminationMessages) {
  const std::vector<double> x = {1.5, -0.25};
  {
    CapturedChannel out;
    // The minus sign takes one of the leading blanks: the field stays 19 wide, with two blanks
    // here against three before a positive value.
    WriteNoImprovementStop(out.channel(), PointReport{-199.128, x});
    EXPECT_EQ(out.Text(), Lines({
                              "",
                              "the run has been terminated since no improvement can be found on the current minimum,",
                              " the parameters of which follow - - f,x(i)",
                              "  -0.1991280000D+03  0.15000D+01 -0.25000D+00",
                          }));
  }
  {
    CapturedChannel out;
    // This stop takes no point, so unlike the other two it prints neither f nor the parameters.
    WriteUnallowedLimitStop(out.channel());
    EXPECT_EQ(out.Text(), Lines({"", "ten consecutive steps to unallowed region - - run terminated"}));
  }
  {
    CapturedChannel out;
    // The 0.0 is the tolerance, printed inside the sentence. The value of f and the parameters
    // come only after the closing message.
    WriteToleranceStop(out.channel(), 0.0, PointReport{12.5, x});
    EXPECT_EQ(out.Text(), Lines({
                              "",
                              "the function (fcn) has not improved by   0.00000D+00 after 3 steps which include a "
                              "minimum - - -",
                              "",
                              "therefore the run has been terminated",
                              "   0.1250000000D+02  0.15000D+01 -0.25000D+00",
                          }));
  }
}

TEST(MinimizerReport, EndOfPass) {
  const std::vector<double> x = {1.5, -0.25};
  CapturedChannel out;
  // In order: the lowest f, the entry that gave it, its parameters, the number of entries and the
  // number of steps. The three counts are right-aligned in seven columns, so 17 and 42 follow five
  // blanks and 7 follows six.
  WriteEndOfPass(out.channel(), EndOfPassReport{1234.5678, 17, x, 42, 7});
  EXPECT_EQ(out.Text(), Lines({
                            "",
                            "the lowest value of the function (fcn) was  0.1234567800D+04 for entry     17 - - x(i) "
                            "follows",
                            "  0.15000D+01 -0.25000D+00",
                            "",
                            "",
                            "",
                            "run statistics follow - -",
                            "",
                            " nfcn=     42 nst=      7",
                        }));
}

// A whole pass 2 through the text report: f = x^2 + 1 from x = 1 (worked by hand in
// minimizer_test.cc: three calls, one step, stopped by the zero slope at x = 0).
TEST(MinimizerReport, WholePassTwoReport) {
  testing::TestObjective objective(
      {1.0}, [](std::span<const double> x) { return x[0] * x[0] + 1; },
      [](std::span<const double> x, std::span<double> g) { g[0] = 2 * x[0]; });
  CapturedChannel out;
  TextMinimizerReport report(out.channel());
  // The settings are the step limit, the tolerance and the weight. The weight shows up in the echo
  // as the row of uncertainties under the parameters, not as the step size, which is echoed as 1
  // whatever the weight.
  Minimizer minimizer({100, 0.0, 1.0}, report);
  minimizer.RunPass(objective, 2);
  std::vector<std::string> expected(std::begin(kEchoHeader), std::end(kEchoHeader));
  // The first entry line shows f(1) = 2 and the stop message f(0) = 1. The best entry is the last
  // of the three calls, so both "entry" and nfcn read 3.
  expected.insert(expected.end(), {
                                      "         1       100   0.1D+01   0.0D+00",
                                      "  0.10000D+01",
                                      "  0.10000D+01",
                                      "  0.00000D+00",
                                      "",
                                      "first entry to fcn , parameters of current step follow - - f,x(i)",
                                      "   0.2000000000D+01  0.10000D+01",
                                      "",
                                      "the run has been terminated since no improvement can be found on the current "
                                      "minimum,",
                                      " the parameters of which follow - - f,x(i)",
                                      "   0.1000000000D+01  0.00000D+00",
                                      "",
                                      "the lowest value of the function (fcn) was  0.1000000000D+01 for entry      3 "
                                      "- - x(i) follows",
                                      "  0.00000D+00",
                                      "",
                                      "",
                                      "",
                                      "run statistics follow - -",
                                      "",
                                      " nfcn=      3 nst=      1",
                                  });
  EXPECT_EQ(out.Text(), Lines(expected));
}

// Pass 1 writes only the messages of the no-improvement and unallowed rules.
TEST(MinimizerReport, PassOneIsSilentAtATolerance) {
  // The gradient claims a slope of 1 at x = 0, which is already the minimum of x^2 + 10. Every
  // trial is therefore worse, and three iterations without a decrease end the pass by the
  // tolerance rule.
  testing::TestObjective objective(
      {0.0}, [](std::span<const double> x) { return x[0] * x[0] + 10; },
      [](std::span<const double>, std::span<double> g) { g[0] = 1; });
  CapturedChannel out;
  TextMinimizerReport report(out.channel());
  Minimizer minimizer({100, 0.0, 1.0}, report);
  // The termination is checked first, so that the empty text below is known to come from a pass in
  // which the tolerance rule did apply.
  EXPECT_EQ(minimizer.RunPass(objective, 1).termination, Termination::kTolerance);
  EXPECT_EQ(out.Text(), "");
}

}  // namespace
}  // namespace choicefit
