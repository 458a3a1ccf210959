// The names and both rates of a block are gathered into fixed arrays first, so a
// block is written with one record per layout.
#include "analysis/marginal_rates_report.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "analysis/analysis_inputs.h"
#include "common/field_layout.h"

namespace choicefit {

namespace {

// The layouts of names and rates below repeat their fields 10 times to match this constant, so a
// change here has to be made in them as well.
constexpr int kBlockSize = 10;

}  // namespace

// The rates are taken as given and in their stored order. They must come from the same model,
// because the cost variable and all names are looked up in the model again rather than read from
// the rates.
void WriteMarginalRates(const ModelStructure& model, const RunSettings& settings, const MarginalRates& rates,
                        TextChannel& report, TextChannel& table) {
  static const FieldLayout kSpacing("(/,/,/,/)");
  static const FieldLayout kReportTitle(
      "(1x,'marginal rate of substitution of cost(i) for variables x(i,k) :',/,/,3x,'- at the sample means of "
      "x',/,/,3x,'- weighted aggregate')");
  static const FieldLayout kDoubleRule("(/,1x,133('='))");
  static const FieldLayout kColumnHeadings("(/,1x,'alternative',3x,'cost',6x,'variable')");
  static const FieldLayout kTableTitle(
      "('Marginal Rate of Substitution of Cost(i) for X(i,k)',/,'- At the Sample Means of X',/,'- Weighted "
      "Aggregate')");
  static const FieldLayout kCostVariables("(10i5)");
  static const FieldLayout kReportFirstBlock("(/,1x,a10,3x,a10,10(1x,a10))");
  static const FieldLayout kReportLaterBlock("(/,23x,10(1x,a10))");
  static const FieldLayout kReportMeans("(/,22x,10d11.3)");
  static const FieldLayout kReportAggregate("(22x,10d11.3)");
  static const FieldLayout kTableFirstBlock("(a10,2x,a10,10(5x,a10))");
  // The 22 blanks cover the two names and the gap of the first block (10 + 2 + 10). Each name
  // field (5 + 10) is then as wide as the d15.7 rate printed under it.
  static const FieldLayout kTableLaterBlock("(22x,10(5x,a10))");
  static const FieldLayout kTableRates("(22x,10d15.7)");
  const bool on_report = settings.nmrs == 1;
  const int n = model.ndv;

  if (on_report) {
    report.Put(kSpacing);
    report.Put(kReportTitle);
    report.Put(kDoubleRule);
    report.Put(kColumnHeadings);
    report.Put(kDoubleRule);
  }
  table.Put(kTableTitle);
  // One number goes out per alternative, including the 0 of an alternative without a cost
  // variable, so the position in this list identifies the alternative.
  table.Put(kCostVariables, std::span<const int>(model.cost_variable.data(), static_cast<std::size_t>(n)));

  std::array<std::string, kBlockSize> names;
  std::array<double, kBlockSize> at_means{};
  std::array<double, kBlockSize> aggregate{};
  for (int i = 0; i < n; ++i) {
    const int cost = model.cost_variable[i];
    if (cost == 0) continue;
    const std::string alternative_name = NameField(model.AlternativeName(i));
    const std::string cost_name = NameField(model.VariableName(cost));
    const std::vector<MarginalRate>& list = rates.rates[i];
    // A list of 23 rates gives starts 0, 10 and 20 with counts 10, 10 and 3. An empty list never
    // enters the loop, so not even the alternative's name is written.
    for (std::size_t start = 0; start < list.size(); start += kBlockSize) {
      const std::size_t count = std::min<std::size_t>(kBlockSize, list.size() - start);
      for (std::size_t e = 0; e < count; ++e) {
        names[e] = NameField(model.VariableName(list[start + e].variable));
        at_means[e] = list[start + e].at_means;
        aggregate[e] = list[start + e].aggregate;
      }
      // The arrays are reused, so after a full block a shorter one leaves old entries behind it;
      // the spans cut them off at count.
      const std::span<const std::string> block_names(names.data(), count);
      const std::span<const double> block_means(at_means.data(), count);
      const std::span<const double> block_aggregate(aggregate.data(), count);
      if (on_report) {
        if (start == 0) {
          report.Put(kReportFirstBlock, alternative_name, cost_name, block_names);
        } else {
          report.Put(kReportLaterBlock, block_names);
        }
        report.Put(kReportMeans, block_means);
        report.Put(kReportAggregate, block_aggregate);
      }
      if (start == 0) {
        table.Put(kTableFirstBlock, alternative_name, cost_name, block_names);
      } else {
        table.Put(kTableLaterBlock, block_names);
      }
      // Both records use the same layout and carry no label. Their order, sample means before
      // aggregate, is what matches them to the two lines of the title.
      table.Put(kTableRates, block_means);
      table.Put(kTableRates, block_aggregate);
    }
  }
  if (on_report) report.Put(kDoubleRule);
}

}  // namespace choicefit
