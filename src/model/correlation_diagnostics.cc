#include "model/correlation_diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/block_exchange.h"
#include "common/block_runner.h"
#include "common/dealt_block_sums.h"
#include "common/field_layout.h"
#include "common/io_error.h"
#include "common/packed_matrix.h"
#include "common/run_settings.h"
#include "common/scratch_file.h"
#include "common/text_channel.h"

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

// Memory for the sums of the blocks held at once. The blocks run in groups that fit
// it, each group's sums added in block order before the next starts: the memory of a
// pass stays bounded whatever the number of observations, and a model of the usual
// size runs all its blocks in one group, so that the workers are woken once.
constexpr std::size_t kBlockSumsBudgetBytes = std::size_t{32} << 20;

// One block's sums and how its reading ended.
struct BlockResult {
  CorrelationSums sums;
  int short_at = -1;           // the first missing record, or -1
  std::exception_ptr failure;  // a read that failed
};

// Sums block `block` of channel 1 into `result`, through `buffer` (one block of records).
void SumBlock(const CorrelationPlan& plan, int nobs, const ScratchFile& channel1, int block, double* buffer,
              BlockResult& result) {
  result.sums.Clear();
  result.short_at = -1;
  result.failure = nullptr;
  const std::size_t length = plan.record_length;
  const int first = block * kObservationsPerBlock;
  const int wanted = std::min(kObservationsPerBlock, nobs - first);
  try {
    ScratchFile::RecordView view;
    channel1.ViewRecordsAt(static_cast<std::size_t>(first), static_cast<std::size_t>(wanted), length, buffer, view);
    const std::size_t got = view.count();
    for (std::size_t i = 0; i < got; ++i) result.sums.AddObservation(plan, view.records() + i * length);
    if (got < static_cast<std::size_t>(wanted)) result.short_at = first + static_cast<int>(got);
  } catch (...) {
    result.failure = std::current_exception();
  }
}

// One thread: the records as they come through the channel's own reads.
void SumSequentially(const CorrelationPlan& plan, int nobs, ScratchFile& channel1, CorrelationSums& total) {
  CorrelationSums block(plan);
  for (int first = 0; first < nobs; first += kObservationsPerBlock) {
    const int count = std::min(kObservationsPerBlock, nobs - first);
    block.Clear();
    for (int t = first; t < first + count; ++t) {
      block.AddObservation(plan, channel1.ReadRequired(plan.record_length, t, nobs));
    }
    total.Add(block);
  }
}

void SumOnRunner(const CorrelationPlan& plan, int nobs, const ScratchFile& channel1, BlockRunner& runner,
                 CorrelationSums& total) {
  const int blocks = BlockCount(nobs);
  const int threads = runner.threads();
  const std::size_t length = plan.record_length;
  CorrelationSums shape(plan);
  const std::size_t block_bytes = sizeof(BlockResult) + shape.products_size() * sizeof(double);
  const int fitting = static_cast<int>(std::min<std::size_t>(kBlockSumsBudgetBytes / block_bytes, blocks));
  const int at_once = std::max(fitting, std::min(threads, blocks));
  std::vector<BlockResult> results(static_cast<std::size_t>(at_once));
  for (BlockResult& r : results) r.sums = shape;
  std::vector<std::vector<double>> records(static_cast<std::size_t>(threads));
  for (std::vector<double>& r : records) r.resize(static_cast<std::size_t>(kObservationsPerBlock) * length);

  for (int start = 0; start < blocks; start += at_once) {
    const int count = std::min(at_once, blocks - start);
    const BlockRunner::Task task = [&](int worker, int slot) {
      SumBlock(plan, nobs, channel1, start + slot, records[static_cast<std::size_t>(worker)].data(),
               results[static_cast<std::size_t>(slot)]);
    };
    runner.Run(count, task);
    // In block order: the first block that failed or ended early ends the pass as one
    // thread would have ended it.
    for (int slot = 0; slot < count; ++slot) {
      const BlockResult& result = results[static_cast<std::size_t>(slot)];
      if (result.failure) std::rethrow_exception(result.failure);
      if (result.short_at >= 0) channel1.FailEndedEarly(result.short_at, nobs);
      total.Add(result.sums);
    }
  }
}

// The processes of the run share the blocks: each sums those dealt to it, and every
// process adds all block sums in block order as one process adds them.
void SumShared(const CorrelationPlan& plan, int nobs, const ScratchFile& channel1, BlockRunner& runner,
               BlockExchange& ranks, CorrelationSums& total) {
  const std::size_t length = plan.record_length;
  CorrelationSums scratch(plan);
  const std::size_t packed = scratch.packed_size();
  DealtBlockSums shared(ranks, BlockCount(nobs), packed, kBlockSumsBudgetBytes);
  std::vector<BlockResult> results(static_cast<std::size_t>(shared.slots()));
  for (BlockResult& r : results) r.sums = scratch;
  std::vector<std::vector<double>> records(static_cast<std::size_t>(runner.threads()));
  for (std::vector<double>& r : records) r.resize(static_cast<std::size_t>(kObservationsPerBlock) * length);
  shared.Run(
      runner, ranks,
      [&](int worker, int slot, int block) {
        SumBlock(plan, nobs, channel1, block, records[static_cast<std::size_t>(worker)].data(),
                 results[static_cast<std::size_t>(slot)]);
      },
      [&](int slot, int, double* out) {
        const BlockResult& result = results[static_cast<std::size_t>(slot)];
        if (result.failure) std::rethrow_exception(result.failure);
        if (result.short_at >= 0) channel1.FailEndedEarly(result.short_at, nobs);
        result.sums.PackInto(out);
      },
      [&](int, const double* values) {
        scratch.UnpackFrom(values);
        total.Add(scratch);
      });
}

// rho(k, j) of the present columns of a summed alternative; the other entries stay 0.
void ChoiceCorrelationRow(const CorrelationAlternativePlan& plan, const AlternativeCorrelationSums& sums,
                          double variance_threshold, std::array<double, kMaxColumns>& rho_row) {
  // With a choice value or a column value that never changes, s or v_j is 0 up to
  // the rounding of the share or the centre, and the ratio would be noise.
  const double root_s = std::sqrt(sums.choice_variance);
  for (int i = 0; i < plan.m; ++i) {
    const double v = sums.variance[i];
    if (v < variance_threshold || !sums.choice_varies || !sums.varies[i]) continue;
    rho_row[plan.column[i]] = sums.choice_covariance[i] / (root_s * std::sqrt(v));
  }
}

// Both reports' figures of summed alternative k; its products in `sums` are
// overwritten, and `vectors` (kEigenvectorCapacity doubles) is the eigen solver's.
CollinearityDiagnostics ComputeDiagnostics(const ModelStructure& model, const CorrelationPlan& plan, int k,
                                           CorrelationKind kind, CorrelationSums& sums, std::span<double> vectors) {
  const int m = plan.alternative[k].m;
  CollinearityDiagnostics d;
  d.alternative = k;
  d.kind = kind;
  for (int i = 0; i < m; ++i) d.names.push_back(model.VariableName(model.variable[k][plan.alternative[k].column[i]]));
  const std::span<double> centred = sums.centred(k);
  NormaliseCorrelations(centred, m);
  d.correlation.assign(centred.begin(), centred.end());
  CollinearityTable table;
  ComputeCollinearity(sums.raw(k), m, vectors, table);
  d.finite = table.finite;
  if (table.finite) {
    d.eigenvalue.assign(table.eigenvalue.begin(), table.eigenvalue.begin() + m);
    d.condition_index.assign(table.condition_index.begin(), table.condition_index.begin() + m);
    d.proportion.assign(table.proportion.begin(), table.proportion.end());
    d.flagged.assign(table.flagged.begin(), table.flagged.begin() + table.flagged_count);
  }
  return d;
}

}  // namespace

void SumCorrelationPass(const CorrelationPlan& plan, int nobs, ScratchFile& channel1, BlockRunner* runner,
                        CorrelationSums& total, bool shared_by_ranks) {
  total.Clear();
  if (!plan.ReadsRecords()) return;
  channel1.Rewind();
  BlockExchange* ranks = runner != nullptr && shared_by_ranks ? runner->exchange() : nullptr;
  if (ranks != nullptr && ranks->ranks() > 1) {
    SumShared(plan, nobs, channel1, *runner, *ranks, total);
  } else if (runner != nullptr && runner->threads() > 1 && BlockCount(nobs) >= 2) {
    SumOnRunner(plan, nobs, channel1, *runner, total);
  } else {
    SumSequentially(plan, nobs, channel1, total);
  }
}

void RunCorrelationPass(const ModelStructure& model, const ColumnStatistics& stats,
                        const ColumnTransforms& transforms, const AltColumnTable<double>& centres,
                        const CorrelationPassOptions& options, ScratchFile& channel1, TextChannel& report,
                        AltColumnTable<double>& rho) {
  if (model.ndv < 0 || model.ndv > kMaxAlternatives || model.niv < 0 || model.niv > kMaxColumns) {
    throw std::invalid_argument("correlation pass: alternatives or columns beyond capacity");
  }
  const auto plan = std::make_unique<CorrelationPlan>(
      MakeCorrelationPlan(model, stats, transforms, centres, options.print_reports));
  CorrelationSums sums(*plan);
  SumCorrelationPass(*plan, stats.nobs, channel1, options.runner, sums, options.shared_by_ranks);

  // Compute every alternative's figures, then write the reports in alternative order.
  std::vector<CollinearityDiagnostics> diagnostics;
  std::vector<double> vectors(options.print_reports ? kEigenvectorCapacity : 0);
  for (int k = 0; k < model.ndv; ++k) {
    rho[k].fill(0.0);
    if (!plan->Summed(k)) continue;
    ChoiceCorrelationRow(plan->alternative[k], sums.alternative(k), options.variance_threshold, rho[k]);
    if (options.print_reports) {
      diagnostics.push_back(ComputeDiagnostics(model, *plan, k, options.kind, sums, vectors));
    }
  }
  for (const CollinearityDiagnostics& d : diagnostics) {
    WriteCollinearityDiagnostics(d, model.AlternativeName(d.alternative), report);
  }
  if (options.kept != nullptr) {
    for (CollinearityDiagnostics& d : diagnostics) options.kept->push_back(std::move(d));
  }
}

void RunOriginalCorrelationPass(const ModelStructure& model, const ColumnStatistics& stats,
                                const RunSettings& settings, ScratchFile& channel1, TextChannel& report,
                                AltColumnTable<double>& rho, std::vector<CollinearityDiagnostics>* kept,
                                BlockRunner* runner) {
  CorrelationPassOptions options;
  options.kept = kept;
  options.kind = CorrelationKind::kOriginal;
  options.print_reports = settings.ncor > 0;
  options.variance_threshold = kOriginalVarianceThreshold;
  options.runner = runner;
  options.shared_by_ranks = true;  // every process reads the model and data and reaches this pass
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

void WriteCollinearityDiagnostics(const CollinearityDiagnostics& diagnostics, std::string_view alternative_name,
                                  TextChannel& report) {
  const int m = static_cast<int>(diagnostics.names.size());
  WriteCorrelationMatrix(diagnostics.correlation, diagnostics.names, m, alternative_name, diagnostics.kind,
                         diagnostics.alternative + 1, report);
  CollinearityTable table;
  table.m = m;
  table.finite = diagnostics.finite;
  if (diagnostics.finite) {
    std::copy(diagnostics.eigenvalue.begin(), diagnostics.eigenvalue.end(), table.eigenvalue.begin());
    std::copy(diagnostics.condition_index.begin(), diagnostics.condition_index.end(), table.condition_index.begin());
    table.proportion = diagnostics.proportion;
    std::copy(diagnostics.flagged.begin(), diagnostics.flagged.end(), table.flagged.begin());
    table.flagged_count = static_cast<int>(diagnostics.flagged.size());
  }
  WriteCollinearityTable(table, diagnostics.names, report);
}

}  // namespace choicefit
