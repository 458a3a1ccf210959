#include "model/correlation_diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/field_layout.h"
#include "common/io_error.h"
#include "common/packed_matrix.h"
#include "common/run_settings.h"
#include "common/scratch_file.h"
#include "common/text_channel.h"
#include "model/box_cox_transform.h"
#include "model/scratch_records.h"

namespace choicefit {

namespace {

constexpr int kCorrelationBlock = 12;
constexpr int kProportionBlock = 10;

bool AllFinite(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Divides every element (i, i') by sqrt(D_i) sqrt(D_i'), the diagonals saved before
// any element changes. The root of each factor is taken separately so that large
// or small diagonals neither overflow nor underflow in their product. Where a
// diagonal is 0 the ratio cannot be formed: the element becomes 0 and the
// diagonal `zero_diagonal`.
void ScaleByDiagonal(std::span<double> packed, int m, double zero_diagonal) {
  std::array<double, kMaxColumns> root{};
  std::array<bool, kMaxColumns> zero{};
  for (int i = 0; i < m; ++i) {
    const double d = packed[PackedOffset(i, i)];
    zero[i] = d == 0;
    root[i] = std::sqrt(d);
  }
  for (int i = 0; i < m; ++i) {
    for (int k = 0; k <= i; ++k) {
      double& element = packed[PackedOffset(i, k)];
      if (zero[i] || zero[k]) {
        element = i == k ? zero_diagonal : 0.0;
      } else {
        element /= root[i] * root[k];
      }
    }
  }
}

// Accumulators of one alternative, allocated once per pass and cleared per alternative.
struct PassWorkspace {
  std::array<double, kCenteredProductCapacity> centred{};
  std::array<double, kRawProductCapacity> raw{};
  std::array<double, kMaxColumns> x{};  // column values of the observation
  std::array<double, kMaxColumns> e{};  // their deviations from the centres
  std::array<double, kMaxColumns> choice_covariance{};  // c_j
  std::array<double, kMaxColumns> variance{};           // v_j
  std::array<double, kMaxColumns> first_value{};
  std::array<bool, kMaxColumns> varies{};
  std::array<int, kMaxColumns> column{};     // present columns j
  std::array<int, kMaxColumns> value_at{};   // record position of their variables
  std::array<std::string, kMaxColumns> names;
};

void CorrelateAlternative(int k, const ModelStructure& model, const ColumnStatistics& stats,
                          const ColumnTransforms& transforms, const AltColumnTable<double>& centres,
                          const CorrelationPassOptions& options, ScratchFile& channel1, TextChannel& report,
                          PassWorkspace& w, std::array<double, kMaxColumns>& rho_row) {
  rho_row.fill(0.0);
  int m = 0;
  for (int j = 0; j < model.niv; ++j) {
    const int v = model.variable[k][j];
    if (v == 0) continue;
    w.column[m] = j;
    w.value_at[m] = v - 1;
    w.names[m] = model.VariableName(v);
    ++m;
  }
  if (m < 2) return;

  const bool products = options.print_reports;
  const int packed_length = m * (m + 1) / 2;
  std::fill_n(w.centred.begin(), packed_length, 0.0);
  std::fill_n(w.raw.begin(), packed_length, 0.0);
  std::fill_n(w.choice_covariance.begin(), m, 0.0);
  std::fill_n(w.variance.begin(), m, 0.0);
  std::fill_n(w.varies.begin(), m, false);

  const int code = model.alternative_code[k] - 1;
  const double share = stats.available_share[code];
  const double n = stats.availability_count[k];
  const RawRecordShape shape{model.nvar, model.nalt};
  const std::size_t choice_at = static_cast<std::size_t>(model.nvar + code);
  double choice_variance = 0;  // s
  bool seen = false;
  bool choice_varies = false;
  double first_choice = 0;

  channel1.Rewind();
  for (int t = 0; t < stats.nobs; ++t) {
    const double* record = channel1.Read(shape.length());
    if (record == nullptr) {
      throw IoError({"channel " + std::to_string(channel1.channel()), "", 0, 0},
                    "the observation scratch file ended after " + std::to_string(t) + " of " +
                        std::to_string(stats.nobs) + " estimation records");
    }
    const double y = record[choice_at];
    if (!(y >= 0)) continue;
    if (!seen) first_choice = y;
    choice_varies = choice_varies || y != first_choice;

    const double d = y - share;
    const double dd = d * d;
    choice_variance += dd - dd / n;
    int position = 0;
    for (int i = 0; i < m; ++i) {
      const int j = w.column[i];
      double x = record[w.value_at[i]] * transforms.multiplier[j];
      if (transforms.box_cox[j]) x = BoxCoxValue(x, transforms.lambda[j]);
      const double e = x - centres[k][j];
      if (!seen) w.first_value[i] = x;
      w.varies[i] = w.varies[i] || x != w.first_value[i];
      const double ee = e * e;
      const double de = d * e;
      w.variance[i] += ee - ee / n;
      w.choice_covariance[i] += de - de / n;
      if (products) {
        w.x[i] = x;
        w.e[i] = e;
        for (int i2 = 0; i2 <= i; ++i2, ++position) {
          w.centred[position] += e * w.e[i2];
          w.raw[position] += x * w.x[i2];
        }
      }
    }
    seen = true;
  }

  if (products) {
    const std::span<const std::string> names(w.names.data(), static_cast<std::size_t>(m));
    NormaliseCorrelations(w.centred, m);
    WriteCorrelationMatrix(w.centred, names, m, model.AlternativeName(k), options.kind, k + 1, report);
    CollinearityDiagnostics* kept = nullptr;
    if (options.kept != nullptr) {
      kept = &options.kept->emplace_back();
      kept->alternative = k;
      kept->kind = options.kind;
      kept->names.assign(names.begin(), names.end());
      kept->correlation.assign(w.centred.begin(), w.centred.begin() + packed_length);
    }
    // The eigenvectors overwrite the correlations, which are written or kept by now.
    CollinearityTable table;
    ComputeCollinearity(w.raw, m, w.centred, table);
    WriteCollinearityTable(table, names, report);
    if (kept != nullptr) {
      kept->finite = table.finite;
      if (table.finite) {
        kept->eigenvalue.assign(table.eigenvalue.begin(), table.eigenvalue.begin() + m);
        kept->condition_index.assign(table.condition_index.begin(), table.condition_index.begin() + m);
        kept->proportion.assign(table.proportion.begin(), table.proportion.end());
        kept->flagged.assign(table.flagged.begin(), table.flagged.begin() + table.flagged_count);
      }
    }
  }

  // With a choice value or a column value that never changes, s or v_j is 0 up to
  // the rounding of the share or the centre, and the ratio would be noise.
  const double root_s = std::sqrt(choice_variance);
  for (int i = 0; i < m; ++i) {
    const double v = w.variance[i];
    if (v < options.variance_threshold || !choice_varies || !w.varies[i]) continue;
    rho_row[w.column[i]] = w.choice_covariance[i] / (root_s * std::sqrt(v));
  }
}

}  // namespace

void RunCorrelationPass(const ModelStructure& model, const ColumnStatistics& stats,
                        const ColumnTransforms& transforms, const AltColumnTable<double>& centres,
                        const CorrelationPassOptions& options, ScratchFile& channel1, TextChannel& report,
                        AltColumnTable<double>& rho) {
  if (model.ndv < 0 || model.ndv > kMaxAlternatives || model.niv < 0 || model.niv > kMaxColumns) {
    throw std::invalid_argument("correlation pass: alternatives or columns beyond capacity");
  }
  const auto workspace = std::make_unique<PassWorkspace>();
  for (int k = 0; k < model.ndv; ++k) {
    CorrelateAlternative(k, model, stats, transforms, centres, options, channel1, report, *workspace, rho[k]);
  }
}

void RunOriginalCorrelationPass(const ModelStructure& model, const ColumnStatistics& stats,
                                const RunSettings& settings, ScratchFile& channel1, TextChannel& report,
                                AltColumnTable<double>& rho, std::vector<CollinearityDiagnostics>* kept) {
  CorrelationPassOptions options;
  options.kept = kept;
  options.kind = CorrelationKind::kOriginal;
  options.print_reports = settings.ncor > 0;
  options.variance_threshold = kOriginalVarianceThreshold;
  RunCorrelationPass(model, stats, ColumnTransforms(), stats.column_mean, options, channel1, report, rho);
}

void NormaliseCorrelations(std::span<double> products, int m) { ScaleByDiagonal(products, m, 1.0); }

void WriteCorrelationMatrix(std::span<const double> correlations, std::span<const std::string> names, int m,
                            std::string_view alternative_name, CorrelationKind kind, int alternative_number,
                            TextChannel& report) {
  static const FieldLayout kEmptyLine("(/)");
  static const FieldLayout kOriginalHeading(
      "(1x,'correlation matrix (original variables) - alternative ',i2,' : ',a9,/,1x,39('='),/)");
  static const FieldLayout kTransformedHeading(
      "(1x,'correlation matrix (transformed variables) - alternative ',i2,' : ',a9,/,1x,42('='),/)");
  static const FieldLayout kRow("(a9,12f10.4)");
  static const FieldLayout kColumnHeading("(/,'variable',3x,12(1x,a9))");

  if (alternative_number == 1) report.Put(kEmptyLine);
  report.Put(kind == CorrelationKind::kOriginal ? kOriginalHeading : kTransformedHeading, alternative_number,
             alternative_name);
  for (int lo = 0; lo < m; lo += kCorrelationBlock) {
    const int hi = std::min(lo + kCorrelationBlock, m) - 1;
    for (int r = lo; r < m; ++r) {
      const int count = std::min(r, hi) - lo + 1;
      report.Put(kRow, names[r], correlations.subspan(PackedOffset(r, lo), count));
    }
    report.Put(kColumnHeading, names.subspan(lo, hi - lo + 1));
  }
}

void CorrelationMatrixReport(std::span<double> centred, std::span<const std::string> names, int m,
                             std::string_view alternative_name, CorrelationKind kind, int alternative_number,
                             TextChannel& report) {
  NormaliseCorrelations(centred, m);
  WriteCorrelationMatrix(centred, names, m, alternative_name, kind, alternative_number, report);
}

void ComputeCollinearity(std::span<double> raw, int m, std::span<double> vectors, CollinearityTable& table) {
  table = CollinearityTable{};
  table.m = m;
  const std::span<double> packed = raw.first(static_cast<std::size_t>(m * (m + 1) / 2));
  if (!AllFinite(packed)) {
    table.finite = false;
    return;
  }
  // A zero diagonal belongs to a variable that is 0 wherever the alternative is
  // available: its row stays 0, so it shows as an eigenvalue of 0 of its own.
  ScaleByDiagonal(packed, m, 0.0);
  if (!AllFinite(packed)) {
    table.finite = false;
    return;
  }
  SymmetricEigen(packed, vectors, m, true);

  for (int j = 0; j < m; ++j) {
    double lambda = packed[PackedOffset(j, j)];
    if (std::fabs(lambda) < kSmallestEigenvalue) lambda = kSmallestEigenvalue;
    table.eigenvalue[j] = lambda;
  }
  // phi_i = sum_j V(i, j)^2 / lambda_j;  pi(i, j) = V(i, j)^2 / (lambda_j phi_i).
  std::array<double, kMaxColumns> phi{};
  for (int j = 0; j < m; ++j) {
    for (int i = 0; i < m; ++i) {
      const double v = vectors[i + j * m];
      phi[i] += v * v / table.eigenvalue[j];
    }
  }
  for (int j = 0; j < m; ++j) {
    for (int i = 0; i < m; ++i) {
      double& v = vectors[i + j * m];
      v = v * v / (table.eigenvalue[j] * phi[i]);
    }
  }
  // eta_j = sqrt(lambda_m / lambda_j).
  for (int j = 0; j < m; ++j) table.condition_index[j] = std::sqrt(table.eigenvalue[m - 1] / table.eigenvalue[j]);
  table.proportion = vectors.first(static_cast<std::size_t>(m * m));
  for (int i = 0; i < m; ++i) {
    if (table.proportion[i] > kExactCombinationProportion) table.flagged[table.flagged_count++] = i;
  }
}

void WriteCollinearityTable(const CollinearityTable& table, std::span<const std::string> names,
                            TextChannel& report) {
  static const FieldLayout kHeading(
      "(/,1x,'no.  eigenvalue',2x,'condition index',2x,'variance decomposition proportions',/,1x,68('='))");
  static const FieldLayout kNotFinite(
      "(/,1x,'no collinearity analysis: the cross-products hold a value that is not finite')");
  static const FieldLayout kNames("(/,35x,10a10)");
  static const FieldLayout kRow("(/,1x,i2,f12.4,f15.2,10f10.4)");
  static const FieldLayout kClose("(/,/)");
  static const FieldLayout kFlagged("(/,10a10)");

  report.Put(kHeading);
  if (!table.finite) {
    report.Put(kNotFinite);
    report.Put(kClose);
    return;
  }
  const int m = table.m;
  for (int lo = 0; lo < m; lo += kProportionBlock) {
    const int count = std::min(lo + kProportionBlock, m) - lo;
    report.Put(kNames, names.subspan(lo, count));
    for (int j = 0; j < m; ++j) {
      report.Put(kRow, j + 1, table.eigenvalue[j], table.condition_index[j],
                 table.proportion.subspan(static_cast<std::size_t>(lo + j * m), count));
    }
  }
  report.Put(kClose);
  if (table.flagged_count >= 2) {
    report.WriteFreeForm(Values("WARNING: There is an exact linear combination among the"));
    report.WriteFreeForm(Values("following variables whose proportions are equal to 1:"));
    // Ten names per call: the layout has no inner group, so a longer list would
    // restart it from its beginning in the same way.
    for (int lo = 0; lo < table.flagged_count; lo += kProportionBlock) {
      FieldValues values;
      for (int f = lo; f < std::min(lo + kProportionBlock, table.flagged_count); ++f) {
        values.Add(names[table.flagged[f]]);
      }
      report.Write(kFlagged, values);
    }
    report.Put(kClose);
  }
}

void CollinearityReport(std::span<double> raw, std::span<const std::string> names, int m,
                        std::span<double> vectors, TextChannel& report) {
  CollinearityTable table;
  ComputeCollinearity(raw, m, vectors, table);
  WriteCollinearityTable(table, names, report);
}

}  // namespace choicefit
