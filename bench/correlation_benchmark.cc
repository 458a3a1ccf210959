// Time of the correlation passes with their reports (NCOR > 0) on a synthetic deck
// read the way the program's first entry reads it: the pass on the variables as read
// (first entry) and the pass on the Box-Cox transformed ones (final entry), each on
// 1, 2, ... threads. Prints the median of R runs of each and its ratio to one thread.
//
// usage: correlation_benchmark [--observations N] [--runs R] [--threads "T1 T2 ..."]
// Defaults: N = 1000000, R = 5, threads "1 2".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "analysis/choice_correlations.h"
#include "common/block_runner.h"
#include "common/free_form_reader.h"
#include "common/line_reader.h"
#include "common/run_settings.h"
#include "common/scratch_file.h"
#include "common/text_channel.h"
#include "driver/control_input.h"
#include "model/correlation_diagnostics.h"
#include "model/model_reading.h"
#include "model/run_settings_check.h"
#include "synthetic_deck.h"

namespace {

using choicefit::BlockRunner;

// Takes the vector by value, so the sort leaves the caller's order alone. An even count gives the
// mean of the two middle values: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and yields 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Times each call of pass separately by wall clock and returns the median, so one run slowed by
// other work hardly moves the result. There is no untimed warm-up: the first call counts like the
// rest.
template <class F>
double MedianSeconds(int runs, F&& pass) {
  std::vector<double> seconds;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    // The clock is read before push_back starts, so growth of the vector stays out of the measured
    // time.
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return Median(seconds);
}

}  // namespace

int main(int argc, char** argv) {
  long observations = 1000000;
  int runs = 5;
  std::vector<int> thread_counts{1, 2};
  // Every option takes a value, hence the step of two.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--observations") {
      observations = std::atol(argv[i + 1]);
    } else if (arg == "--runs") {
      runs = std::atoi(argv[i + 1]);
    } else if (arg == "--threads") {
      // A given list replaces the default 1 and 2 instead of adding to it; reading stops at the
      // first word that is not an integer.
      thread_counts.clear();
      std::istringstream in(argv[i + 1]);
      for (int t; in >> t;) thread_counts.push_back(t);
    } else {
      std::cerr << "usage: correlation_benchmark [--observations N] [--runs R] [--threads \"T1 T2 ...\"]\n";
      return 2;
    }
  }

  namespace fs = std::filesystem;
  // The process id keeps benchmarks running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("choicefit-correlation-bench-" + std::to_string(::getpid()));
  choicefit::bench::DeckOptions options;
  options.n = observations;
  // The second timed pass works on the transformed variables, so the deck is written with Box-Cox
  // on.
  options.box_cox = true;
  options.unavailable = 0.1;
  options.csv = false;
  options.data_file_name = (dir / "synth.dat").string();
  choicefit::bench::WriteSyntheticDeck(options, dir);

  choicefit::ScratchFile raw(1);
  choicefit::ScratchFile prepared(2);
  choicefit::ModelData model;
  choicefit::RunSettings settings;
  std::FILE* sink = std::fopen("/dev/null", "w");
  choicefit::TextChannel report(sink, "standard output");
  {
    std::ifstream control(dir / "synth.in");
    choicefit::LineReader lines(control, "standard input", "");
    // The calls on lines follow the order of the control input: this line comes before the MODEL
    // group, and the free-form reader goes on from where that group ended.
    choicefit::ReadStartingValuesFileName(lines);
    settings = choicefit::ReadModelGroup(lines);
    choicefit::ValidateRunSettings(settings);
    choicefit::FreeFormReader reader(lines);
    // The starting point is needed only to complete the reading; neither timed pass takes it, so
    // it ends with this block.
    std::vector<double> x(choicefit::kMaxParameters, 0.0);
    choicefit::ReadModelAndData(settings, reader, nullptr, report, raw, prepared, model, x);
  }
  // The control stream is closed by now and the passes are given the scratch channel raw, so the
  // deck can go before timing starts.
  fs::remove_all(dir);
  // Set after the deck is read, so it overrides whatever NCOR the deck gave and turns the reports
  // on for both passes.
  settings.ncor = 1;
  const auto& structure = model.structure;
  const auto& stats = model.statistics;
  std::cout << "correlation passes with reports, " << stats.nobs << " observations, " << structure.ndv
            << " alternatives, " << structure.niv << " columns; median of " << runs << " runs\n";
  std::cout << "threads  original (s)  ratio  transformed (s)  ratio\n";

  double original_one = 0, transformed_one = 0;
  for (const int threads : thread_counts) {
    // Built outside the timed calls and shared by both passes, so setting it up is not part of
    // either median.
    BlockRunner runner(threads);
    // The original pass is handed rho first and the transformed pass takes it afterwards, so the
    // two measurements must stay in this order.
    choicefit::AltColumnTable<double> rho{}, rho_bc{};
    const double original = MedianSeconds(runs, [&] {
#ifdef CHOICEFIT_CORRELATION_BENCH_NO_RUNNER
      // This form of the call has no runner argument, so the thread count does not reach the pass
      // and every row times the same work.
      choicefit::RunOriginalCorrelationPass(structure, stats, settings, raw, report, rho);
#else
      choicefit::RunOriginalCorrelationPass(structure, stats, settings, raw, report, rho, nullptr, &runner);
#endif
    });
    const double transformed = MedianSeconds(runs, [&] {
#ifdef CHOICEFIT_CORRELATION_BENCH_NO_RUNNER
      choicefit::ComputeTransformedChoiceCorrelations(structure, stats, settings, stats.column_mean, rho, raw, report,
                                                      rho_bc);
#else
      choicefit::ComputeTransformedChoiceCorrelations(structure, stats, settings, stats.column_mean, rho, raw, report,
                                                      rho_bc, nullptr, &runner);
#endif
    });
    // Zero means no base yet, so the first count in the list becomes the base, whatever it is:
    // with "2 4" the ratios are against two threads. The ratio is base time over current time, so
    // 2.0 s falling to 1.25 s prints 1.60.
    if (original_one == 0) {
      original_one = original;
      transformed_one = transformed;
    }
    std::printf("%7d  %12.4f  %5.2f  %15.4f  %5.2f\n", threads, original, original_one / original, transformed,
                transformed_one / transformed);
  }
  report.Flush();  // the sink closes with the process
  return 0;
}
