// The report walks the alternatives, then the variant's extra parameters, then the
// lambda groups, reading every figure from ParameterEstimates so that the numbers
// can be checked apart from the layouts. Estimated entries show the model's value
// of the parameter they are tied to (theta as the square of its vector entry);
// fixed entries show the deck's value.
#include "results/parameter_report.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/field_layout.h"
#include "common/text_channel.h"
#include "model/mixed_logit_records.h"

namespace choicefit {
namespace {

// Turns a failed check into a length_error carrying the report's prefix. The message argument is
// built before the condition is tested, so it costs string work even when the check passes; keep
// such calls out of the per-parameter loops.
void Require(bool condition, const std::string& message) {
  if (!condition) throw std::length_error("parameter report: " + message);
}

bool IsThetaVariant(Variant v) { return v == Variant::kStandardDogit || v == Variant::kGeneralizedDogit; }
bool IsIptVariant(Variant v) { return v == Variant::kLinIptLogit || v == Variant::kBtIptLogit; }

// Sends the same variant and dependent-variable names to both channels, but the 17-character
// variant name and NOPT go to the table only, while the column heading and the optional source and
// draws lines go to the report only.
void WriteHead(const ParameterReportContext& c, TextChannel& report, TextChannel& table) {
  static const FieldLayout kReportGap("(/,/,/,/)");
  static const FieldLayout kReportHead(
      "('VARIANT NAME ',a10,' VARIANT NUMBER ',i3,' DEPENDENT VARIABLE NAME ',a10)");
  static const FieldLayout kTableHead(
      "(a17,/,'NOPT',i2,/,'VARIANT NAME ',a10,' VARIANT NUMBER ',i3,' DEPENDENT VARIABLE NAME ',a10)");
  static const FieldLayout kColumnHeading(
      "(/,1x,'variable',t12,'type lambda',t27,'parameter',t42,'std.error',t61,'t-value',t72,'gradient',/)");
  report.Put(kReportGap);
  report.Put(kReportHead, c.settings.namevt, c.settings.numvt, c.settings.namedep);
  table.Put(kTableHead, c.names.long_name, c.structure.nopt, c.settings.namevt, c.settings.numvt,
            c.settings.namedep);
  report.Put(kColumnHeading);
  if (!c.error_source.empty()) {
    static const FieldLayout kErrorSource("(1x,'standard errors from ',a)");
    report.Put(kErrorSource, c.error_source);
  }
  if (c.structure.variant() == Variant::kMixedLogit) {
    static const FieldLayout kDraws(
        "(1x,'simulated with ',i6,1x,a,' draws per person (seed ',i11,'), ',i9,' persons (panel variable ',i3,')')");
    // A seed of more than 11 characters (the seed is 64 bits) gets a field of 20.
    static const FieldLayout kDrawsLongSeed(
        "(1x,'simulated with ',i6,1x,a,' draws per person (seed ',i20,'), ',i9,' persons (panel variable ',i3,')')");
    // The bounds are the widest values that fit i11: eleven digits when positive, ten digits plus
    // the sign when negative. So 99999999999 still uses the short layout and 100000000000 the long
    // one; the 20 characters there hold even the lowest 64-bit value with its sign.
    const bool long_seed = c.tables.seed > 99999999999LL || c.tables.seed < -9999999999LL;
    // Both layouts take the same six values in the same order and differ only in the seed's width,
    // so a change to one must be made to the other.
    report.Put(long_seed ? kDrawsLongSeed : kDraws, c.tables.draws, DrawKindName(c.tables.draw_kind), c.tables.seed,
               c.persons, c.tables.panel_variable);
  }
}

// Prints one block per alternative, holding the columns that enter it. Figures are read by column
// j, which is also the beta's position in the parameter vector, so a generic beta appears under
// each alternative it enters with the same numbers and only the variable's name may differ.
void WriteBetas(const ParameterReportContext& c, const ParameterEstimates& e, TextChannel& report,
                TextChannel& table) {
  static const FieldLayout kReportAlternative("(/,1x,'alternative ',i2,' : ',a10,/)");
  static const FieldLayout kTableAlternative(
      "('ALTERNATIVE ',i2,2x,a10,/,'nbeta ',i2,' nconstant ',i1,/,'namx',t10,'ntype',t16,'numl',t21,'beta',"
      "t36,'std',t51,'stu',t66,'g',t81,'condste',t96,'cstu')");
  // The name, type, lambda group and blanks end at character 21, so the value takes 22-36, the
  // standard error 37-51 and the t-value 52-66. The 36x on the second row therefore puts the
  // conditional standard error and t-value directly under their unconditional counterparts.
  static const FieldLayout kReportBeta("(1x,a10,a4,i4,2x,2d15.7,f15.4,d15.7,/,36x,d15.7,f15.4,/)");
  static const FieldLayout kTableBeta("(a10,a4,i4,6d15.7)");
  const ModelStructure& s = c.structure;
  for (int k = 0; k < s.ndv; ++k) {
    const std::string& name = s.AlternativeName(k);
    // The report identifies the alternative by its code, the table by its 1-based rank, so the two
    // numbers can differ for the same alternative.
    report.Put(kReportAlternative, s.alternative_code[k], name);
    table.Put(kTableAlternative, k + 1, name, s.column_count[k], s.has_constant[k]);
    for (int j = 0; j < s.niv; ++j) {
      const int variable = s.variable[k][j];
      // Zero means the column does not enter this alternative; skipping it also keeps zero from
      // being used as a variable number in VariableName.
      if (variable == 0) continue;
      // The nine values are packed once for both channels, so their order must match kReportBeta
      // and kTableBeta alike: three descriptive fields, then the four unconditional figures, then
      // the two conditional ones.
      const FieldValues values =
          Values(s.VariableName(variable), std::string_view(s.IsGeneric(j) ? "gene" : "spec"), s.lambda_group[j],
                 e.value[j], e.std_error[j], e.t_value[j], e.gradient[j], e.conditional_std_error[j],
                 e.conditional_t_value[j]);
      report.Write(kReportBeta, values);
      table.Write(kTableBeta, values);
    }
  }
}

// The table first gets a record of flags telling a reader which thetas are estimated, then one
// record per alternative. The report gets only the theta lines.
void WriteStandardDogit(const ParameterReportContext& c, const ParameterEstimates& e, TextChannel& report,
                        TextChannel& table) {
  static const FieldLayout kTableFlags("(11i2)");
  static const FieldLayout kReportEstimated("(1x,'theta',i2,4x,'estimated',2d15.7,f15.4,d15.7,/)");
  static const FieldLayout kReportFixed("(1x,'theta',i2,4x,'fixed',4x,d15.7,/)");
  static const FieldLayout kTableTheta("('theta ',i3,4d15.7)");
  const int ndv = c.structure.ndv;
  // One element more than the number of alternatives, because the count itself leads the record.
  // With three alternatives and the second theta fixed, the record is 3 1 0 1.
  std::array<int, kMaxAlternatives + 1> flags{};
  flags[0] = ndv;
  for (int k = 0; k < ndv; ++k) flags[k + 1] = c.parameters.Entry(EntryKind::kTheta, k).fixed() ? 0 : 1;
  table.Put(kTableFlags, std::span<const int>(flags.data(), static_cast<std::size_t>(ndv + 1)));
  for (int k = 0; k < ndv; ++k) {
    const ParameterEntry& entry = c.parameters.Entry(EntryKind::kTheta, k);
    if (!entry.fixed()) {
      // The position indexes the vectors of ParameterEstimates and is read only once the entry is
      // known to be estimated; a fixed entry takes its number from entry.value instead.
      const int p = entry.position;
      const FieldValues values = Values(k + 1, e.value[p], e.std_error[p], e.t_value[p], e.gradient[p]);
      report.Write(kReportEstimated, values);
      table.Write(kTableTheta, values);
    } else {
      report.Put(kReportFixed, k + 1, entry.value);
      // A fixed theta supplies just its index and value to the layout used for estimated ones,
      // leaving the last three numeric fields without data. The flags record is what marks such a
      // line as fixed.
      table.Put(kTableTheta, k + 1, entry.value);
    }
  }
}

// Handles a full square of thetas, diagonal included, row by row. For three alternatives the table
// receives three flag records of three entries, then nine theta records ordered (1,1), (1,2),
// (1,3), (2,1) and so on. Unlike the standard dogit, the flag records carry no leading count.
void WriteGeneralizedDogit(const ParameterReportContext& c, const ParameterEstimates& e, TextChannel& report,
                           TextChannel& table) {
  static const FieldLayout kTableFlags("(11i2)");
  static const FieldLayout kReportEstimated("(1x,'theta',i2,i3,1x,'estimated',2d15.7,f15.4,d15.7,/)");
  static const FieldLayout kReportFixed("(1x,'theta',i2,i3,1x,'fixed',4x,d15.7,/)");
  static const FieldLayout kTableTheta("('theta',2i3,4d15.7)");
  const int ndv = c.structure.ndv;
  for (int k = 0; k < ndv; ++k) {
    std::array<int, kMaxAlternatives> flags{};
    for (int m = 0; m < ndv; ++m) flags[m] = c.parameters.Entry(EntryKind::kThetaPair, k, m).fixed() ? 0 : 1;
    table.Put(kTableFlags, std::span<const int>(flags.data(), static_cast<std::size_t>(ndv)));
  }
  for (int k = 0; k < ndv; ++k) {
    for (int m = 0; m < ndv; ++m) {
      const ParameterEntry& entry = c.parameters.Entry(EntryKind::kThetaPair, k, m);
      if (!entry.fixed()) {
        const int p = entry.position;
        const FieldValues values =
            Values(k + 1, m + 1, e.value[p], e.std_error[p], e.t_value[p], e.gradient[p]);
        report.Write(kReportEstimated, values);
        table.Write(kTableTheta, values);
      } else {
        report.Put(kReportFixed, k + 1, m + 1, entry.value);
        table.Put(kTableTheta, k + 1, m + 1, entry.value);
      }
    }
  }
}

// Writes the phi and mu index records to the table first, then the phi lines of all alternatives,
// then the mu lines. Phi and mu differ only in their entry kind and layouts, so one lambda serves
// both.
void WriteIpt(const ParameterReportContext& c, const ParameterEstimates& e, TextChannel& report,
              TextChannel& table) {
  static const FieldLayout kTableIndices("(10i2)");
  // The text before the value fills 21 characters in the estimated and the fixed layout alike, so
  // the values line up. The 51x on the second row places the t-value against 1 under the ordinary
  // t-value, which occupies characters 52-66.
  static const FieldLayout kReportPhiEstimated(
      "(1x,'phi',i2,6x,'estimated',2d15.7,f15.4,d15.7,/,51x,f15.4)");
  static const FieldLayout kReportPhiFixed("(1x,'phi',i2,6x,'fixed',4x,d15.7,/)");
  static const FieldLayout kTablePhi("('phi',i3,5d15.7)");
  static const FieldLayout kReportMuEstimated("(1x,'mu',i2,7x,'estimated',2d15.7,f15.4,d15.7,/,51x,f15.4)");
  static const FieldLayout kReportMuFixed("(1x,'mu',i2,7x,'fixed',4x,d15.7,/)");
  static const FieldLayout kTableMu("('mu ',i3,5d15.7)");
  const ExtraParameterTables& t = c.tables;
  const auto ndv = static_cast<std::size_t>(c.structure.ndv);
  table.Put(kTableIndices, std::span<const int>(t.phi_index.data(), ndv));
  table.Put(kTableIndices, std::span<const int>(t.mu_index.data(), ndv));

  // The layouts passed as estimated and line must both accept the same six values: index, value,
  // standard error, t-value, gradient and t-value against 1.
  const auto write_kind = [&](EntryKind kind, const FieldLayout& estimated, const FieldLayout& fixed,
                              const FieldLayout& line) {
    for (int k = 0; k < c.structure.ndv; ++k) {
      const ParameterEntry& entry = c.parameters.Entry(kind, k);
      if (!entry.fixed()) {
        const int p = entry.position;
        const FieldValues values =
            Values(k + 1, e.value[p], e.std_error[p], e.t_value[p], e.gradient[p], e.t_value_one[p]);
        report.Write(estimated, values);
        table.Write(line, values);
      } else {
        report.Put(fixed, k + 1, entry.value);
        table.Put(line, k + 1, entry.value);
      }
    }
  };
  write_kind(EntryKind::kPhi, kReportPhiEstimated, kReportPhiFixed, kTablePhi);
  write_kind(EntryKind::kMu, kReportMuEstimated, kReportMuFixed, kTableMu);
}

// NESTED LOGIT: the nest of each alternative and the index of each nest's coefficient
// in the table, then one record per nest as the phi records have them; a coefficient
// above 1 adds a line on the report.
void WriteNests(const ParameterReportContext& c, const ParameterEstimates& e, TextChannel& report,
                TextChannel& table) {
  static const FieldLayout kTableIndices("(10i2)");
  static const FieldLayout kReportEstimated("(1x,'nest',i2,5x,'estimated',2d15.7,f15.4,d15.7,/,51x,f15.4)");
  static const FieldLayout kReportFixed("(1x,'nest',i2,5x,'fixed',4x,d15.7,/)");
  static const FieldLayout kTableNest("('nest',i2,5d15.7)");
  static const FieldLayout kAboveOne(
      "(/,1x,'a nest coefficient is above 1: the model is not consistent with random-utility maximisation over "
      "the whole range of the data')");
  const ExtraParameterTables& t = c.tables;
  // The two index records have different lengths: the first has one entry per alternative, the
  // second one per nest.
  table.Put(kTableIndices, std::span<const int>(t.nest.data(), static_cast<std::size_t>(c.structure.ndv)));
  table.Put(kTableIndices, std::span<const int>(t.nest_lambda_index.data(), static_cast<std::size_t>(t.n_nests)));
  bool above_one = false;
  for (int m = 0; m < t.n_nests; ++m) {
    const ParameterEntry& entry = c.parameters.Entry(EntryKind::kNest, m);
    // Starts from the fixed value and is replaced by the estimate when there is one, so the test
    // against 1 below covers fixed and estimated coefficients alike.
    double value = entry.value;
    if (!entry.fixed()) {
      const int p = entry.position;
      value = e.value[p];
      const FieldValues values =
          Values(m + 1, e.value[p], e.std_error[p], e.t_value[p], e.gradient[p], e.t_value_one[p]);
      report.Write(kReportEstimated, values);
      table.Write(kTableNest, values);
    } else {
      report.Put(kReportFixed, m + 1, value);
      table.Put(kTableNest, m + 1, value);
    }
    // The comparison is strict: a coefficient of exactly 1 does not raise the warning, nor does a
    // NaN. The flag is only accumulated here so that the message is printed once, after the last
    // nest, however many exceed 1.
    above_one = above_one || value > 1;
  }
  if (above_one) report.Put(kAboveOne);
}

// MIXED LOGIT: the spread of each random column, named after the column's variable
// and its distribution; the results table lists the distribution codes first.
void WriteSpreads(const ParameterReportContext& c, const ParameterEstimates& e, TextChannel& report,
                  TextChannel& table) {
  static const FieldLayout kTableCodes("(20i3)");
  static const FieldLayout kReportSpread("(1x,a10,a10,2d15.7,f15.4,d15.7,/)");
  static const FieldLayout kTableSpread("('spread',i3,1x,a10,1x,a10,4d15.7)");
  const ModelStructure& s = c.structure;
  const ExtraParameterTables& t = c.tables;
  // Splits the distribution codes into records of at most 20 to match the layout: 45 columns give
  // records of 20, 20 and 5 codes, and no columns give no record.
  for (int j = 0; j < s.niv; j += 20) {
    const int count = std::min(20, s.niv - j);
    table.Put(kTableCodes, std::span<const int>(t.distribution.data() + j, static_cast<std::size_t>(count)));
  }
  for (int j = 0; j < s.niv; ++j) {
    const ParameterEntry& entry = c.parameters.Entry(EntryKind::kSpread, j);
    // A fixed spread gets no line on either channel, unlike fixed thetas, phis, mus, nests and
    // lambdas, which are listed with their value.
    if (entry.fixed()) continue;
    std::string name;
    // A column may stand for different variables in different alternatives; the first alternative
    // that yields a non-empty name decides. If none does, the name stays empty and the line is
    // still written.
    for (int k = 0; k < s.ndv && name.empty(); ++k) {
      if (s.variable[k][j] > 0) name = s.VariableName(s.variable[k][j]);
    }
    const int p = entry.position;
    const std::string_view distribution = DistributionName(t.distribution[j]);
    report.Put(kReportSpread, name, distribution, e.value[p], e.std_error[p], e.t_value[p], e.gradient[p]);
    // The table line also carries the 1-based column number, which ties the spread to its place in
    // the distribution codes, since columns with fixed spreads leave gaps in the list.
    table.Put(kTableSpread, j + 1, name, distribution, e.value[p], e.std_error[p], e.t_value[p], e.gradient[p]);
  }
}

void WriteExtraParameters(const ParameterReportContext& c, const ParameterEstimates& e, TextChannel& report,
                          TextChannel& table) {
  static const FieldLayout kReportHeading("(/,1x,'extra parameters',/,/)");
  static const FieldLayout kTableHeading("('EXTRA PARAMETERS')");
  const Variant variant = c.structure.variant();
  // This test keeps the headings off both channels for variants without extra parameters. It has
  // to agree with the branches below: the last one takes whatever is left, so a variant admitted
  // here without its own branch would be printed by WriteIpt.
  if (!IsThetaVariant(variant) && !IsIptVariant(variant) && variant != Variant::kNestedLogit &&
      variant != Variant::kMixedLogit) {
    return;
  }
  report.Put(kReportHeading);
  table.Put(kTableHeading);
  if (variant == Variant::kMixedLogit) {
    WriteSpreads(c, e, report, table);
  } else if (variant == Variant::kNestedLogit) {
    WriteNests(c, e, report, table);
  } else if (variant == Variant::kStandardDogit) {
    WriteStandardDogit(c, e, report, table);
  } else if (variant == Variant::kGeneralizedDogit) {
    WriteGeneralizedDogit(c, e, report, table);
  } else {
    WriteIpt(c, e, report, table);
  }
}

void WriteLambdas(const ParameterReportContext& c, const ParameterEstimates& e, TextChannel& report,
                  TextChannel& table) {
  static const FieldLayout kReportHeading("(/,/,1x,'box-cox transformations',/,/)");
  static const FieldLayout kTableHeading("('Box-Cox Transformations',11i3)");
  static const FieldLayout kReportEstimated(
      "(1x,'lambda',i2,3x,'estimated',2d15.7,f15.4,d15.7,/,51x,f15.4,/)");
  static const FieldLayout kReportFixed("(1x,'lambda',i2,3x,'fixed',4x,d15.7,/)");
  static const FieldLayout kTableLambda("('lambda',i3,5d15.7)");
  const ModelStructure& s = c.structure;
  // With no lambda groups, neither channel gets the section, not even a heading.
  if (s.nlam < 1) return;
  const auto nlam = static_cast<std::size_t>(s.nlam);
  report.Put(kReportHeading);
  // The heading record carries the number of groups followed by the type of each; a nonzero type
  // is what ComputeParameterEstimates counts as estimated.
  table.Put(kTableHeading, s.nlam, std::span<const int>(s.lambda_type.data(), nlam));
  for (int l = 0; l < s.nlam; ++l) {
    const ParameterEntry& entry = c.parameters.Entry(EntryKind::kLambda, l);
    if (!entry.fixed()) {
      const int p = entry.position;
      // The ordinary t-value tests the lambda against 0, where the Box-Cox transformation is the
      // logarithm; the last value tests it against 1, where it is linear.
      const FieldValues values =
          Values(l + 1, e.value[p], e.std_error[p], e.t_value[p], e.gradient[p], e.t_value_one[p]);
      report.Write(kReportEstimated, values);
      table.Write(kTableLambda, values);
    } else {
      report.Put(kReportFixed, l + 1, entry.value);
      table.Put(kTableLambda, l + 1, entry.value);
    }
  }
}

}  // namespace

// Checks that the layout, vectors, covariance matrices and parameter set describe the same n
// parameters, then fills the estimates in one pass over positions and one over beta columns. The
// loops index without bounds checks of their own and rely on these checks, so a new input needs
// its check before the loop that reads it.
ParameterEstimates ComputeParameterEstimates(const ModelStructure& structure, const ParameterLayout& layout,
                                             const ParameterSet& parameters, std::span<const double> x,
                                             std::span<const double> ll_gradient,
                                             const CovarianceMatrices& covariance) {
  const int n = layout.free_count;
  const int nc = layout.conditional_count();
  const int niv = layout.niv;
  // The limit kMaxColumns protects the fixed-size conditional arrays, and niv <= nc ensures that
  // each beta column has a conditional standard error to read.
  Require(niv >= 0 && niv <= kMaxColumns && niv <= nc && nc <= n,
          "the layout (niv " + std::to_string(niv) + ", n_c " + std::to_string(nc) + ", n " + std::to_string(n) +
              ") is inconsistent");
  // Longer spans are accepted; entries from n on are not read by the loops here.
  Require(x.size() >= static_cast<std::size_t>(n) && ll_gradient.size() >= static_cast<std::size_t>(n),
          "the parameter vector or the gradient holds fewer than " + std::to_string(n) + " entries");
  // The standard-error vectors are sized from these two counts by ComputeCovarianceMatrices, so it
  // must have run first with the same layout. A default-constructed result has counts of zero and
  // is refused unless n is zero too.
  Require(covariance.parameter_count == n && covariance.conditional_count == nc,
          "the covariance matrices were computed for another layout");
  Require(structure.nlam >= 0 && structure.nlam <= kMaxLambdaGroups,
          std::to_string(structure.nlam) + " lambda groups exceed the capacity of " +
              std::to_string(kMaxLambdaGroups));
  int estimated_groups = 0;
  for (int l = 0; l < structure.nlam; ++l) estimated_groups += structure.lambda_type[l] != 0 ? 1 : 0;
  // Only estimated groups take a place in the vector. With nc = 7 and two of three groups
  // estimated, n must be 9. It also follows that without estimated lambdas nc equals n, which the
  // conditional t-values below depend on.
  Require(nc + estimated_groups == n, "the " + std::to_string(estimated_groups) +
                                          " estimated lambda groups do not fill the parameter vector after its " +
                                          std::to_string(nc) + " betas and extra parameters (n = " +
                                          std::to_string(n) + ")");

  ParameterEstimates e;
  e.free_count = n;
  e.conditional_count = nc;
  e.lambdas_estimated = estimated_groups > 0;
  const auto size = static_cast<std::size_t>(n);
  e.value.resize(size);
  e.std_error.resize(size);
  e.t_value.resize(size);
  e.t_value_one.resize(size);
  e.gradient.resize(size);
  Require(parameters.size() == n, "the parameter set holds " + std::to_string(parameters.size()) +
                                      " parameters, not " + std::to_string(n));
  for (int p = 0; p < n; ++p) {
    // The value comes from the parameter set rather than from x directly, so a theta is already
    // squared and both t-values refer to theta itself. The standard error and gradient are copied
    // as supplied, with no conversion here.
    const double value = parameters.Value(p, x);
    const double se = covariance.std_error[p];
    e.value[p] = value;
    e.std_error[p] = se;
    // No guard on the divisor: a NaN standard error left by a failed inversion makes both t-values
    // NaN. With value 0.8 and standard error 0.1, t_value is 8 and t_value_one is -2.
    e.t_value[p] = value / se;
    e.t_value_one[p] = (value - 1.0) / se;
    e.gradient[p] = ll_gradient[p];
  }
  for (int j = 0; j < niv; ++j) {
    const double condste = covariance.conditional_std_error[j];
    e.conditional_std_error[j] = condste;
    // Without estimated lambdas the conditional block is the whole matrix, so the unconditional
    // t-value is reused. With them, a beta of 1.2 and a conditional standard error of 0.3 give 4,
    // whatever the unconditional t-value is.
    e.conditional_t_value[j] = e.lambdas_estimated ? e.value[j] / condste : e.t_value[j];
  }
  for (int k = 0; k < structure.ndv; ++k) {
    for (int j = 0; j < niv; ++j) {
      // Columns that do not enter the alternative keep the zero from the table's initialisation.
      if (structure.variable[k][j] != 0) e.cstu[k][j] = e.conditional_t_value[j];
    }
  }
  return e;
}

// Fixes the order of sections on both channels. The estimates must come from
// ComputeParameterEstimates for the same structure and parameter set, as the section writers index
// them unchecked. The covariance argument serves only the inversion messages, which go to the
// report alone, as does the closing rule.
void WriteParameterReport(const ParameterReportContext& context, const CovarianceMatrices& covariance,
                          const ParameterEstimates& estimates, TextChannel& report, TextChannel& table) {
  static const FieldLayout kClosingRule("(1x,80('='))");
  WriteHead(context, report, table);
  WriteCovarianceMessages(covariance, report);
  WriteBetas(context, estimates, report, table);
  WriteExtraParameters(context, estimates, report, table);
  WriteLambdas(context, estimates, report, table);
  report.Put(kClosingRule);
}

}  // namespace choicefit
