/*
 * Fills a PredictionSuccessTable by hand, prints it with WritePredictionSuccess and compares the
 * captured lines with literal text. Finish follows the last Accumulate because the shares and
 * indices are derived from the completed counts.
 */
#include "analysis/prediction_success_report.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "analysis/captured_report.h"

namespace choicefit {
namespace {

using analysis_test::CapturedReport;
using analysis_test::Columns;

// The table worked by hand in prediction_success_test: w = 2 chose AIR with
// P = (0.7, 0.2, 0.1); w = 1 chose BUS, CAR unavailable, P = (0.4, 0.6, -).
TEST(PredictionSuccessReportTest, TableColumnForColumn) {
  PredictionSuccessTable table(3);
  table.Accumulate(2.0, std::array<double, 3>{0.7, 0.2, 0.1}, std::array<double, 3>{1, 0, 0});
  table.Accumulate(1.0, std::array<double, 3>{0.4, 0.6, 0.0}, std::array<double, 3>{0, 1, -1});
  // The argument is the total weight, 2 + 1 = 3, which turns counts into shares: the predicted
  // count 1.80 of AIR becomes 0.60.
  table.Finish(3.0);
  const std::vector<std::string> names = {"AIR       ", "BUS       ", "CAR       "};
  CapturedReport report;
  WritePredictionSuccess(table, names, report.channel());

  const std::string rule = " " + std::string(133, '=');
  // Labels start at column 2 and values at column 12, with ten characters for each value.
  const auto row = [](const char* label, const char* values) { return Columns().At(2, label).At(12, values); };
  // For AIR, p.s.p. is 1.40 / 1.80 = 0.78, p.s.i. is 0.78 - 0.60 = 0.18 and p.e.p.s. is 0.60 -
  // 0.67 = -0.07. The last p.s.p. value covers the whole table: (1.40 + 0.60) / 3 = 0.67. The
  // p.e.p.s. row has no such overall value and ends after CAR.
  const std::vector<std::string> expected = {
      "", "", "", "", "", " prediction success table", "", rule, "",
      Columns().At(2, "alternative").At(16, "AIR       BUS       CAR       obs.count obs.share "), "", rule,
      "", row("AIR       ", "      1.40      0.40      0.20      2.00      0.67"),
      "", row("BUS       ", "      0.40      0.60      0.00      1.00      0.33"),
      "", row("CAR       ", "      0.00      0.00      0.00      0.00      0.00"),
      "", row("pred.count", "      1.80      1.00      0.20      3.00      1.00"),
      "", row("pred.share", "      0.60      0.33      0.07      1.00"),
      "", Columns().At(2, "p.s.p.").At(12, "      0.78      0.60      0.00      0.67"),
      "", Columns().At(2, "p.s.i.").At(12, "      0.18      0.27     -0.07      0.19"),
      "", Columns().At(2, "p.e.p.s.").At(12, "     -0.07      0.00      0.07"),
      "", rule,
      "", "", " notes :", "", " obs.    : observed", "", " pred.   : predicted", "",
      " p.s.p.  : proportion successfully predicted", "", " p.s.i.  : prediction success index", "",
      " p.e.p.s.: proportional error in predicted share"};
  EXPECT_EQ(report.Lines(), expected);
}

}  // namespace
}  // namespace choicefit
