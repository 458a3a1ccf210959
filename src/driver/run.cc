#include "driver/run.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <unistd.h>

#include "common/free_form_reader.h"
#include "common/io_error.h"
#include "common/line_reader.h"
#include "common/run_settings.h"
#include "common/scratch_file.h"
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
#include "model/run_settings_check.h"
#include "model/variant_names.h"

namespace choicefit {
namespace {

// The results file, the probabilities file and the page are written whole at the
// end of a completed run; before it, and after a failure, an earlier run's are removed.
void RemoveResultFiles(const VariantNames& names, const RunOptions& options) {
  std::error_code error;
  std::filesystem::remove(names.json_results_file, error);
  if (!options.probabilities_file.empty()) std::filesystem::remove(options.probabilities_file, error);
  if (!options.html_file.empty()) std::filesystem::remove(options.html_file, error);
}

const char* EndingName(Termination termination) {
  switch (termination) {
    case Termination::kNoImprovement: return "no improvement";
    case Termination::kUnallowedLimit: return "unallowed limit";
    case Termination::kStepLimit: return "step limit";
    case Termination::kTolerance: return "tolerance";
  }
  return "";
}

// After a failure every side file of this NUMVT is emptied: none may keep part
// of this run's results, or an earlier run's, and pass for a result of this
// run. Files that do not exist are not created; failures here are ignored, the
// run's own error is the one reported.
void EmptySideFiles(const VariantNames& names, const RunOptions& options, TextChannel& results_table,
                    TextChannel& side_file) {
  for (TextChannel* channel : {&results_table, &side_file}) {
    try {
      channel->Close();
    } catch (const IoError&) {
    }
  }
  for (const std::string* name : {&names.results_table_file, &names.utility_index_file, &names.elasticity_file}) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(*name, error)) continue;
    if (std::FILE* file = std::fopen(name->c_str(), "w")) std::fclose(file);
  }
  RemoveResultFiles(names, options);
}

// The minimizer knows only its three settings, not the whole MODEL group.
MinimizerSettings MinimizerSettingsFrom(const RunSettings& settings) {
  return MinimizerSettings{settings.nstep, settings.epsi, settings.wght};
}

}  // namespace

int Run(std::istream& in, std::FILE* report_stream, const RunOptions& options, BlockExchange* ranks) {
  // Of several processes, only rank 0 writes files; the others compute with it.
  const bool writes_files = ranks == nullptr || ranks->rank() == 0;
  RunTimer timer;
  timer.Start();
  TextChannel report(report_stream, "standard output");

  // Scratch channels are unlinked as soon as they exist: nothing is left behind,
  // however the run ends.
  ScratchFile raw(1, "observations");
  ScratchFile prepared(2, "prepared observations");
  ScratchFile probabilities(3, "probabilities");

  LineReader input(in, "standard input", "");
  StartingValuesFile starting_values(ReadStartingValuesFileName(input));
  const RunSettings settings = ReadModelGroup(input);
  WriteModelGroupEcho(report, settings);

  TextChannel results_table("channel 8");
  TextChannel side_file("channel 9");
  if (settings.init >= 0 && settings.init <= 1) {
    ValidateRunSettings(settings);
    const VariantNames names = BuildVariantNames(settings.nopt, settings.numvt);
    if (writes_files) RemoveResultFiles(names, options);
    try {
      FreeFormReader control_input(input);
      const RunChannels channels{report,   control_input, starting_values, raw,
                                 prepared, probabilities, results_table,   side_file};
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
        outcomes.push_back({pass, EndingName(summary.termination), summary.entries, summary.steps, summary.f_best});
      }
      // The final entry at the best point of the full-model pass.
      std::array<double, kMinimizerCapacity> x{};
      std::array<double, kMinimizerCapacity> gradient{};
      int n = minimizer.n();
      std::copy(minimizer.x().begin(), minimizer.x().end(), x.begin());
      std::copy(minimizer.gradient().begin(), minimizer.gradient().end(), gradient.begin());
      double f = minimizer.f_best();
      progress.Clear();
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
      results.data_file = model_function.data_file();
      WriteJsonResults(results, names.json_results_file);
      if (!options.html_file.empty()) WriteHtmlReport(results, options.html_file);
    } catch (...) {
      if (writes_files) EmptySideFiles(names, options, results_table, side_file);
      throw;
    }
  } else if (settings.init < 0) {
    ValidateRunSettings(settings);  // names INIT and its range
  }
  // INIT of 2 or more runs no pass.

  side_file.Close();
  report.Flush();
  RunTimer::WriteReport(report, timer.Elapsed(RunTimer::ClockReading()));
  report.Flush();
  // Only a completed run replaces the starting-values file.
  starting_values.Commit();
  return 0;
}

}  // namespace choicefit
