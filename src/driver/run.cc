#include "driver/run.h"

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <unistd.h>

#include "common/free_form_reader.h"
#include "common/io_error.h"
#include "common/line_reader.h"
#include "common/output_targets.h"
#include "common/run_settings.h"
#include "common/scratch_file.h"
#include "common/staged_file_set.h"
#include "common/starting_values_file.h"
#include "common/text_blanks.h"
#include "common/text_channel.h"
#include "driver/control_input.h"
#include "driver/model_function.h"
#include "driver/newton_refinement.h"
#include "driver/progress_display.h"
#include "driver/run_timer.h"
#include "driver/search_path_recorder.h"
#include "publish/html_report.h"
#include "publish/json_results.h"
#include "minimizer/minimizer.h"
#include "minimizer/minimizer_report.h"
#include "minimizer/pass_ending_warning.h"
#include "model/run_settings_check.h"
#include "model/variant_names.h"

namespace choicefit {
namespace {

const char* EndingName(Termination termination) {
  switch (termination) {
    case Termination::kNoImprovement: return "no improvement";
    case Termination::kUnallowedLimit: return "unallowed limit";
    case Termination::kStepLimit: return "step limit";
    case Termination::kTolerance: return "tolerance";
  }
  return "";
}

// The minimizer knows only its three settings, not the whole MODEL group.
MinimizerSettings MinimizerSettingsFrom(const RunSettings& settings) {
  return MinimizerSettings{settings.nstep, settings.epsi, settings.wght};
}

}  // namespace

int Run(std::istream& in, std::FILE* report_stream, const RunOptions& options, BlockExchange* ranks,
        StagedFileSet* files) {
  // Of several processes, only rank 0 writes files; the others compute with it.
  const bool writes_files = ranks == nullptr || ranks->rank() == 0;
  RunTimer timer;
  timer.Start();
  TextChannel report(report_stream, "standard output");
  StagedFileSet own_files;
  StagedFileSet& side_files = files != nullptr ? *files : own_files;

  // Scratch channels are unlinked as soon as they exist: nothing is left behind,
  // however the run ends.
  ScratchFile raw(1, "observations");
  ScratchFile prepared(2, "prepared observations");
  ScratchFile probabilities(3, "probabilities");

  LineReader input(in, "standard input", "");
  const std::string starting_values_name = ReadStartingValuesFileName(input);
  // Every file the run replaces is checked against the deck and the others before
  // anything is written; the data file is checked once its name is read.
  OutputTargets outputs(STDIN_FILENO);
  if (!options.model_file.empty()) outputs.AddInput("the model file", options.model_file);
  if (!options.model_data_file.empty()) outputs.AddInput("the model file's data file", options.model_data_file);
  outputs.Add("channel 4", "the starting values", starting_values_name);
  outputs.Add("--probabilities", "the probabilities", options.probabilities_file);
  outputs.Add("--html", "the page", options.html_file);
  StartingValuesFile starting_values(starting_values_name, &side_files);
  InputWarnings input_warnings(writes_files ? stderr : nullptr);
  const RunSettings settings = ReadModelGroup(input, &input_warnings);
  WriteModelGroupEcho(report, settings);

  TextChannel results_table("channel 8", &side_files);
  TextChannel side_file("channel 9", &side_files);
  // A completed run's files appear together at its very end, the starting values last.
  const auto complete = [&] {
    side_file.Close();
    results_table.Close();
    report.Flush();
    RunTimer::WriteReport(report, timer.Elapsed(RunTimer::ClockReading()));
    report.Flush();
    side_files.CommitKept();
    starting_values.Commit();
    side_files.MarkCompleted();
  };
  if (settings.init >= 0 && settings.init <= 1) {
    ValidateRunSettings(settings);
    const VariantNames names = BuildVariantNames(settings.nopt, settings.numvt);
    outputs.Add("channel 8", "the results table", names.results_table_file);
    outputs.Add("channel 9", "the utility index", names.utility_index_file);
    outputs.Add("channel 9", "the elasticities", names.elasticity_file);
    outputs.Add("results file", "the results file", names.json_results_file);
    if (settings.nopt == 7) outputs.Add("conditionals file", "the conditionals", names.conditionals_file);
    // A run that does not complete removes these at its end (or on a signal): an
    // earlier run's results of its NUMVT, which would pass for its own. Up to then
    // they stay; a completed run replaces them.
    if (writes_files) {
      side_files.SetStaleResults({names.results_table_file, names.utility_index_file, names.elasticity_file,
                                  names.json_results_file, names.conditionals_file});
    }
    try {
      FreeFormReader control_input(input);
      control_input.ForDefinitionRecords(&input_warnings);
      const RunChannels channels{report,        control_input, starting_values, raw,         prepared,
                                 probabilities, results_table, side_file,       &side_files, &outputs};
      ModelFunction model_function(settings, options, channels, ranks);
      TextMinimizerReport minimizer_report(report);
      ProgressDisplay progress(minimizer_report, writes_files && isatty(STDERR_FILENO) ? stderr : nullptr);
      Minimizer minimizer(MinimizerSettingsFrom(settings), progress);
      const int passes = 2 - settings.init;
      std::vector<PassOutcome> outcomes;
      std::vector<SearchPoint> search_path;
      long search_points_omitted = 0;
      SearchPathRecorder recorder(model_function, search_path, search_points_omitted);
      for (int pass = settings.init + 1; pass < settings.init + 1 + passes; ++pass) {
        const PassSummary summary = minimizer.RunPass(recorder, pass);
        outcomes.push_back({pass, EndingName(summary.termination), summary.entries, summary.steps, summary.f_best,
                            PassEndingWarning(pass, summary, MinimizerSettingsFrom(settings))});
      }
      // The final entry at the best point of the full-model pass.
      std::array<double, kMinimizerCapacity> x{};
      std::array<double, kMinimizerCapacity> gradient{};
      int n = minimizer.n();
      std::copy(minimizer.x().begin(), minimizer.x().end(), x.begin());
      std::copy(minimizer.gradient().begin(), minimizer.gradient().end(), gradient.begin());
      double f = minimizer.f_best();
      progress.Clear();
      for (const PassOutcome& outcome : outcomes) {
        if (!outcome.warning.empty()) input_warnings.Warn(ErrorPlace{}, outcome.warning);
      }
      std::optional<RefinementOutcome> refinement;
      if (options.refine) {
        const NewtonSummary summary =
            model_function.RefineOptimum(std::span<double>(x).first(static_cast<std::size_t>(n)), f);
        WriteNewtonRefinement(report, summary);
        refinement = RefinementOutcome{NewtonEndingText(summary.ending), summary.steps, summary.evaluations,
                                       summary.hessians, summary.gradient_before, summary.gradient_after,
                                       summary.f_before, summary.f_after};
      }
      model_function.PrepareRobustHessian(std::span<const double>(x).first(static_cast<std::size_t>(n)));
      model_function.Evaluate(n, gradient, f, x, kFinalEntry, 2);
      // The other processes computed their share of the evaluations up to here; what
      // follows is rank 0's alone.
      if (!writes_files) return 0;
      side_file.Close();

      RunResults& results = model_function.results();
      results.program_version = CHOICEFIT_VERSION;
      results.variant_number = settings.nopt;
      results.variant_name = WithoutTrailingBlanks(names.long_name);
      results.settings = settings;
      results.passes = outcomes;
      results.refinement = refinement;
      results.search_path = std::move(search_path);
      results.search_points_omitted = search_points_omitted;
      results.wall_seconds = timer.Elapsed(RunTimer::ClockReading());
      results.threads = model_function.threads();
      // A model file's run reads a temporary table made from the model file's data:
      // the results name the data the analyst gave.
      results.data_file = options.model_data_file.empty() ? model_function.data_file() : options.model_data_file;
      WriteJsonResults(results, names.json_results_file, &side_files);
      if (!options.html_file.empty()) WriteHtmlReport(results, options.html_file, &side_files);
      complete();
    } catch (...) {
      // The open temporaries go with their owners, the finished ones and the stale
      // results here.
      side_files.DiscardKept();
      if (writes_files) side_files.RemoveStaleResults();
      throw;
    }
    return 0;
  }
  // INIT outside 0..1: refused with its range, as 2 or more would run no pass.
  ValidateRunSettings(settings);
  return 0;
}

}  // namespace choicefit
