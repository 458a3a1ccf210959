#pragma once
// Correlation and collinearity diagnostics of the columns of each alternative,
// and the correlations rho(k, j) between an alternative's choice value and each
// of its columns.
//
// A pass reads the estimation records of channel 1 once and sums, for every
// alternative k with at least two present columns (A(k, j) != 0), the figures of
// CorrelationSums (model/correlation_sums.h): s, c_j, v_j and, when the reports are
// wanted, the packed centred and raw cross-products. Then
//   rho(k, j) = c_j / sqrt(s v_j),
// set to 0 when v_j is below the pass's threshold, or when the column value or
// the choice value is the same in every available observation (no correlation
// can be formed). The reports are the correlation matrix of the columns and the
// Belsley-Kuh-Welsch collinearity table of the raw cross-products, computed for
// every alternative first and then written in alternative order.
//
// The records are summed in fixed blocks of kObservationsPerBlock observations and
// the block sums added in block order, on the threads of a block runner when one
// with two or more threads is given: every figure is the same whatever the number
// of threads.
#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/packed_matrix.h"
#include "model/capacities.h"
#include "model/column_statistics.h"
#include "model/correlation_sums.h"
#include "model/model_structure.h"

namespace choicefit {

class BlockRunner;
class ScratchFile;
class TextChannel;
struct RunSettings;

inline constexpr int kEigenvectorCapacity = kMaxColumns * kMaxColumns;  // m x m eigenvectors, then proportions
inline constexpr double kOriginalVarianceThreshold = 1e-30;
inline constexpr double kTransformedVarianceThreshold = 1e-10;
inline constexpr double kSmallestEigenvalue = 1e-8;          // eigenvalues below it in size are raised to it
inline constexpr double kExactCombinationProportion = 0.99999;

enum class CorrelationKind { kOriginal = 1, kTransformed = 2 };

// The figures of both reports of one alternative, kept for the results files.
struct CollinearityDiagnostics {
  int alternative = 0;  // 0-based
  CorrelationKind kind = CorrelationKind::kOriginal;
  std::vector<std::string> names;       // the variables of the m present columns
  std::vector<double> correlation;      // packed lower triangle of order m
  bool finite = true;                   // false: no collinearity figures below
  std::vector<double> eigenvalue;       // increasing
  std::vector<double> condition_index;
  std::vector<double> proportion;       // pi(i, j) of variable i on eigenvalue j at i + j * m
  std::vector<int> flagged;             // 0-based variables with pi(i, 0) > 0.99999
};

struct CorrelationPassOptions {
  CorrelationKind kind = CorrelationKind::kOriginal;
  bool print_reports = false;                             // NCOR > 0
  double variance_threshold = kOriginalVarianceThreshold;  // v_j below it gives rho = 0
  // With print_reports, each reported alternative's figures are appended here when set.
  std::vector<CollinearityDiagnostics>* kept = nullptr;
  BlockRunner* runner = nullptr;  // null: one thread
  // The processes of the runner's exchange (when it has one) all run this pass and
  // share its blocks; false: this process runs it alone.
  bool shared_by_ranks = false;
};

// The sums of a pass: the first nobs records of channel 1 (rewound first) in blocks
// of kObservationsPerBlock, on the runner's threads when it has two or more and there
// are two or more blocks, added into `total` (cleared first) in block order. Channel 1
// is not read when no alternative is summed. Throws IoError when channel 1 holds
// fewer than nobs records, for the earliest missing record whatever the threads.
// With shared_by_ranks and a runner whose exchange has two or more processes, every
// process must make this call: each sums its share of the blocks, and all end with
// the same bits (or the same failure) as one process.
void SumCorrelationPass(const CorrelationPlan& plan, int nobs, ScratchFile& channel1, BlockRunner* runner,
                        CorrelationSums& total, bool shared_by_ranks = false);

// One pass over the alternatives 0..ndv-1. In: the model, the statistics (shares
// and availability counts), the column transforms, the centres of the column
// values (same units as the transformed values), channel 1 holding at least
// stats.nobs raw records. Out: rho, every row of an alternative cleared and then
// filled for its present columns; with options.print_reports, the correlation
// matrix and the collinearity table of each alternative with two or more columns
// on `report`. The sums are allocated once per call. Throws IoError when channel 1
// holds fewer than nobs records.
void RunCorrelationPass(const ModelStructure& model, const ColumnStatistics& stats,
                        const ColumnTransforms& transforms, const AltColumnTable<double>& centres,
                        const CorrelationPassOptions& options, ScratchFile& channel1, TextChannel& report,
                        AltColumnTable<double>& rho);

// The pass on the variables as read (first entry): centres are the column means,
// threshold 1e-30, reports when NCOR > 0 (their figures appended to `kept` when set).
void RunOriginalCorrelationPass(const ModelStructure& model, const ColumnStatistics& stats,
                                const RunSettings& settings, ScratchFile& channel1, TextChannel& report,
                                AltColumnTable<double>& rho, std::vector<CollinearityDiagnostics>* kept = nullptr,
                                BlockRunner* runner = nullptr);

// Correlation matrix. Normalise: turns the packed centred cross-products of order m
// into correlations in place, every element divided by sqrt(D_i D_i') with the
// diagonals D saved beforehand; where D_i or D_i' is 0 the element becomes 0 and a
// diagonal element 1. Write: prints them in blocks of 12 columns under the heading
// of `kind` (alternative_number is 1-based; number 1 is preceded by an empty line).
void NormaliseCorrelations(std::span<double> products, int m);
void WriteCorrelationMatrix(std::span<const double> correlations, std::span<const std::string> names, int m,
                            std::string_view alternative_name, CorrelationKind kind, int alternative_number,
                            TextChannel& report);

// The collinearity table of one alternative.
struct CollinearityTable {
  int m = 0;
  bool finite = true;  // false: the cross-products held a non-finite value; nothing below is filled
  std::array<double, kMaxColumns> eigenvalue{};       // increasing, raised to 1e-8 where smaller in size
  std::array<double, kMaxColumns> condition_index{};  // sqrt(largest / eigenvalue)
  // pi(i, j) of variable i on eigenvalue j at i + j * m; points into the storage
  // passed to ComputeCollinearity as `vectors`.
  std::span<const double> proportion;
  std::array<int, kMaxColumns> flagged{};  // 0-based positions i with pi(i, 0) > 0.99999, increasing
  int flagged_count = 0;
};

// In: the packed raw cross-products of order m (overwritten: scaled to unit
// diagonal, where a diagonal is 0 that row and column become 0, then the eigen
// decomposition) and at least m * m doubles of `vectors` (overwritten with the
// proportions). A non-finite cross-product sets table.finite = false and leaves
// the eigen solver unrun.
void ComputeCollinearity(std::span<double> raw, int m, std::span<double> vectors, CollinearityTable& table);
void WriteCollinearityTable(const CollinearityTable& table, std::span<const std::string> names,
                            TextChannel& report);

// Both reports of one alternative from its kept figures: the correlation matrix,
// then the collinearity table.
void WriteCollinearityDiagnostics(const CollinearityDiagnostics& diagnostics, std::string_view alternative_name,
                                  TextChannel& report);

}  // namespace choicefit
