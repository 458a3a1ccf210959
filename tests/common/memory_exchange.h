#pragma once
// Processes of a run played by threads of one test: an exchange over memory that
// each "rank" (a thread with its own runner and files) calls, as the ranks of an MPI
// run call theirs. Every exchange waits for all ranks, copies, and waits again, so
// that nobody writes the next exchange before all have read this one.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstddef>
#include <exception>
#include <functional>
#include <span>
#include <utility>
#include <thread>
#include <vector>

#include "common/block_exchange.h"
#include "common/block_runner.h"

namespace choicefit::testing {

// The ranks' common memory.
struct SharedTable {
  explicit SharedTable(int ranks)
      : barrier(ranks),
        given(static_cast<std::size_t>(ranks)),
        failed(static_cast<std::size_t>(ranks)),
        failed_block(static_cast<std::size_t>(ranks)) {}
  std::barrier<> barrier;
  std::vector<double> values;               // Exchange: every block's values
  std::vector<std::vector<double>> given;   // ShareAll: each rank's values
  std::vector<std::exception_ptr> failed;   // ShareAll: each rank's failure
  std::vector<int> failed_block;            // ShareAll: and its block
};

class MemoryExchange final : public BlockExchange {
 public:
  MemoryExchange(int rank, int ranks, SharedTable& table) : rank_(rank), ranks_(ranks), table_(table) {}
  int rank() const override { return rank_; }
  int ranks() const override { return ranks_; }
  void Exchange(std::span<double> results, std::size_t doubles, int blocks, std::exception_ptr failure,
                int) override {
    EXPECT_FALSE(failure);  // the blocks here read whole records
    for (int i = 0; i < OwnCount(blocks); ++i) {
      const auto at = static_cast<long>(static_cast<std::size_t>(OwnBlock(i)) * doubles);
      std::copy_n(results.begin() + at, static_cast<long>(doubles), table_.values.begin() + at);
    }
    ++exchanges;
    table_.barrier.arrive_and_wait();
    std::copy_n(table_.values.begin(), static_cast<long>(blocks * doubles), results.begin());
    table_.barrier.arrive_and_wait();
  }
  void ShareAll(std::span<const double> mine, std::vector<double>& all, std::vector<std::size_t>& counts,
                std::exception_ptr failure, int failed_block) override {
    if (!failures_expected) {
      EXPECT_FALSE(failure);
    }
    const auto me = static_cast<std::size_t>(rank_);
    table_.given[me].assign(mine.begin(), mine.end());
    table_.failed[me] = failure;
    table_.failed_block[me] = failed_block;
    ++exchanges;
    table_.barrier.arrive_and_wait();
    // As over MPI: when any rank failed, every rank throws the failure of the earliest
    // failed block (the lowest rank's of equal ones).
    std::exception_ptr first;
    int first_block = 0;
    for (std::size_t r = 0; r < table_.failed.size(); ++r) {
      if (table_.failed[r] && (!first || table_.failed_block[r] < first_block)) {
        first = table_.failed[r];
        first_block = table_.failed_block[r];
      }
    }
    if (first) {
      table_.barrier.arrive_and_wait();
      std::rethrow_exception(first);
    }
    all.clear();
    counts.clear();
    for (const std::vector<double>& values : table_.given) {
      all.insert(all.end(), values.begin(), values.end());
      counts.push_back(values.size());
    }
    table_.barrier.arrive_and_wait();
  }
  void GatherToFirst(std::span<const double> mine, std::vector<double>& all, std::vector<std::size_t>& counts,
                     std::exception_ptr failure, int failed_block) override {
    std::vector<double> every;
    std::vector<std::size_t> every_count;
    ShareAll(mine, every, every_count, failure, failed_block);
    if (rank_ != 0) return;
    all = std::move(every);
    counts = std::move(every_count);
  }
  int exchanges = 0;
  bool failures_expected = false;  // ShareAll: a rank may pass a failure

 private:
  int rank_;
  int ranks_;
  SharedTable& table_;
};

// Plays `ranks` processes of `threads` threads each, one thread per rank, each with its
// exchange over one table and its runner sharing its passes with the others, and
// returns when all are done: body(rank, runner) is each rank's run.
inline void RunOnRanks(int ranks, int threads, const std::function<void(int rank, BlockRunner& runner)>& body,
                       bool failures_expected = false) {
  SharedTable table(ranks);
  std::vector<std::jthread> processes;
  for (int rank = 0; rank < ranks; ++rank) {
    processes.emplace_back([&, rank] {
      MemoryExchange exchange(rank, ranks, table);
      exchange.failures_expected = failures_expected;
      BlockRunner runner(threads);
      runner.ShareBlocksWith(&exchange);
      body(rank, runner);
    });
  }
}

}  // namespace choicefit::testing
