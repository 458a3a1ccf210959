/*
 * Correlates choices with Box-Cox transformed columns and writes the result beside the
 * correlations of the untransformed ones. The model and settings become a multiplier and an
 * optional lambda per column, which go with the centring means into RunCorrelationPass; with nlam
 * at 0 there is no pass and the given rho is copied. When processes share the pass, rank 0 enters
 * through the Compute function and the others through the Follow function. Both sides must first
 * meet in the same exchange and then run the pass with matching options.
 */
#include "analysis/choice_correlations.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "common/block_exchange.h"
#include "common/block_runner.h"
#include "common/field_layout.h"
#include "common/run_settings.h"
#include "common/scratch_file.h"
#include "common/text_channel.h"

namespace choicefit {

ColumnTransforms TransformedColumnTransforms(const ModelStructure& model, const ColumnStatistics& stats,
                                             const RunSettings& settings) {
  // Xm holds the column values as the final evaluation used them: unscaled when
  // the run does not scale (NSCALE 0) or converts back (NSCALE 1), scaled
  // otherwise. Centring values of other units on it would shift every deviation.
  const bool scaled_units = settings.nscale != 0 && settings.nscale != 1;
  ColumnTransforms transforms;
  for (int j = 0; j < model.niv; ++j) {
    if (scaled_units) transforms.multiplier[j] = stats.scale_factor[j];
    // Groups count from 1 and 0 means no transform, so a column in group 2 takes lambda_value[1].
    // Columns without a group keep the defaults of ColumnTransforms.
    const int group = model.lambda_group[j];
    if (group > 0) {
      transforms.box_cox[j] = true;
      transforms.lambda[j] = model.lambda_value[group - 1];
    }
  }
  return transforms;
}

namespace {

// Rank 0 alone has the final entry's outputs: the transforms and the centres go from
// it to every process, which all take them from what arrived (rank 0 too, so that
// every process sums with the same values).
void ShareTransformedPassInputs(const ModelStructure& model, BlockExchange& ranks, ColumnTransforms& transforms,
                                AltColumnTable<double>& centres) {
  // Stays empty on the other ranks, which still have to join the exchange; what arrives is then
  // rank 0's values alone.
  std::vector<double> mine;
  if (ranks.rank() == 0) {
    for (int j = 0; j < model.niv; ++j) {
      mine.push_back(transforms.multiplier[j]);
      // The exchange carries doubles, so the flag travels as 1 or 0 and is turned back by the test
      // against 0 below.
      mine.push_back(transforms.box_cox[j] ? 1.0 : 0.0);
      mine.push_back(transforms.lambda[j]);
    }
    for (int k = 0; k < model.ndv; ++k) mine.insert(mine.end(), centres[k].begin(), centres[k].begin() + model.niv);
  }
  std::vector<double> all;
  std::vector<std::size_t> counts;
  ranks.ShareAll(mine, all, counts, nullptr, 0);
  // Guards the unchecked pointer reads below. With niv = 4 and ndv = 3 the message holds 3 * 4
  // transform values and 3 * 4 centres, 24 in all; a process whose model has other dimensions
  // stops here.
  if (all.size() != 3 * static_cast<std::size_t>(model.niv) + static_cast<std::size_t>(model.ndv) * model.niv) {
    throw std::logic_error("transformed correlation pass: rank 0 sent inputs of another size");
  }
  // Unpacks in the order of packing: three values per column, then niv centres for each
  // alternative. A change to one loop needs the same change in the other.
  const double* in = all.data();
  for (int j = 0; j < model.niv; ++j) {
    transforms.multiplier[j] = *in++;
    transforms.box_cox[j] = *in++ != 0;
    transforms.lambda[j] = *in++;
  }
  for (int k = 0; k < model.ndv; ++k) {
    std::copy_n(in, model.niv, centres[k].begin());
    in += model.niv;
  }
}

// Both sides of a shared pass build their options here, so that kind, threshold and printing agree
// between the processes. The caller sets `kept` afterwards, since only the Compute side has a
// place for the figures.
CorrelationPassOptions TransformedPassOptions(const RunSettings& settings, BlockRunner* runner, bool shared) {
  CorrelationPassOptions options;
  options.kind = CorrelationKind::kTransformed;
  options.print_reports = settings.ncor > 0;
  options.variance_threshold = kTransformedVarianceThreshold;
  options.runner = runner;
  options.shared_by_ranks = shared;
  return options;
}

}  // namespace

void ComputeTransformedChoiceCorrelations(const ModelStructure& model, const ColumnStatistics& stats,
                                          const RunSettings& settings, const AltColumnTable<double>& xm,
                                          const AltColumnTable<double>& rho, ScratchFile& channel1,
                                          TextChannel& report, AltColumnTable<double>& rho_bc,
                                          std::vector<CollinearityDiagnostics>* kept, BlockRunner* runner,
                                          bool shared_by_ranks) {
  // Returns before any exchange. The Follow function tests nlam as well, so neither side is left
  // waiting for the other.
  if (settings.nlam == 0) {
    rho_bc = rho;
    return;
  }
  ColumnTransforms transforms = TransformedColumnTransforms(model, stats, settings);
  // Sharing needs both the caller's request and a runner that has an exchange; failing either, the
  // pass runs in this process alone.
  BlockExchange* ranks = shared_by_ranks ? (runner != nullptr ? runner->sharing_processes() : nullptr) : nullptr;
  CorrelationPassOptions options = TransformedPassOptions(settings, runner, ranks != nullptr);
  options.kept = kept;
  if (ranks == nullptr) {
    RunCorrelationPass(model, stats, transforms, xm, options, channel1, report, rho_bc);
    return;
  }
  // A copy, because the exchange writes the received centres back and xm is const.
  AltColumnTable<double> centres = xm;
  ShareTransformedPassInputs(model, *ranks, transforms, centres);
  RunCorrelationPass(model, stats, transforms, centres, options, channel1, report, rho_bc);
}

void FollowTransformedChoiceCorrelations(const ModelStructure& model, const ColumnStatistics& stats,
                                         const RunSettings& settings, ScratchFile& channel1, TextChannel& report,
                                         BlockRunner& runner) {
  BlockExchange* ranks = runner.sharing_processes();
  if (settings.nlam == 0 || ranks == nullptr) return;
  // Only places to receive into: the exchange overwrites the multiplier, flag and lambda of each
  // column below niv, and the centres of each alternative below ndv.
  ColumnTransforms transforms;
  AltColumnTable<double> centres{};
  ShareTransformedPassInputs(model, *ranks, transforms, centres);
  AltColumnTable<double> rho_bc{};
  RunCorrelationPass(model, stats, transforms, centres, TransformedPassOptions(settings, &runner, true), channel1,
                     report, rho_bc);
}

void WriteChoiceCorrelationBlock(const ModelStructure& model, const AltColumnTable<double>& rho,
                                 const AltColumnTable<double>& rho_bc, TextChannel& table) {
  // Static, so each layout is parsed once, at the first call.
  static const FieldLayout kHeading("('Correlation',t25,'(Y , orig. X)',t40,'(Y , B.C. X)')");
  static const FieldLayout kRow("(a10,2x,a10,2d15.7)");
  table.Put(kHeading);
  for (int k = 0; k < model.ndv; ++k) {
    for (int j = 0; j < model.niv; ++j) {
      const int v = model.variable[k][j];
      // No variable stands in this column for this alternative, so there is no name to print and
      // the row is left out.
      if (v <= 0) continue;
      table.Put(kRow, model.AlternativeName(k), model.VariableName(v), rho[k][j], rho_bc[k][j]);
    }
  }
}

void ReportChoiceCorrelations(const ModelStructure& model, const ColumnStatistics& stats,
                              const RunSettings& settings, const AltColumnTable<double>& xm,
                              const AltColumnTable<double>& rho, ScratchFile& channel1, TextChannel& report,
                              TextChannel& table, AltColumnTable<double>& rho_bc,
                              std::vector<CollinearityDiagnostics>* kept, BlockRunner* runner,
                              bool shared_by_ranks) {
  // Must come before the block is written, as this call fills the rho_bc that is printed in the
  // last column.
  ComputeTransformedChoiceCorrelations(model, stats, settings, xm, rho, channel1, report, rho_bc, kept, runner,
                                       shared_by_ranks);
  WriteChoiceCorrelationBlock(model, rho, rho_bc, table);
  table.Close();
}

}  // namespace choicefit
