/*
 * Runs numbered blocks of work on a fixed set of threads, with the calling thread taking part as
 * worker 0. Each run is published under the mutex by raising a generation counter, and the caller
 * does not return until every worker has reported back. Blocks are either split into contiguous
 * ranges, one per worker, or taken one by one through a ring of slots and merged in block order.
 * Exceptions are stored and rethrown on the caller's thread, the one of the lowest failing block
 * winning. With an exchange set, a shared run computes only this process's blocks.
 */
#include "common/block_runner.h"

#include <sched.h>

#include <algorithm>

namespace choicefit {

// Counts the processors this thread may be scheduled on, which can be fewer than the machine has.
// hardware_concurrency may return 0 when it does not know, hence the final fallback to 1.
int AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

BlockRunner::BlockRunner(int threads)
    : threads_(threads < 1 ? 1 : threads),
      failure_(static_cast<std::size_t>(threads_)),
      failed_block_(static_cast<std::size_t>(threads_)),
      slot_computed_(static_cast<std::size_t>(slots())),
      slot_failure_(static_cast<std::size_t>(slots())) {
  wave_width_ = threads_;
  workers_.reserve(static_cast<std::size_t>(threads_ - 1));
  // Starts at 1 because the caller acts as worker 0; with one thread none is started.
  for (int w = 1; w < threads_; ++w) workers_.emplace_back([this, w] { WorkerLoop(w); });
}

BlockRunner::~BlockRunner() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  // The jthreads join here.
}

void BlockRunner::RunRange(int worker) {
  // Ten blocks on four threads give the ranges 0-1, 2-4, 5-6 and 7-9. The product is formed in
  // long, since blocks times threads could exceed int.
  const long first = static_cast<long>(blocks_) * worker / threads_;
  const long last = static_cast<long>(blocks_) * (worker + 1) / threads_;
  for (long b = first; b < last; ++b) {
    try {
      (*task_)(worker, first_block_ + static_cast<int>(b));
    } catch (...) {
      failure_[static_cast<std::size_t>(worker)] = std::current_exception();
      failed_block_[static_cast<std::size_t>(worker)] = first_block_ + static_cast<int>(b);
      return;  // the later blocks of this worker cannot matter: this one fails first
    }
  }
}

void BlockRunner::WorkerLoop(int worker) {
  long seen = 0;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      // Comparing generations makes a worker take each run once and ignore spurious wakeups. A run
      // published before the worker got here is still noticed.
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    if (in_order_ != nullptr) {
      ComputeInOrder();
    } else {
      RunRange(worker);
    }
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    done_.notify_one();
  }
}

void BlockRunner::RunBlocks(int first, int last, const Task& task) {
  const Failure failure = RunCatching(first, last, task);
  if (failure.failure) std::rethrow_exception(failure.failure);
}

BlockRunner::Failure BlockRunner::RunCatching(int first, int last, const Task& task) {
  // No worker is active between runs, so these entries can be cleared without the lock. During a
  // run each worker writes only its own entry.
  for (std::exception_ptr& failure : failure_) failure = nullptr;
  {
    std::lock_guard lock(mutex_);
    first_block_ = first;
    blocks_ = std::max(last - first, 0);
    task_ = &task;
    running_ = threads_ - 1;
    ++generation_;
  }
  start_.notify_all();
  RunRange(0);
  {
    std::unique_lock lock(mutex_);
    // task_ points to the caller's object, so returning before the workers are done would leave
    // them with a dangling pointer.
    done_.wait(lock, [&] { return running_ == 0; });
    task_ = nullptr;
  }
  // Workers own ranges in block order: the first failing worker holds the lowest block.
  for (std::size_t w = 0; w < failure_.size(); ++w) {
    if (failure_[w]) return {failure_[w], failed_block_[w]};
  }
  return {};
}

void BlockRunner::ShareBlocksWith(BlockExchange* exchange) {
  exchange_ = exchange;
  // Agreeing on the width is itself an exchange, so all processes must make this call at the same
  // point of their run.
  wave_width_ = exchange != nullptr ? exchange->AgreeWaveWidth(threads_) : threads_;
}

void BlockRunner::RunShared(int blocks, const Task& task, std::span<double> results, std::size_t doubles) {
  if (exchange_ == nullptr) {
    Run(blocks, task);
    return;
  }
  // The i-th of this process's blocks, for the workers' contiguous ranges of i.
  struct Dealt {
    const Task* task;
    const BlockExchange* exchange;
  } const dealt{&task, exchange_};
  const Task own_task = [&dealt](int worker, int i) { (*dealt.task)(worker, dealt.exchange->OwnBlock(i)); };
  // A failure is handed to the exchange rather than thrown here; otherwise this process would miss
  // an exchange the others are waiting in. For 8 blocks, rank 1 of 3 has OwnCount 3 and computes
  // blocks 1, 4 and 7.
  const Failure failure = RunCatching(0, exchange_->OwnCount(blocks), own_task);
  exchange_->Exchange(results, doubles, blocks, failure.failure,
                      failure.failure ? exchange_->OwnBlock(failure.block) : 0);
}

void BlockRunner::ComputeInOrder() {
  const int slots = this->slots();
  std::unique_lock lock(mutex_);
  while (true) {
    // A block may be taken only while it is less than slots ahead of the merge. With 4 slots and 3
    // blocks merged, block 6 may start but block 7 must wait, because it would overwrite slot 3,
    // which block 3 still occupies.
    room_.wait(lock, [&] {
      return stop_taking_ || next_to_take_ >= in_order_blocks_ || next_to_take_ < merged_ + slots;
    });
    if (stop_taking_ || next_to_take_ >= in_order_blocks_) return;
    const int block = next_to_take_++;
    const auto slot = static_cast<std::size_t>(block % slots);
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*in_order_)(static_cast<int>(slot), block);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    slot_failure_[slot] = failure;
    slot_computed_[slot] = 1;
    computed_.notify_one();
  }
}

void BlockRunner::RunInOrder(int blocks, const Task& compute, const Merge& merge) {
  // With one thread, compute and merge alternate on slot 0, and an exception passes straight to
  // the caller.
  if (threads_ == 1) {
    for (int b = 0; b < blocks; ++b) {
      compute(0, b);
      if (!merge(b, 0)) return;
    }
    return;
  }
  const int slots = this->slots();
  {
    std::lock_guard lock(mutex_);
    in_order_ = &compute;
    in_order_blocks_ = std::max(blocks, 0);
    next_to_take_ = 0;
    merged_ = 0;
    stop_taking_ = false;
    std::fill(slot_computed_.begin(), slot_computed_.end(), 0);
    for (std::exception_ptr& failure : slot_failure_) failure = nullptr;
    running_ = threads_ - 1;
    ++generation_;
  }
  start_.notify_all();

  // This thread merges the next block as soon as it is computed, and otherwise
  // computes one itself while there is room.
  std::exception_ptr failure;
  std::unique_lock lock(mutex_);
  while (merged_ < in_order_blocks_) {
    const int block = merged_;
    const auto slot = static_cast<std::size_t>(block % slots);
    if (slot_computed_[slot] != 0) {
      // A failure counts only when its block's turn to merge comes. Earlier blocks are merged
      // first, and if merge ends the run before that, the failure is dropped.
      if (slot_failure_[slot]) {
        failure = slot_failure_[slot];
        break;
      }
      // Merging happens only on the calling thread and without the lock, so workers can go on
      // taking and finishing blocks meanwhile.
      lock.unlock();
      bool go_on = false;
      try {
        go_on = merge(block, static_cast<int>(slot));
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      // The flag is cleared under the same lock that advances merged_; a later block mapped to
      // this slot would otherwise look computed before it has run.
      slot_computed_[slot] = 0;
      ++merged_;
      room_.notify_all();
      if (failure || !go_on) break;
      continue;
    }
    if (next_to_take_ < in_order_blocks_ && next_to_take_ < merged_ + slots) {
      const int taken = next_to_take_++;
      const auto taken_slot = static_cast<std::size_t>(taken % slots);
      lock.unlock();
      std::exception_ptr taken_failure;
      try {
        compute(static_cast<int>(taken_slot), taken);
      } catch (...) {
        taken_failure = std::current_exception();
      }
      lock.lock();
      slot_failure_[taken_slot] = taken_failure;
      slot_computed_[taken_slot] = 1;
      continue;
    }
    // Needs no predicate: the loop tests everything again after each wakeup, and the lock is held
    // from those tests into the wait, so a completion cannot slip in between.
    computed_.wait(lock);
  }
  // The workers finish the blocks they hold and take no more.
  stop_taking_ = true;
  room_.notify_all();
  // Also reached after an early stop, since workers may still be using the compute function and
  // the slots. Resetting in_order_ afterwards lets the next run use ranges again.
  done_.wait(lock, [&] { return running_ == 0; });
  in_order_ = nullptr;
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace choicefit
