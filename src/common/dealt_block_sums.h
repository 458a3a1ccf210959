#pragma once
// The block sums of a pass shared by the processes of a run, block b computed by the
// process it is dealt to (b mod processes): the blocks go in groups, each group's
// sums summed by their processes on their threads, exchanged as plain values and added
// by every process in block order, as one process adds them. The group size keeps the
// sums held at once within a budget whatever the number of blocks. The first block
// that fails, in block order, ends every process with its failure.
#include <cstddef>
#include <functional>

#include "common/block_exchange.h"
#include "common/block_runner.h"

namespace choicefit {

class DealtBlockSums {
 public:
  // `packed`: the values of one block's sums; the groups hold at most about `budget`
  // bytes of them, at least one block per process.
  DealtBlockSums(const BlockExchange& processes, int blocks, std::size_t packed, std::size_t budget);

  // The slots a process needs: one per block of its share of a group.
  int slots() const { return own_most_; }

  // compute(worker, slot, block): sums the block into the slot, on a worker thread.
  // pack(slot, block, out): in block order on the calling thread, the slot's sums as
  // `packed` values, or the block's failure thrown (a read failure, records ended).
  // add(block, values): every block's values in block order, in every process.
  using Compute = std::function<void(int worker, int slot, int block)>;
  using Pack = std::function<void(int slot, int block, double* out)>;
  using Add = std::function<void(int block, const double* values)>;
  void Run(BlockRunner& runner, BlockExchange& processes, const Compute& compute, const Pack& pack, const Add& add);

 private:
  int blocks_;
  std::size_t packed_;
  int at_once_ = 0;   // blocks per group, a multiple of the processes
  int own_most_ = 0;  // of them, each process's
};

}  // namespace choicefit
