// Reading cost of the data file alone: the head and every observation through the
// program's own reader, the way a run with NREAD = -1 reads them, in whichever
// form the file is written. Prints the medians over the repeats of the wall time
// and of the process's processor time (steadier on a machine shared with other
// work), each also per value, so that the forms of one data set can be compared.
//
// usage: data_read_benchmark FILE NVAX NALT [--repeat R] [--data-group DECK]
// --data-group reads the DATA group of the control input DECK (the first line that
// starts one, to the end of the group), for a table in the choice-column or long
// form; values are then counted per observation record (NVAX + NALT).
#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fstream>

#include "common/free_form_reader.h"
#include "common/io_error.h"
#include "common/keyword_group.h"
#include "common/line_reader.h"
#include "model/data_file_reader.h"
#include "model/data_group.h"
#include "model/model_structure.h"

namespace {

int ParseCount(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) {
    std::fprintf(stderr, "data_read_benchmark: expected a count, found '%.*s'\n", static_cast<int>(text.size()),
                 text.data());
    std::exit(2);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 5;
  const char* deck = nullptr;
  bool usable = argc >= 4 && argc % 2 == 0;
  for (int i = 4; usable && i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--repeat") {
      repeats = std::max(1, ParseCount(argv[i + 1]));
    } else if (option == "--data-group") {
      deck = argv[i + 1];
    } else {
      usable = false;
    }
  }
  if (!usable) {
    std::fprintf(stderr, "usage: data_read_benchmark FILE NVAX NALT [--repeat R] [--data-group DECK]\n");
    return 2;
  }
  choicefit::ModelStructure structure;
  structure.nvax = ParseCount(argv[2]);
  structure.nalt = ParseCount(argv[3]);
  structure.nvar = structure.nvax;
  choicefit::DataDeclaration declaration;
  if (deck != nullptr) {
    try {
      std::ifstream in(deck);
      choicefit::LineReader lines(in, "control input", deck);
      while (lines.ReadLine() && !choicefit::StartsKeywordGroup(lines.line(), "DATA")) {
      }
      lines.UnreadLine();
      choicefit::FreeFormReader reader(lines);
      choicefit::RunSettings settings;
      settings.nalt = structure.nalt;
      declaration = choicefit::ReadDataGroup(reader, settings);
      if (!declaration.given) throw std::runtime_error(std::string(deck) + " holds no DATA group");
    } catch (const std::exception& error) {
      std::fprintf(stderr, "data_read_benchmark: %s\n", error.what());
      return 1;
    }
  }
  std::vector<double> record(static_cast<std::size_t>(structure.nvax + structure.nalt));
  std::vector<double> seconds;
  std::vector<double> cpu_seconds;
  long observations = 0;
  double checksum = 0;  // keeps the values in use
  try {
    for (int r = 0; r < repeats; ++r) {
      const auto start = std::chrono::steady_clock::now();
      const std::clock_t cpu_start = std::clock();
      choicefit::DataFileReader data(argv[1]);
      data.ReadHead(structure, declaration);
      observations = 0;
      while (!data.AtEnd()) {
        data.ReadObservation(structure, record, "", static_cast<int>(++observations));
        checksum += record.back();
      }
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      cpu_seconds.push_back(static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "data_read_benchmark: %s\n", error.what());
    return 1;
  }
  std::sort(seconds.begin(), seconds.end());
  std::sort(cpu_seconds.begin(), cpu_seconds.end());
  const double median = seconds[seconds.size() / 2];
  const double cpu_median = cpu_seconds[cpu_seconds.size() / 2];
  const double values = static_cast<double>(observations) * static_cast<double>(record.size());
  std::printf(
      "observations %ld\nvalues %.0f\nmedian_seconds %.6f\nns_per_value %.2f\nmedian_cpu_seconds %.6f\n"
      "cpu_ns_per_value %.2f\nchecksum %.6g\n",
      observations, values, median, median / values * 1e9, cpu_median, cpu_median / values * 1e9, checksum);
  return 0;
}
