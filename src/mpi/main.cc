// Entry point of the run over MPI ranks: every rank runs the same program on the
// same control input, which rank 0 reads from standard input and sends to the
// others; the ranks share the blocks of the search's evaluations, and rank 0 writes
// the report and the side files. A failure in any rank ends every rank with one
// message, printed by rank 0, and a non-zero exit status.
#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "common/staged_file_set.h"
#include "driver/command_line.h"
#include "driver/interrupt_watcher.h"
#include "driver/run.h"
#include "mpi/mpi_block_exchange.h"

namespace {

// Rank 0's standard input, in every rank.
std::string SharedControlInput(int rank) {
  std::string text;
  if (rank == 0) {
    std::ios::sync_with_stdio(false);
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  unsigned long long length = text.size();
  MPI_Bcast(&length, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
  text.resize(static_cast<std::size_t>(length));
  for (std::size_t sent = 0; sent < text.size(); sent += INT_MAX) {
    const int part = static_cast<int>(std::min<std::size_t>(text.size() - sent, INT_MAX));
    MPI_Bcast(text.data() + sent, part, MPI_CHAR, 0, MPI_COMM_WORLD);
  }
  return text;
}

int RunRank(int argc, char** argv, choicefit::StagedFileSet& files, choicefit::InterruptWatcher& watcher) {
  const choicefit::CommandLine command = choicefit::ParseCommandLine(argc, argv);
  choicefit::MpiBlockExchange ranks(MPI_COMM_WORLD);
  if (command.action != choicefit::CommandLine::Action::kRun) {
    if (ranks.rank() == 0) return choicefit::RunCommandLineAction(command, stdout, stderr);
    return command.action == choicefit::CommandLine::Action::kUsageError ? 2 : 0;
  }
  if (!command.options.model_file.empty()) {
    // Every rank would need the derived table on a shared folder; until then, refuse.
    if (ranks.rank() == 0) {
      std::fprintf(stderr, "choicefit-mpi: model files are not read over MPI yet; write the control input with "
                           "'choicefit --print-deck %s' and run that\n", command.options.model_file.c_str());
    }
    return 2;
  }
  if (ranks.rank() != 0) watcher.Quiet();
  std::istringstream in(SharedControlInput(ranks.rank()));
  // The other ranks' reports go nowhere.
  std::FILE* report = ranks.rank() == 0 ? stdout : std::fopen("/dev/null", "w");
  if (report == nullptr) report = stdout;

  std::optional<std::string> failure;
  try {
    choicefit::Run(in, report, command.options, &ranks, &files);
    failure = ranks.Conclude(nullptr);
  } catch (const choicefit::SharedFailure& e) {
    failure = e.what();  // every rank has it already
  } catch (...) {
    failure = ranks.Conclude(std::current_exception());
  }
  watcher.Concluded();
  if (report != stdout) std::fclose(report);
  if (!failure) return 0;
  if (ranks.rank() == 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "choicefit: %s\n", failure->c_str());
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // SIGTERM and SIGINT (mpirun passes them on to every rank) end the run as a failure
  // ends it; the watcher is made before MPI starts its threads, which inherit the
  // blocked signals.
  choicefit::StagedFileSet files;
  choicefit::InterruptWatcher watcher(files);
  int provided = 0;
  // Only the main thread of a rank calls MPI; the worker threads compute blocks.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  const int status = RunRank(argc, argv, files, watcher);
  MPI_Finalize();
  return status;
}
