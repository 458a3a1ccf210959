// The data pass alone on 1, 2, ... threads: the deck's MODEL group and model
// definition are read once, then the data file is read R times per thread count
// through RunDataPass (channel 1 written, statistics summed, report to /dev/null).
// Prints the median wall and processor time per thread count and its ratio to the
// first count, and the processor time of the calling thread, which takes the records
// in file order while the others read: on a machine shared with other work, where the
// threads do not get a core each, the larger of it and the others' share is what the
// wall time would be on idle cores. Checks that every count gives the statistics of the first, bit
// for bit.
//
// usage: data_pass_benchmark DECK [--threads "1 2"] [--runs R]
// The deck's data file is found from the deck's folder, as a run there would.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/block_runner.h"
#include "common/free_form_reader.h"
#include "common/io_error.h"
#include "common/line_reader.h"
#include "common/run_settings.h"
#include "common/scratch_file.h"
#include "common/text_channel.h"
#include "driver/control_input.h"
#include "model/data_file_reader.h"
#include "model/data_group.h"
#include "model/data_pass.h"
#include "model/extra_parameters.h"
#include "model/model_definition_reader.h"
#include "model/run_settings_check.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double ClockSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: data_pass_benchmark DECK [--threads \"1 2\"] [--runs R]\n");
    return 2;
  }
  const std::filesystem::path deck = std::filesystem::absolute(argv[1]);
  std::vector<int> thread_counts{1, 2};
  int runs = 5;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--threads") {
      thread_counts.clear();
      std::istringstream in(argv[i + 1]);
      for (int t; in >> t;) thread_counts.push_back(std::max(1, t));
    } else {
      std::fprintf(stderr, "data_pass_benchmark: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  try {
    std::filesystem::current_path(deck.parent_path());
    std::ifstream control(deck);
    choicefit::LineReader lines(control, "standard input", "");
    choicefit::ReadStartingValuesFileName(lines);
    const choicefit::RunSettings settings = choicefit::ReadModelGroup(lines);
    choicefit::ValidateRunSettings(settings);
    choicefit::FreeFormReader reader(lines);
    choicefit::ModelStructure structure;
    choicefit::ExtraParameterTables extra;
    choicefit::ParameterLayout layout;
    choicefit::ReadModelDefinition(settings, reader, structure, extra, layout);
    const choicefit::DataDeclaration declaration = choicefit::ReadDataGroup(reader, settings);

    std::FILE* sink = std::fopen("/dev/null", "w");
    choicefit::TextChannel report(sink, "standard output");
    choicefit::ScratchFile raw(1);
    choicefit::ColumnStatistics first{};
    std::printf("data pass of %s, median of %d runs\n", deck.filename().c_str(), runs);
    std::printf("threads  wall (s)  ratio  processor (s)  calling thread (s)  others per thread (s)  parts taken\n");
    double first_wall = 0;
    for (const int threads : thread_counts) {
      choicefit::BlockRunner runner(threads);
      std::vector<double> wall, processor, calling;
      int parts_taken = 0;
      choicefit::ColumnStatistics statistics{};
      for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const double start_processor = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double start_calling = ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
        choicefit::ModelStructure s = structure;
        choicefit::DataFileReader data(s.data_file);
        data.ReadHead(s, declaration);
        choicefit::RunDataPass(settings, s, data, raw, report, statistics, nullptr, &runner,
                               choicefit::kDataPartBytes, &parts_taken);
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        processor.push_back(ClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - start_processor);
        calling.push_back(ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - start_calling);
      }
      if (threads == thread_counts.front()) {
        first = statistics;
        first_wall = Median(wall);
      } else if (std::memcmp(&first.column_mean, &statistics.column_mean, sizeof first.column_mean) != 0 ||
                 std::memcmp(&first.std_error, &statistics.std_error, sizeof first.std_error) != 0 ||
                 first.nobs != statistics.nobs) {
        std::fprintf(stderr, "data_pass_benchmark: %d threads give other statistics\n", threads);
        return 1;
      }
      const double others = threads > 1 ? (Median(processor) - Median(calling)) / (threads - 1) : 0.0;
      std::printf("%7d  %8.3f  %5.2f  %13.3f  %18.3f  %21.3f  %11d\n", threads, Median(wall),
                  Median(wall) / first_wall, Median(processor), Median(calling), others, parts_taken);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "data_pass_benchmark: %s\n", error.what());
    return 1;
  }
  return 0;
}
