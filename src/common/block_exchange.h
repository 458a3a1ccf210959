#pragma once
// The processes that share the blocks of a pass (the ranks of an MPI run). The blocks
// are dealt to the processes in turn, block b to rank b mod ranks, so that a process
// knows its blocks before it knows how many there are (it keeps only their records
// as the data are read); each process computes its own, then every process receives
// every block's results, so that each adds them in block order as one process would
// and all hold the same bits. A run in one process has none: its runner has no exchange.
//
// All processes run the same program on the same input, so they reach the same
// exchanges in the same order; an exchange is also where they learn of a failure in
// any of them, and then all end with the same one.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <span>
#include <vector>

namespace choicefit {

class BlockExchange {
 public:
  virtual ~BlockExchange() = default;

  virtual int rank() const = 0;   // this process, 0 .. ranks() - 1; rank 0 writes the outputs
  virtual int ranks() const = 0;  // at least 1

  // The blocks of [0, blocks) that this process computes: OwnCount of them, the i-th
  // being OwnBlock(i) = rank + i * ranks.
  int OwnCount(int blocks) const { return CountDealt(blocks, rank()); }
  int OwnBlock(int i) const { return rank() + i * ranks(); }
  // How many of [0, blocks) are dealt to process r.
  int CountDealt(int blocks, int r) const { return blocks > r ? (blocks - r - 1) / ranks() + 1 : 0; }

  // After a pass: `results` holds `doubles` values per block for `blocks` blocks, this
  // process's own blocks filled. On return every block's values are filled, the same in
  // every process. `failure` is the failure of this process's blocks (null when they
  // all ran), met first in block `failed_block`. When any process failed, every
  // process throws the same failure instead: that of the lowest rank that failed
  // outside a pass, else that of the earliest failed block (the lowest rank's of
  // equal ones), as one process would have met it first.
  virtual void Exchange(std::span<double> results, std::size_t doubles, int blocks, std::exception_ptr failure,
                        int failed_block) = 0;

  // The number of blocks a wave of a shared pass gives each process, the same in
  // every process: the most threads any process has (`threads`: this process's). Its
  // threads compute its share of a wave, however many it has.
  int AgreeWaveWidth(int threads) {
    std::vector<double> all;
    std::vector<std::size_t> counts;
    const double mine = threads;
    ShareAll(std::span<const double>(&mine, 1), all, counts, nullptr, 0);
    int width = 1;
    for (std::size_t r = 0; r < counts.size(); ++r) width = std::max(width, static_cast<int>(all[r]));
    return width;
  }

  // Values of any length from every process to every process (the records of the
  // parts of the data file each process read): on return `all` holds the `mine` of
  // every process one after another in rank order, and `counts` (one per process)
  // how many values each gave. `failure`, `failed_block` and a failure of any process
  // as in Exchange.
  virtual void ShareAll(std::span<const double> mine, std::vector<double>& all, std::vector<std::size_t>& counts,
                        std::exception_ptr failure, int failed_block) = 0;

  // As ShareAll, but only rank 0 receives (the observations its outputs need of the
  // others' blocks); `all` and `counts` are left alone in the other processes.
  virtual void GatherToFirst(std::span<const double> mine, std::vector<double>& all, std::vector<std::size_t>& counts,
                             std::exception_ptr failure, int failed_block) = 0;
};

}  // namespace choicefit
