#include "common/block_runner.h"

#include <sched.h>

#include <algorithm>

namespace choicefit {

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
      wave_slot_(static_cast<std::size_t>(threads_)) {
  workers_.reserve(static_cast<std::size_t>(threads_ - 1));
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
  const long first = static_cast<long>(blocks_) * worker / threads_;
  const long last = static_cast<long>(blocks_) * (worker + 1) / threads_;
  for (long b = first; b < last; ++b) {
    try {
      (*task_)(worker, first_block_ + static_cast<int>(b));
    } catch (...) {
      failure_[static_cast<std::size_t>(worker)] = std::current_exception();
      return;  // the later blocks of this worker cannot matter: this one fails first
    }
  }
}

void BlockRunner::WorkerLoop(int worker) {
  long seen = 0;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    RunRange(worker);
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    done_.notify_one();
  }
}

void BlockRunner::RunBlocks(int first, int last, const Task& task) {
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
    done_.wait(lock, [&] { return running_ == 0; });
    task_ = nullptr;
  }
  // Workers own ranges in block order: the first failing worker holds the lowest block.
  for (std::size_t w = 0; w < failure_.size(); ++w) {
    if (failure_[w]) std::rethrow_exception(failure_[w]);
  }
}

void BlockRunner::RunShared(int blocks, const Task& task, std::span<double> results, std::size_t doubles) {
  if (exchange_ == nullptr) {
    Run(blocks, task);
    return;
  }
  const BlockRange own = exchange_->OwnBlocks(blocks);
  std::exception_ptr failure;
  try {
    RunBlocks(own.first, own.last, task);
  } catch (...) {
    failure = std::current_exception();
  }
  exchange_->Exchange(results, doubles, blocks, failure);
}

void BlockRunner::RunInWaves(int blocks, const Task& compute, const Merge& merge) {
  // One pointer in the wave's task, so that it fits the function object without an allocation.
  struct Wave {
    const Task* compute;
    std::vector<int>* slot;
    int first;
  } wave{&compute, &wave_slot_, 0};
  const Task task = [&wave](int worker, int block) {
    (*wave.slot)[static_cast<std::size_t>(block)] = worker;
    (*wave.compute)(worker, wave.first + block);
  };
  for (int first = 0; first < blocks; first += threads_) {
    const int count = std::min(threads_, blocks - first);
    wave.first = first;
    Run(count, task);
    for (int b = 0; b < count; ++b) {
      if (!merge(first + b, wave_slot_[static_cast<std::size_t>(b)])) return;
    }
  }
}

}  // namespace choicefit
