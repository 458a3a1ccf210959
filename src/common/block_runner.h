#pragma once
// A pass over observations split into fixed blocks and run on a small pool of
// threads. The blocks do not depend on the number of threads; worker w of T takes
// the contiguous range of blocks [w * B / T, (w + 1) * B / T), so each reads its
// part of a file in order. The caller adds the blocks' results in block order,
// which makes every sum the same whatever the number of threads.
//
// Between passes the workers wait; nothing runs. The calling thread is worker 0.
// A task that throws stops nothing else; after the pass the exception of the
// lowest block is rethrown, as a pass in one thread would have met it first.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <span>
#include <vector>

#include "common/block_exchange.h"
#include "common/observation_blocks.h"

namespace choicefit {

// The number of processors this process may run on (at least 1).
int AvailableProcessors();

class BlockRunner {
 public:
  using Task = std::function<void(int worker, int block)>;

  explicit BlockRunner(int threads);  // threads >= 1; threads - 1 of them are started here
  ~BlockRunner();
  BlockRunner(const BlockRunner&) = delete;
  BlockRunner& operator=(const BlockRunner&) = delete;

  int threads() const { return threads_; }
  // Runs task(worker, block) for every block of [0, blocks) and returns when all are done.
  void Run(int blocks, const Task& task) { RunBlocks(0, blocks, task); }
  // As Run, but the failure of the lowest failing block is returned with that block
  // rather than thrown (none: a null failure), for passes that hand it to other processes.
  struct Failure {
    std::exception_ptr failure;
    int block = 0;
  };
  Failure RunCatching(int blocks, const Task& task) { return RunCatching(0, blocks, task); }

  // The processes that share the passes run through RunShared; null (the default):
  // this process alone. The exchange must outlive the runner's passes. With an
  // exchange, every process calls this at the same point of the run: the processes
  // agree on the width of a wave.
  void ShareBlocksWith(BlockExchange* exchange);
  BlockExchange* exchange() const { return exchange_; }
  // The exchange when other processes share the passes; null when this process is alone.
  BlockExchange* sharing_processes() const {
    return exchange_ != nullptr && exchange_->ranks() > 1 ? exchange_ : nullptr;
  }
  // The blocks (or parts) per process in a wave of a pass shared with the other
  // processes: the same in every process (alone: the threads).
  int wave_width() const { return wave_width_; }
  // A pass whose blocks give `doubles` values each, block b's at results[b * doubles]:
  // this process's blocks (all of them when it is alone; else those dealt to it, in
  // block order, each worker taking a contiguous run of them) run on the threads, task
  // writing its block's values; then the processes exchange their blocks' values, so
  // that on return every block's are in `results`. A failure is rethrown after the
  // exchange, as BlockExchange::Exchange says.
  void RunShared(int blocks, const Task& task, std::span<double> results, std::size_t doubles);

  // For passes whose block results are too large to keep one per block (second
  // moments, per-observation outputs): each block is computed into a slot
  // (compute(slot, block), slot in [0, slots())) by whichever thread takes it, and
  // merge(block, slot) is called on the calling thread for every block in block
  // order, as soon as the block is computed. Up to slots() blocks are computed ahead
  // of the merges, so the other threads go on computing while the calling thread
  // merges; it computes too when the next block to merge is not ready. merge returns
  // false to end the pass there. A compute that throws ends the pass when the merges
  // reach its block: the blocks before it are merged, and its exception is rethrown
  // (the lowest failing block's, as in one thread). A merge that throws ends the pass
  // the same way. The results kept at any time are slots() slots, whatever the number
  // of blocks; a slot is used by one block at a time.
  using Merge = std::function<bool(int block, int slot)>;
  void RunInOrder(int blocks, const Task& compute, const Merge& merge);
  int slots() const { return threads_ == 1 ? 1 : 2 * threads_; }

 private:
  // Runs task(worker, block) for every block of [first, last).
  void RunBlocks(int first, int last, const Task& task);
  Failure RunCatching(int first, int last, const Task& task);
  void WorkerLoop(int worker);
  void RunRange(int worker);

  int threads_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  long generation_ = 0;  // incremented by every Run
  int running_ = 0;      // workers still busy with the current generation
  bool stopping_ = false;
  int first_block_ = 0;
  int blocks_ = 0;  // from first_block_ on
  const Task* task_ = nullptr;
  BlockExchange* exchange_ = nullptr;
  int wave_width_ = 1;
  // The first failure of each worker, and its block.
  std::vector<std::exception_ptr> failure_;
  std::vector<int> failed_block_;
  // RunInOrder's pass in progress, under mutex_: the next block to take, the blocks
  // merged so far, and for each slot whether its block is computed and how it failed.
  void ComputeInOrder();
  const Task* in_order_ = nullptr;  // the pass's compute, while one runs
  int in_order_blocks_ = 0;
  int next_to_take_ = 0;
  int merged_ = 0;
  bool stop_taking_ = false;
  std::vector<char> slot_computed_;
  std::vector<std::exception_ptr> slot_failure_;
  std::condition_variable computed_;  // a block was computed
  std::condition_variable room_;      // a slot was freed, or the pass ends
  std::vector<std::jthread> workers_;
};

}  // namespace choicefit
