/*
 * Writes the parts of the input summary, each through layouts in the style of Fortran formats that
 * are built once, on first use. A layout fixes the order and width of its values, so a change to a
 * layout and to the arguments of its Put call must go together. Tables are indexed from 0, while
 * the variable, beta and lambda numbers printed count from 1. The functions keep no state between
 * calls, so the caller decides the order of the blocks.
 */
#include "model/input_summary_report.h"

#include <algorithm>
#include <array>

namespace choicefit {
namespace {

// Must equal the repeat count 30 in the row, beta and lambda layouts below, so that a block keeps
// one line per alternative.
constexpr int kMatrixBlock = 30;

void WriteMatrix(TextChannel& report, const ModelStructure& s) {
  static const FieldLayout kHeading("(/,1x,'alternative',2x,'matrix of independent variables')");
  static const FieldLayout kRow("(/,1x,i2,2x,a10,30i4)");
  static const FieldLayout kBeta("(/,/,1x,'parameter associated with each column above',/,/,1x,'beta',10x,30i4)");
  static const FieldLayout kLambda("(/,1x,'lambda',8x,30i4)");
  // With niv = 70 the blocks start at 0, 30 and 60, and the last one has 10 columns. With niv = 0
  // nothing is written.
  for (int low = 0; low < s.niv; low += kMatrixBlock) {
    const int count = std::min(kMatrixBlock, s.niv - low);
    const auto width = static_cast<std::size_t>(count);
    report.Put(kHeading);
    for (int k = 0; k < s.ndv; ++k) {
      report.Put(kRow, s.alternative_code[k], s.AlternativeName(k),
                 std::span<const int>(s.variable[k].data() + low, width));
    }
    std::array<int, kMatrixBlock> beta{};
    // Beta numbers run on across blocks: the second block starts at 30 + 0 + 1 = 31.
    for (int c = 0; c < count; ++c) beta[c] = low + c + 1;
    report.Put(kBeta, std::span<const int>(beta.data(), width));
    if (s.nlam != 0) report.Put(kLambda, std::span<const int>(s.lambda_group.data() + low, width));
  }
}

void WriteLambdaGroups(TextChannel& report, const ModelStructure& s) {
  static const FieldLayout kHeading(
      "(/,/,1x,'box-cox transformations',/,/,1x,'lambda',3x,'type',4x,'value')");
  static const FieldLayout kGroup("(/,1x,i3,7x,i1,2x,f10.5)");
  report.Put(kHeading);
  for (int l = 0; l < s.nlam; ++l) report.Put(kGroup, l + 1, s.lambda_type[l], s.lambda_value[l]);
}

void WriteDummyNote(TextChannel& report, const ModelStructure& s) {
  static const FieldLayout kDummy("(i4,2x,a10,a13)");
  static constexpr const char* kStars = "*******************************************************";
  report.WriteFreeForm(FieldValues{});
  report.WriteFreeForm(Values(kStars));
  report.WriteFreeForm(Values("The elasticity of P(i) and change in P(i) are corrected"));
  report.WriteFreeForm(Values("for the positive observations of the following dummies:"));
  for (const ListedDummy& dummy : s.listed_dummies) {
    // Each label is padded to the 13 characters of its a13 field.
    const char* label = dummy.kind == 2 ? "- Quasi dummy" : dummy.kind == 3 ? "- Real dummy " : "- Other kind ";
    report.Put(kDummy, dummy.variable, s.VariableName(dummy.variable), label);
  }
  report.WriteFreeForm(Values(kStars));
}

}  // namespace

void WriteModelSummary(TextChannel& report, const ModelStructure& s, const std::string& long_variant_name) {
  static const FieldLayout kVariant("(2(/),a17)");
  report.Put(kVariant, long_variant_name);
  WriteMatrix(report, s);
  if (s.nlam != 0) WriteLambdaGroups(report, s);
  if (!s.listed_dummies.empty()) WriteDummyNote(report, s);
}

// Each name takes 6 + 9 = 15 columns, the width of one d15.7 value in WriteListingLine, and both
// put eight on a line. Changing one width or count without the other would break the match between
// names and values.
void WriteListingHeader(TextChannel& report, const ModelStructure& s, SampleKind sample) {
  static const FieldLayout kEstimation(
      "(/,/,/,/,'first observations used in estimation',/,/,(4x,8(6x,a9)))");
  static const FieldLayout kPrediction(
      "(/,/,/,/,'first observations used in prediction',/,/,(4x,8(6x,a9)))");
  report.Put(sample == SampleKind::kEstimation ? kEstimation : kPrediction,
             std::span<const std::string>(s.variable_names), std::span<const std::string>(s.alternative_names));
}

// The first line holds the number and eight values; the last group of the layout then repeats for
// the rest, indented by the six columns of the number. A record of 20 values takes lines of 8, 8
// and 4.
void WriteListingLine(TextChannel& report, int number, std::span<const double> record) {
  static const FieldLayout kLine("(/,1x,i5,8d15.7,/,(6x,8d15.7))");
  report.Put(kLine, number, record);
}

// The scale factors must be filled in before this call, since RunDataPass leaves them open.
void WriteStatisticsTable(TextChannel& report, const ModelStructure& s, const ColumnStatistics& st) {
  static const FieldLayout kHeading(
      "(/,/,/,/,105('='),/,/,1x,'no. variable',t18,'type',t29,'minimum',t42,'mean',t53,'maximum',t64,'std-error',"
      "t75,'avail.obs.',t86,'null obs.',t96,'scal.factor',/,/,105('='))");
  static const FieldLayout kAlternative("(/,1x,'alternative ',i2,' : ',a10,/)");
  static const FieldLayout kRow("(1x,i3,1x,a9,1x,a9,4d12.5,3x,i5,6x,i5,3x,d11.5)");
  static const FieldLayout kClosing("(/,105('='))");
  report.Put(kHeading);
  for (int k = 0; k < s.ndv; ++k) {
    report.Put(kAlternative, s.alternative_code[k], s.AlternativeName(k));
    for (int j = 0; j < s.niv; ++j) {
      const int v = s.variable[k][j];
      // A 0 means that column j does not enter this alternative, so it has no statistics to show.
      if (v == 0) continue;
      // Variable 1 has its type left blank, whatever its flag says.
      const char* type = v == 1 ? "" : s.socio_economic_flag[k][j] != 0 ? "soc.eco.     " : "network      ";
      // The availability count belongs to the alternative and repeats on each of its rows; the
      // scale factor belongs to the column and repeats under each alternative the column enters.
      report.Put(kRow, v, s.VariableName(v), type, st.minimum[k][j], st.column_mean[k][j], st.maximum[k][j],
                 st.std_error[k][j], st.availability_count[k], st.null_count[k][j], st.scale_factor[j]);
    }
  }
  report.Put(kClosing);
}

void WriteObservationCounts(TextChannel& report, const ObservationCounts& counts) {
  static const FieldLayout kCounts(
      "(/,/,1x,'number of observations :',/,/,1x,'- read',19x,i5,/,/,1x,'- used in estimation',5x,i5,/,/,1x,"
      "'- with a full choice set',1x,i5,/,/,1x,'- used in prediction',5x,i5)");
  report.Put(kCounts, counts.read, counts.used_in_estimation, counts.full_choice_set, counts.used_in_prediction);
}

}  // namespace choicefit
