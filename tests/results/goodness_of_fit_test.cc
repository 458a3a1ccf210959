/*
 * Checks the fit measures derived from log likelihoods, parameter counts and observation counts,
 * and the exact records written from them. The tests start from one worked example, change the
 * figures that matter to the case and pass the four parts to ComputeGoodnessOfFit.
 * WriteGoodnessOfFit then sends the same results to two channels, a labelled report and a compact
 * table, whose field widths differ, so a value can fit one and overflow the other.
 */
#include "results/goodness_of_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "results/captured_channel.h"

namespace choicefit {
namespace {

using testing::CapturedChannel;
using testing::Line;

// Holds the four arguments of ComputeGoodnessOfFit, so a test can alter one figure and keep the
// rest consistent.
struct Fixture {
  ModelStructure structure;
  ParameterLayout layout;
  ColumnStatistics statistics;
  GoodnessOfFitInputs inputs;
};

// L0 = -100, L = -80, n = 4 free parameters, M = 100, 2 constants.
Fixture WorkedExample() {
  Fixture f;
  f.structure.ndv = 3;
  f.structure.niv = 3;
  f.structure.ncst = 2;
  f.structure.nad = 0;
  f.structure.nlam = 1;
  f.structure.nfl = 0;
  // Three betas, no extra parameters and one lambda: the fourth size is the n = 4 used in the
  // penalties.
  f.layout = ParameterLayout{3, 0, 3, 4};
  f.statistics.nobs = 50;
  f.statistics.choice_set_excess = 100;
  f.statistics.availability_count = {50, 40, 35};
  f.inputs.fzero = -100;
  f.inputs.finit = -95;
  f.inputs.at_convergence = -80;
  f.inputs.ssr = 12.5;
  f.inputs.correct_count = 30;
  return f;
}

TEST(GoodnessOfFitTest, WorkedExampleMeasures) {
  const Fixture f = WorkedExample();
  const GoodnessOfFit fit = ComputeGoodnessOfFit(f.inputs, f.structure, f.layout, f.statistics);
  // ndf = 4 - 2 constants = 2 and test = 2 * (-80 + 100) = 40. The penalties add n or n / 2 to the
  // 80: r2a = 1 - 84 / 100 and r2h = 1 - 82 / 100.
  EXPECT_EQ(fit.ndf, 2);
  EXPECT_DOUBLE_EQ(fit.test, 40.0);
  EXPECT_NEAR(fit.r2, 0.2, 1e-15);
  EXPECT_NEAR(fit.r2a, 0.16, 1e-15);
  EXPECT_NEAR(fit.r2h, 0.18, 1e-15);
  // 1 - (80 / 96) / (100 / 100)
  EXPECT_NEAR(fit.r2j, 1.0 - 80.0 / 96.0, 1e-15);
  EXPECT_NEAR(fit.r2j, 0.1667, 5e-5);
  // 100 * 30 / 50, from the correct count and the number of observations.
  EXPECT_DOUBLE_EQ(fit.pcr, 60.0);
  EXPECT_EQ(fit.npar, 4);
  EXPECT_EQ(fit.nobs, 50);
}

TEST(GoodnessOfFitTest, NoImprovementGivesNegativePenalisedMeasures) {
  Fixture f = WorkedExample();
  // With L equal to L0 only the penalties remain: 1 - 104 / 100 and 1 - 102 / 100.
  f.inputs.at_convergence = -100;
  const GoodnessOfFit fit = ComputeGoodnessOfFit(f.inputs, f.structure, f.layout, f.statistics);
  EXPECT_DOUBLE_EQ(fit.test, 0.0);
  EXPECT_DOUBLE_EQ(fit.r2, 0.0);
  EXPECT_NEAR(fit.r2a, -4.0 / 100.0, 1e-15);
  EXPECT_NEAR(fit.r2h, -2.0 / 100.0, 1e-15);
}

TEST(GoodnessOfFitTest, ZeroDivisorsGiveNonFiniteFigures) {
  Fixture f = WorkedExample();
  // Each zero reaches a different divisor: L0 in r2, nobs in pcr, and M - n = 4 - 4 in r2j.
  f.inputs.fzero = 0;
  f.statistics.nobs = 0;
  f.statistics.choice_set_excess = 4;  // M = n
  const GoodnessOfFit fit = ComputeGoodnessOfFit(f.inputs, f.structure, f.layout, f.statistics);
  EXPECT_FALSE(std::isfinite(fit.r2));
  EXPECT_FALSE(std::isfinite(fit.r2j));
  EXPECT_FALSE(std::isfinite(fit.pcr));
}

TEST(GoodnessOfFitTest, ReportAndTableRecordsColumnForColumn) {
  Fixture f = WorkedExample();
  f.inputs.correct_count = 50;  // every observation right: pcr = 100
  const GoodnessOfFit fit = ComputeGoodnessOfFit(f.inputs, f.structure, f.layout, f.statistics);
  CapturedChannel report;
  CapturedChannel table("channel 8");
  WriteGoodnessOfFit(fit, report.channel(), table.channel());

  // Values are 12 characters wide and start right after the equals sign, so they fill columns 38
  // to 49.
  const auto measure = [](int column, const char* label, const char* value) -> std::string {
    return Line().At(column, label).At(37, "=").At(38, value);
  };
  const std::vector<std::string> expected_report = {
      "",
      "",
      "",
      measure(2, "log likelihood with constants only", "   -100.0000"),
      "",
      measure(2, "log likelihood at convergence", "    -80.0000"),
      "",
      measure(2, "likelihood ratio test ( 2 d.f.)", "     40.0000"),
      "",
      measure(2, "sum of squared residuals", "     12.5000"),
      "",
      measure(2, "rho-squared", "      0.2000"),
      "",
      measure(2, "rho-squared bar -akaike", "      0.1600"),
      "",
      measure(18, "-horowitz", "      0.1800"),
      "",
      measure(18, "-hensher & johnson", "      0.1667"),
      "",
      Line().At(2, "per cent right").At(25, "=").At(26, "  100.00"),
      "",
      Line().At(2, "number of observations").At(25, "=").At(26, "   50"),
      "",
      Line().At(2, "number of alternatives").At(25, "=").At(26, "    3"),
      "",
      Line().At(2, "number of parameters").At(25, "=").At(30, "4"),
  };
  EXPECT_EQ(report.Lines(), expected_report);

  // The table gives pcr five characters with two decimals: 60.00 would fit, but 100.00 needs six
  // and becomes asterisks. The report's eight-character field still shows it.
  const std::vector<std::string> expected_table = {
      "fzero,finit,f,ndf,test,ssr,r2,r2a,r2h,r2j",
      std::string("   -100.0000    -95.0000    -80.0000    2     40.0000     12.5000") +
          "      0.2000      0.1600      0.1800      0.1667",
      "pcr,nobs,ndv,npar,niv,ncst,nad,nlam,nfl,nextra",
      "*****   50    3    4    3    2    0    1    0    0",
      "Number of Available Observations in the Alternatives",
      "   50   40   35",
  };
  EXPECT_EQ(table.Lines(), expected_table);
}

TEST(GoodnessOfFitTest, HundredDegreesOfFreedomOverflowTheReportField) {
  Fixture f = WorkedExample();
  f.layout.free_count = 102;  // ndf = 100
  // Keeps M above n: the example's 100 would give M - n = 100 - 102 = -2.
  f.statistics.choice_set_excess = 1000;
  const GoodnessOfFit fit = ComputeGoodnessOfFit(f.inputs, f.structure, f.layout, f.statistics);
  CapturedChannel report;
  CapturedChannel table("channel 8");
  WriteGoodnessOfFit(fit, report.channel(), table.channel());
  const auto lines = report.Lines();
  // Stops the test before lines[7] is read from a report that is too short.
  ASSERT_GT(lines.size(), 7u);
  EXPECT_EQ(lines[7].substr(0, 32), " likelihood ratio test (** d.f.)");
  // Three 12-character log likelihoods come first, so ndf starts at offset 36.
  EXPECT_EQ(table.Lines()[1].substr(36, 5), "  100");  // the table's i5 holds it
}

}  // namespace
}  // namespace choicefit
