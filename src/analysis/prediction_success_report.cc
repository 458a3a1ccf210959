// Shares, counts and indices all go out under f10.2; the last row carries one value
// fewer than the others because its corner cell is never formed.
#include "analysis/prediction_success_report.h"

#include <array>

#include "common/field_layout.h"
#include "model/capacities.h"

namespace choicefit {

// Expects a table on which Finish has run, since totals, shares and summary rows are taken as
// stored and nothing is recomputed here. Only the labels and the number of values per row are
// decided in this function.
void WritePredictionSuccess(const PredictionSuccessTable& table, std::span<const std::string> alternative_names,
                            TextChannel& report) {
  static const FieldLayout kSpacing("(/,/,/,/)");
  static const FieldLayout kTitle("(1x,'prediction success table')");
  static const FieldLayout kDoubleRule("(/,1x,133('='))");
  static const FieldLayout kHeadings("(/,1x,'alternative',3x,12a10)");
  static const FieldLayout kRow("(/,1x,a10,12f10.2)");
  // The three summary layouts pad their label to ten characters (6 + 4 or 8 + 2), the width of a10
  // in kRow, so their values fall under the table's columns.
  static const FieldLayout kProportion("(/,1x,'p.s.p.',4x,12f10.2)");
  static const FieldLayout kIndex("(/,1x,'p.s.i.',4x,12f10.2)");
  static const FieldLayout kShareError("(/,1x,'p.e.p.s.',2x,12f10.2)");
  static const FieldLayout kNotes(
      "(/,/,1x,'notes :',/,/,1x,'obs.    : observed',/,/,1x,'pred.   : predicted',/,/,1x,'p.s.p.  : proportion "
      "successfully predicted',/,/,1x,'p.s.i.  : prediction success index',/,/,1x,'p.e.p.s.: proportional error "
      "in predicted share')");
  const int n = table.n;

  // The table's own label list: the names, then its two extra labels.
  std::array<std::string, PredictionSuccessTable::kSize> columns;
  std::array<std::string, PredictionSuccessTable::kSize> rows;
  for (int i = 0; i < n; ++i) {
    columns[i] = alternative_names[i];
    rows[i] = alternative_names[i];
  }
  // The trailing blank brings this label to ten characters, like the names, so that it fills its
  // a10 heading field.
  columns[n] = "obs.count ";
  columns[n + 1] = "obs.share ";
  rows[n] = "pred.count";
  rows[n + 1] = "pred.share";

  report.Put(kSpacing);
  report.Put(kTitle);
  report.Put(kDoubleRule);
  report.Put(kHeadings, std::span<const std::string>(columns.data(), n + 2));
  report.Put(kDoubleRule);
  for (int r = 0; r < n + 2; ++r) {
    // With n = 3, rows 0 to 3 print five values and row 4, the predicted shares, prints four,
    // because the corner cell is never set.
    const int values = r == n + 1 ? n + 1 : n + 2;
    report.Put(kRow, rows[r], std::span<const double>(table.cells[r].data(), values));
  }

  // One place more than the alternatives, for the overall figure, which lands under the observed
  // count column. The buffer is refilled for the second summary row.
  std::array<double, kMaxAlternatives + 1> summary{};
  for (int i = 0; i < n; ++i) summary[i] = table.proportion_predicted[i];
  summary[n] = table.overall_proportion_predicted;
  report.Put(kProportion, std::span<const double>(summary.data(), n + 1));
  for (int i = 0; i < n; ++i) summary[i] = table.success_index[i];
  summary[n] = table.overall_success_index;
  report.Put(kIndex, std::span<const double>(summary.data(), n + 1));
  // The share errors have no overall figure, so this row ends after n values.
  report.Put(kShareError, std::span<const double>(table.share_error.data(), n));
  report.Put(kDoubleRule);
  report.Put(kNotes);
}

}  // namespace choicefit
