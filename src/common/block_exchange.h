#pragma once
// The processes that share the blocks of a pass (the ranks of an MPI run). Each
// process computes a contiguous range of the blocks, then every process receives every
// block's results, so that each adds them in block order as one process would and all
// hold the same bits. A run in one process has none: its runner has no exchange.
//
// All processes run the same program on the same input, so they reach the same
// exchanges in the same order; an exchange is also where they learn of a failure in
// any of them, and then all end with the same one.
#include <cstddef>
#include <exception>
#include <span>
#include <vector>

namespace choicefit {

struct BlockRange {
  int first = 0;  // the first block
  int last = 0;   // one past the last
};

class BlockExchange {
 public:
  virtual ~BlockExchange() = default;

  virtual int rank() const = 0;   // this process, 0 .. ranks() - 1; rank 0 writes the outputs
  virtual int ranks() const = 0;  // at least 1

  // The blocks of [0, blocks) this process computes, in the order of the ranks:
  // [blocks * rank / ranks, blocks * (rank + 1) / ranks).
  BlockRange OwnBlocks(int blocks) const {
    return {static_cast<int>(static_cast<long>(blocks) * rank() / ranks()),
            static_cast<int>(static_cast<long>(blocks) * (rank() + 1) / ranks())};
  }

  // After a pass: `results` holds `doubles` values per block for `blocks` blocks, this
  // process's own range filled. On return every block's values are filled, the same in
  // every process. `failure` is the failure of this process's blocks (null when they
  // all ran). When any process failed, every process throws the same failure instead:
  // that of the lowest rank that failed outside a pass, else that of the lowest rank
  // whose blocks failed (the earliest observation's).
  virtual void Exchange(std::span<double> results, std::size_t doubles, int blocks, std::exception_ptr failure) = 0;

  // Values of any length from every process to every process (the records of the
  // parts of the data file each process read): on return `all` holds the `mine` of
  // every process one after another in rank order, and `counts` (one per process)
  // how many values each gave. `failure` and a failure of any process as in Exchange.
  virtual void ShareAll(std::span<const double> mine, std::vector<double>& all, std::vector<std::size_t>& counts,
                        std::exception_ptr failure) = 0;
};

}  // namespace choicefit
