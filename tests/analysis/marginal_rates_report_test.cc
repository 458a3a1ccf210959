/*
 * Runs WriteMarginalRates on a hand-made model with captured channels and compares the lines with
 * expected text assembled column by column. TwelveVariables supplies more variables than one block
 * of ten can hold, so the continuation block is exercised too. ReportMeans and Repeated build the
 * value lines of the 11-column report, and Repeated also serves the 15-column table. The report
 * depends on nmrs, while the table on channel 8 is written in both tests.
 */
#include "analysis/marginal_rates_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/captured_report.h"

namespace choicefit {
namespace {

using analysis_test::CapturedReport;
using analysis_test::Columns;

const std::string kDoubleRule = " " + std::string(133, '=');

// Pads to ten characters: 3 gives VAR03 and five blanks, 13 gives VAR13 and five blanks. This
// holds for numbers of one or two digits.
std::string VariableName(int v) { return (v < 10 ? "VAR0" : "VAR") + std::to_string(v) + "     "; }

// Alternative AIR with cost variable 13 and the twelve other variables 1..12
// (rates at the means 1..12, aggregate rates -0.25); alternative BUS without a cost
// variable.
struct TwelveVariables {
  ModelStructure model;
  MarginalRates rates;
  TwelveVariables() {
    model.ndv = 2;
    model.alternative_code = {1, 2};
    model.alternative_names = {"AIR       ", "BUS       "};
    for (int v = 1; v <= 13; ++v) model.variable_names.push_back(VariableName(v));
    // Cost variable 0 stands for none. BUS also gets no entry in rates, and the expected lines
    // below hold nothing for it.
    model.cost_variable = {13, 0};
    for (int v = 1; v <= 12; ++v) rates.rates[0].push_back({v, static_cast<double>(v), -0.25});
  }
};

// first is a variable number counted from 1, so ReportMeans(11, 2) puts the texts of 11 and 12 at
// columns 23 and 34. first + count - 1 must not exceed 12, the size of kText.
std::string ReportMeans(int first, int count) {
  Columns line;
  line.At(23, "");
  static const char* const kText[] = {"  0.100D+01", "  0.200D+01", "  0.300D+01", "  0.400D+01",
                                      "  0.500D+01", "  0.600D+01", "  0.700D+01", "  0.800D+01",
                                      "  0.900D+01", "  0.100D+02", "  0.110D+02", "  0.120D+02"};
  for (int e = 0; e < count; ++e) line.At(23 + 11 * e, kText[first + e - 1]);
  return line;
}

std::string Repeated(int column, int width, const std::string& text, int count) {
  Columns line;
  for (int e = 0; e < count; ++e) line.At(column + width * e, text);
  return line;
}

TEST(MarginalRatesReportTest, TwelveVariablesWriteTwoBlocksColumnForColumn) {
  const TwelveVariables deck;
  RunSettings settings;
  settings.nmrs = 1;
  CapturedReport report;
  CapturedReport table("channel 8");
  WriteMarginalRates(deck.model, settings, deck.rates, report.channel(), table.channel());

  Columns first_block;
  first_block.At(2, "AIR       ").At(15, "VAR13     ");
  for (int e = 0; e < 10; ++e) first_block.At(26 + 11 * e, VariableName(e + 1));
  const std::vector<std::string> expected_report = {
      "", "", "", "", "",
      " marginal rate of substitution of cost(i) for variables x(i,k) :", "",
      "   - at the sample means of x", "", "   - weighted aggregate",
      "", kDoubleRule,
      "", " alternative   cost      variable",
      "", kDoubleRule,
      "", first_block,
      "", ReportMeans(1, 10),
      Repeated(23, 11, " -0.250D+00", 10),
      "", Columns().At(25, VariableName(11)).At(36, VariableName(12)),
      "", ReportMeans(11, 2),
      Repeated(23, 11, " -0.250D+00", 2),
      "", kDoubleRule};
  EXPECT_EQ(report.Lines(), expected_report);

  Columns table_first;
  table_first.At(1, "AIR       ").At(13, "VAR13     ");
  for (int e = 0; e < 10; ++e) table_first.At(28 + 15 * e, VariableName(e + 1));
  Columns table_means;
  // The mantissa stays below 1, so the tenth mean, 10, moves to exponent 02 instead of following
  // the digit pattern.
  for (int e = 0; e < 10; ++e) table_means.At(23 + 15 * e, e < 9 ? "  0." + std::to_string(e + 1) + "000000D+01" : "  0.1000000D+02");
  const std::vector<std::string> expected_table = {
      "Marginal Rate of Substitution of Cost(i) for X(i,k)", "- At the Sample Means of X", "- Weighted Aggregate",
      "   13    0",
      table_first, table_means, Repeated(23, 15, " -0.2500000D+00", 10),
      Columns().At(28, VariableName(11)).At(43, VariableName(12)),
      Columns().At(23, "  0.1100000D+02  0.1200000D+02"), Repeated(23, 15, " -0.2500000D+00", 2)};
  EXPECT_EQ(table.Lines(), expected_table);
}

TEST(MarginalRatesReportTest, NmrsOtherThanOneWritesTheTableOnly) {
  const TwelveVariables deck;
  RunSettings settings;
  settings.nmrs = 0;
  CapturedReport report;
  CapturedReport table("channel 8");
  WriteMarginalRates(deck.model, settings, deck.rates, report.channel(), table.channel());
  EXPECT_TRUE(report.Lines().empty());
  // Four heading lines, then names, means and aggregates for each of the two blocks: 4 + 3 + 3 =
  // 10.
  EXPECT_EQ(table.Lines().size(), 4u + 3 + 3);
}

}  // namespace
}  // namespace choicefit
