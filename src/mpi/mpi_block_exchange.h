#pragma once
// The ranks of an MPI communicator as the processes of a run (BlockExchange): block
// results gathered from every rank to every rank, and the agreement on a failure
// that ends them all with the same message.
//
// Every exchange and the end of a run begin with the same collective, in which each
// rank says how it stands (in a pass, done, failed); so a rank that fails anywhere
// joins the others at their next exchange, or at the end, instead of leaving them
// waiting, and all learn the one failure to report.
#include <mpi.h>

#include <cstddef>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/block_exchange.h"

namespace choicefit {

// The failure every rank of the run ends with; what() is the message of the one
// process run, without the program's name.
class SharedFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The message a failure prints after "choicefit: ", as the program's main prints it.
std::string FailureMessage(std::exception_ptr failure);

class MpiBlockExchange final : public BlockExchange {
 public:
  explicit MpiBlockExchange(MPI_Comm communicator);

  int rank() const override { return rank_; }
  int ranks() const override { return ranks_; }
  // Throws SharedFailure when any rank failed.
  void Exchange(std::span<double> results, std::size_t doubles, int blocks, std::exception_ptr failure,
                int failed_block) override;
  void ShareAll(std::span<const double> mine, std::vector<double>& all, std::vector<std::size_t>& counts,
                std::exception_ptr failure, int failed_block) override;
  void GatherToFirst(std::span<const double> mine, std::vector<double>& all, std::vector<std::size_t>& counts,
                     std::exception_ptr failure, int failed_block) override;

  // The end of a run in every rank: `failure` is this rank's (null when its run
  // completed). Returns the message of the failure all ranks end with, none when
  // every rank completed.
  std::optional<std::string> Conclude(std::exception_ptr failure);

 private:
  // How a rank stands at an exchange or at the end, in the order a failure is chosen.
  enum Standing : int { kInPass = 0, kDone = 1, kFailedOutsidePass = 2, kFailedInBlocks = 3 };
  // failed_block: with kFailedInBlocks, the block the failure came from.
  std::optional<std::string> Agree(Standing standing, std::exception_ptr failure, int failed_block = 0);
  // The received lengths (lengths_, one per rank): their sum; each rank's count and
  // place in `all` (counts_, displacements_ for MPI), `all` made long enough.
  unsigned long long TotalLength() const;
  void LayOutLengths(std::vector<std::size_t>& counts, std::vector<double>& all);

  MPI_Comm communicator_;
  int rank_ = 0;
  int ranks_ = 1;
  std::vector<int> standings_;      // two per rank: the standing, and the failed block
  std::vector<int> counts_;         // doubles per rank in an exchange
  std::vector<int> displacements_;  // where each rank's doubles start
  std::vector<double> packed_;      // Exchange: this rank's blocks, one after another
  std::vector<double> gathered_;    // Exchange: every rank's, rank after rank
  std::vector<unsigned long long> lengths_;  // ShareAll: doubles per rank
};

}  // namespace choicefit
