#include "analysis/choice_correlations.h"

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
    const int group = model.lambda_group[j];
    if (group > 0) {
      transforms.box_cox[j] = true;
      transforms.lambda[j] = model.lambda_value[group - 1];
    }
  }
  return transforms;
}

void ComputeTransformedChoiceCorrelations(const ModelStructure& model, const ColumnStatistics& stats,
                                          const RunSettings& settings, const AltColumnTable<double>& xm,
                                          const AltColumnTable<double>& rho, ScratchFile& channel1,
                                          TextChannel& report, AltColumnTable<double>& rho_bc,
                                          std::vector<CollinearityDiagnostics>* kept, BlockRunner* runner) {
  if (settings.nlam == 0) {
    rho_bc = rho;
    return;
  }
  CorrelationPassOptions options;
  options.kind = CorrelationKind::kTransformed;
  options.print_reports = settings.ncor > 0;
  options.variance_threshold = kTransformedVarianceThreshold;
  options.kept = kept;
  options.runner = runner;
  RunCorrelationPass(model, stats, TransformedColumnTransforms(model, stats, settings), xm, options, channel1,
                     report, rho_bc);
}

void WriteChoiceCorrelationBlock(const ModelStructure& model, const AltColumnTable<double>& rho,
                                 const AltColumnTable<double>& rho_bc, TextChannel& table) {
  static const FieldLayout kHeading("('Correlation',t25,'(Y , orig. X)',t40,'(Y , B.C. X)')");
  static const FieldLayout kRow("(a10,2x,a10,2d15.7)");
  table.Put(kHeading);
  for (int k = 0; k < model.ndv; ++k) {
    for (int j = 0; j < model.niv; ++j) {
      const int v = model.variable[k][j];
      if (v <= 0) continue;
      table.Put(kRow, model.AlternativeName(k), model.VariableName(v), rho[k][j], rho_bc[k][j]);
    }
  }
}

void ReportChoiceCorrelations(const ModelStructure& model, const ColumnStatistics& stats,
                              const RunSettings& settings, const AltColumnTable<double>& xm,
                              const AltColumnTable<double>& rho, ScratchFile& channel1, TextChannel& report,
                              TextChannel& table, AltColumnTable<double>& rho_bc,
                              std::vector<CollinearityDiagnostics>* kept, BlockRunner* runner) {
  ComputeTransformedChoiceCorrelations(model, stats, settings, xm, rho, channel1, report, rho_bc, kept, runner);
  WriteChoiceCorrelationBlock(model, rho, rho_bc, table);
  table.Close();
}

}  // namespace choicefit
