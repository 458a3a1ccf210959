#include "model/model_reading.h"

#include <optional>
#include <stdexcept>

#include "common/block_runner.h"
#include "common/record_share.h"
#include "model/data_file_reader.h"
#include "model/data_group.h"
#include "model/data_pass.h"
#include "model/extra_parameter_setup.h"
#include "model/input_summary_report.h"
#include "model/model_definition_reader.h"
#include "model/prepared_records.h"
#include "model/scale_factors.h"
#include "model/scale_shift_plan.h"
#include "model/variant_names.h"

namespace choicefit {

int ReadModelAndData(const RunSettings& settings, FreeFormReader& control_input,
                     const StartingValuesFile* starting_values, TextChannel& report, ScratchFile& raw,
                     ScratchFile& prepared, ModelData& model, std::span<double> x, BlockRunner* runner,
                     const OutputTargets* outputs) {
  ModelStructure& s = model.structure;
  ReadModelDefinition(settings, control_input, s, model.extra, model.layout);
  const DataDeclaration data_declaration = ReadDataGroup(control_input, settings);
  CheckEndOfControlInput(control_input, data_declaration);
  // Before the starting values are read: one of them named after the data file would
  // read the data as starting values, and replace the data at the end.
  if (outputs != nullptr) outputs->RefuseAsOutput("the data file", s.data_file);
  if (x.size() < static_cast<std::size_t>(model.layout.free_count)) {
    throw std::invalid_argument("parameter vector smaller than the model's free parameters");
  }

  if (settings.init == 1) {
    if (starting_values == nullptr) throw std::invalid_argument("INIT = 1 needs the starting-values file");
    starting_values->Read(model.fzero, x.first(static_cast<std::size_t>(s.niv)));
  }

  WriteDataGroupEcho(report, data_declaration);
  DataFileReader data(s.data_file);
  data.ReadHead(s, data_declaration);
  // The parameters are named after the variables and alternatives of the data file's head.
  model.parameters = BuildParameterSet(s, model.extra, model.layout);
  for (int g = 0; g < s.nlam; ++g) {
    const ParameterEntry& lambda = model.parameters.Entry(EntryKind::kLambda, g);
    if (!lambda.fixed()) x[static_cast<std::size_t>(lambda.position)] = lambda.value;
  }
  model.parameters.CopyTablesToVector(model.extra, x);
  WriteModelSummary(report, s, BuildVariantNames(settings.nopt, settings.numvt).long_name);

  std::optional<PanelGrouping> panel;
  if (s.nopt == 7) panel.emplace(model.extra.panel_variable, settings.nwt, s.data_file);
  // In a run shared by several processes, each keeps only the records of the blocks
  // dealt to it, which are all it reads; rank 0, which lists the predictions, keeps the
  // prediction sample's too. The persons of a panel (whose blocks are made of whole
  // persons) and a sample counted only at the end of the file stay whole.
  const BlockExchange* processes = runner != nullptr ? runner->sharing_processes() : nullptr;
  RecordShare share;
  if (processes != nullptr && !panel && settings.nread >= 0) {
    share = RecordShare{processes->ranks(), processes->rank(), processes->rank() == 0};
  }
  raw.HoldShare(share);  // the prepared records follow
  const int read =
      RunDataPass(settings, s, data, raw, report, model.statistics, panel ? &*panel : nullptr, runner);
  model.person_start.clear();
  if (panel) model.person_start = panel->TakeFinished(model.statistics.nobs);
  model.data_notes = data.notes();
  ComputeScaleFactors(s, settings.nscale, model.statistics);
  WriteStatisticsTable(report, s, model.statistics);
  WriteObservationCounts(report, ObservationCounts{read, model.statistics.nobs,
                                                   model.statistics.full_choice_set_count, settings.npred});

  WritePreparedRecords(s, model.statistics, settings.nwt, raw, prepared);

  // With NSCALE = 1 the file holds raw-unit betas (the final entry converts back);
  // with another non-zero NSCALE it holds the scaled betas the run ended with.
  if (settings.init == 1 && settings.nscale == 1) {
    ScaleShiftPlan(s, model.statistics.scale_factor).ToScaledUnits(x);
  }
  return model.layout.free_count;
}

}  // namespace choicefit
