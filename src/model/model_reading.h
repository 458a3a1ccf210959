#pragma once
// The first entry that reads the model: definition, data, scratch records, starting
// values, input summary. The pieces stay separate so that the evaluation and the
// reports take them by const reference.
#include <span>
#include <string>
#include <vector>

#include "common/block_runner.h"
#include "common/free_form_reader.h"
#include "common/output_targets.h"
#include "common/run_settings.h"
#include "common/scratch_file.h"
#include "common/starting_values_file.h"
#include "common/text_channel.h"
#include "model/column_statistics.h"
#include "model/extra_parameters.h"
#include "model/model_structure.h"
#include "model/parameter_set.h"

namespace choicefit {

struct ModelData {
  ModelStructure structure;
  ExtraParameterTables extra;
  ParameterLayout layout;
  ParameterSet parameters;  // every parameter with its place, name and transform
  ColumnStatistics statistics;
  // MIXED LOGIT: the first observation of each person, then the number of observations.
  std::vector<int> person_start;
  double fzero = 0;  // log likelihood with constants only, read from the starting-values file when INIT = 1
  std::vector<std::string> data_notes;  // for standard error: names of a table cut or holding blanks
};

// Reads the model definition from the control input (after the MODEL group) with
// the optional DATA group after the data file name (echoed to `report`), the
// betas and fzero from the starting-values file when INIT = 1 (`starting_values` may
// be null otherwise), the data file, and writes the input summary to `report`, the
// RawScratchRecords to `raw` and the PreparedScratchRecords to `prepared`.
// In: settings checked by ValidateRunSettings; x holding at least 120 entries.
// Out: `model` (everything read and derived; the statistics are only touched here,
// so what they hold survives later first entries that do not read), and in x: the
// betas from the file (converted to scaled units when INIT = 1 and NSCALE = 1; other
// betas are left as they are), the extra parameters (theta as its square root) and
// the starting values of the estimated lambdas. Returns the number of free parameters.
// The correlation pass, when wanted, follows this call. `runner`, when given, reads
// the data file on its threads (RunDataPass). `outputs`, when given, are the files the
// run replaces: the data file may be none of them.
// Throws IoError for every input problem, naming channel, file, line and what was read.
int ReadModelAndData(const RunSettings& settings, FreeFormReader& control_input,
                     const StartingValuesFile* starting_values, TextChannel& report, ScratchFile& raw,
                     ScratchFile& prepared, ModelData& model, std::span<double> x, BlockRunner* runner = nullptr,
                     const OutputTargets* outputs = nullptr);

}  // namespace choicefit
