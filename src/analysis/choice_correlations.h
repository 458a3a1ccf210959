#pragma once
// The closing step of the final entry: correlations of each alternative's choice
// value with its columns, on the variables as read (rho, from the first entry)
// and after the Box-Cox transformation with the estimated lambdas (rho_bc), as
// the last block of the results table file, which is then closed.
#include <vector>

#include "model/column_statistics.h"
#include "model/correlation_diagnostics.h"
#include "model/model_structure.h"

namespace choicefit {

class BlockRunner;
class ScratchFile;
class TextChannel;
struct RunSettings;

// The transforms of the transformed pass: column j goes through the Box-Cox
// transform with the current lambda of its group when it has one, and its values
// are put in the units of the final evaluation (multiplied by ScaleFactor(j)
// unless NSCALE is 0 or 1, when the final entry works on unscaled values), the
// units in which Xm was accumulated.
ColumnTransforms TransformedColumnTransforms(const ModelStructure& model, const ColumnStatistics& stats,
                                             const RunSettings& settings);

// Fills rho_bc. With NLAM != 0: the transformed pass over the estimation records
// of channel 1, centred on xm (the transformed column means of the final
// evaluation), threshold 1e-10, and with NCOR > 0 the correlation matrices of the
// transformed variables and their collinearity tables on `report`. With NLAM = 0:
// rho_bc = rho. The reported figures are appended to `kept` when set. The pass runs
// on `runner` when set (see RunCorrelationPass). Throws IoError when channel 1 holds
// fewer than nobs records.
// shared_by_ranks: this is rank 0 of processes sharing the runner's passes, and the
// others run FollowTransformedChoiceCorrelations at the same time: rank 0 sends them
// the transforms and xm, and all share the pass's blocks (same figures as alone).
void ComputeTransformedChoiceCorrelations(const ModelStructure& model, const ColumnStatistics& stats,
                                          const RunSettings& settings, const AltColumnTable<double>& xm,
                                          const AltColumnTable<double>& rho, ScratchFile& channel1,
                                          TextChannel& report, AltColumnTable<double>& rho_bc,
                                          std::vector<CollinearityDiagnostics>* kept = nullptr,
                                          BlockRunner* runner = nullptr, bool shared_by_ranks = false);

// The other processes' side of a shared transformed pass (see above): with NLAM != 0
// and a runner shared by two or more processes, receives rank 0's inputs and sums its
// share of the blocks; the figures (and any report, on `report`) are not kept.
void FollowTransformedChoiceCorrelations(const ModelStructure& model, const ColumnStatistics& stats,
                                         const RunSettings& settings, ScratchFile& channel1, TextChannel& report,
                                         BlockRunner& runner);

// Writes the block to the results table file: the heading, then for k = 1..ndv
// and each column j with A(k, j) > 0 the alternative, the variable, rho, rho_bc.
void WriteChoiceCorrelationBlock(const ModelStructure& model, const AltColumnTable<double>& rho,
                                 const AltColumnTable<double>& rho_bc, TextChannel& table);

// The whole closing step: computes rho_bc, writes the block to `table` (channel 8)
// and closes it. rho_bc is returned for the caller's records.
void ReportChoiceCorrelations(const ModelStructure& model, const ColumnStatistics& stats,
                              const RunSettings& settings, const AltColumnTable<double>& xm,
                              const AltColumnTable<double>& rho, ScratchFile& channel1, TextChannel& report,
                              TextChannel& table, AltColumnTable<double>& rho_bc,
                              std::vector<CollinearityDiagnostics>* kept = nullptr, BlockRunner* runner = nullptr,
                              bool shared_by_ranks = false);

}  // namespace choicefit
