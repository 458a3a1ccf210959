#include "common/dealt_block_sums.h"

#include <algorithm>
#include <exception>
#include <span>
#include <stdexcept>
#include <vector>

namespace choicefit {

DealtBlockSums::DealtBlockSums(const BlockExchange& processes, int blocks, std::size_t packed, std::size_t budget)
    : blocks_(blocks), packed_(packed) {
  const int ranks = processes.ranks();
  // Every process holds its share of a group and the whole group received.
  const std::size_t per_block = std::max<std::size_t>(2 * packed * sizeof(double), 1);
  const int fitting = static_cast<int>(std::min<std::size_t>(budget / per_block, static_cast<std::size_t>(blocks)));
  // A group starts at a multiple of the processes, so that its blocks are dealt as the file's are.
  at_once_ = (std::max(fitting, 1) + ranks - 1) / ranks * ranks;
  own_most_ = at_once_ / ranks;
}

void DealtBlockSums::Run(BlockRunner& runner, BlockExchange& processes, const Compute& compute, const Pack& pack,
                         const Add& add) {
  const int ranks = processes.ranks();
  std::vector<double> mine(static_cast<std::size_t>(own_most_) * packed_);
  std::vector<double> all;
  std::vector<std::size_t> counts;
  std::vector<std::size_t> rank_start(static_cast<std::size_t>(ranks));
  for (int start = 0; start < blocks_; start += at_once_) {
    const int count = std::min(at_once_, blocks_ - start);
    const int own_count = processes.OwnCount(count);
    const BlockRunner::Task task = [&](int worker, int slot) { compute(worker, slot, start + processes.OwnBlock(slot)); };
    const BlockRunner::Failure computed = runner.RunCatching(own_count, task);
    // This process's blocks in block order, up to the first that failed.
    std::exception_ptr failure;
    int failed_block = 0;
    std::size_t given = 0;
    for (int slot = 0; slot < own_count; ++slot) {
      failed_block = start + processes.OwnBlock(slot);
      try {
        if (computed.failure && computed.block == slot) std::rethrow_exception(computed.failure);
        pack(slot, failed_block, mine.data() + given);
      } catch (...) {
        failure = std::current_exception();
        break;
      }
      given += packed_;
    }
    processes.ShareAll(std::span<const double>(mine).first(given), all, counts, failure, failed_block);
    // (`all` may be longer than this group's values: it keeps its room from one group to the next.)
    std::size_t total = 0;
    for (int r = 0; r < ranks; ++r) {
      rank_start[static_cast<std::size_t>(r)] = total / std::max<std::size_t>(packed_, 1);
      total += counts[static_cast<std::size_t>(r)];
    }
    if (total != static_cast<std::size_t>(count) * packed_) {
      throw std::logic_error("a shared pass: the processes gave block sums of different sizes");
    }
    // Block start + i is rank (i mod ranks)'s (i / ranks)-th of the group.
    for (int i = 0; i < count; ++i) {
      const std::size_t at = rank_start[static_cast<std::size_t>(i % ranks)] + static_cast<std::size_t>(i / ranks);
      add(start + i, all.data() + at * packed_);
    }
  }
}

}  // namespace choicefit
