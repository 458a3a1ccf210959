#include "driver/run.h"

#include <array>
#include <memory>

#include <unistd.h>

#include "common/free_form_reader.h"
#include "common/line_reader.h"
#include "common/scratch_file.h"
#include "common/starting_values_file.h"
#include "common/text_channel.h"
#include "driver/control_input.h"
#include "driver/model_function.h"
#include "driver/progress_display.h"
#include "driver/run_timer.h"
#include "minimizer/minimizer.h"
#include "minimizer/minimizer_report.h"
#include "model/run_settings_check.h"

namespace choicefit {

int Run(std::istream& in, std::FILE* report_stream) {
  RunTimer timer;
  timer.Start();
  TextChannel report(report_stream, "standard output");

  // Scratch channels are unlinked as soon as they exist: nothing is left behind,
  // however the run ends.
  ScratchFile raw(1);
  ScratchFile prepared(2);
  ScratchFile probabilities(3);

  LineReader input(in, "standard input", "");
  StartingValuesFile starting_values(ReadStartingValuesFileName(input));
  const RunSettings settings = ReadModelGroup(input);
  WriteModelGroupEcho(report, settings);

  TextChannel results_table("channel 8");
  TextChannel side_file("channel 9");
  if (settings.init >= 0 && settings.init <= 1) {
    ValidateRunSettings(settings);
    FreeFormReader control_input(input);
    const RunChannels channels{report, control_input, starting_values, raw, prepared, probabilities, results_table,
                               side_file};
    ModelFunction model_function(settings, channels);
    TextMinimizerReport minimizer_report(report);
    ProgressDisplay progress(minimizer_report, isatty(STDERR_FILENO) ? stderr : nullptr);
    Minimizer minimizer(MinimizerSettingsFrom(settings), progress);
    const int passes = 2 - settings.init;
    for (int pass = settings.init + 1; pass < settings.init + 1 + passes; ++pass) {
      minimizer.RunPass(model_function, pass);
    }
    // The final entry at the best point of the full-model pass.
    std::array<double, kMinimizerCapacity> x{};
    std::array<double, kMinimizerCapacity> gradient{};
    int n = minimizer.n();
    std::copy(minimizer.x().begin(), minimizer.x().end(), x.begin());
    std::copy(minimizer.gradient().begin(), minimizer.gradient().end(), gradient.begin());
    double f = minimizer.f_best();
    progress.Clear();
    model_function.Evaluate(n, gradient, f, x, kFinalEntry, 2);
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
