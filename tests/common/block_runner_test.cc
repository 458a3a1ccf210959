// The block runner: every block runs once, on the worker that owns its range; the
// pool is reused from pass to pass; a failure comes back as the one of the lowest
// failing block, as a pass in one thread would have met it first.
#include "common/block_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace choicefit {
namespace {

TEST(BlockRunner, EveryBlockRunsOnceOnTheWorkerOwningItsRange) {
  for (const int threads : {1, 2, 3, 8}) {
    BlockRunner runner(threads);
    for (const int blocks : {0, 1, 2, 5, 17}) {
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(blocks));
      std::vector<int> worker_of(static_cast<std::size_t>(blocks), -1);
      runner.Run(blocks, [&](int worker, int block) {
        ++runs[static_cast<std::size_t>(block)];
        worker_of[static_cast<std::size_t>(block)] = worker;
      });
      for (int b = 0; b < blocks; ++b) {
        EXPECT_EQ(runs[static_cast<std::size_t>(b)], 1) << threads << " threads, block " << b;
        // Worker w owns the blocks [w B / T, (w + 1) B / T).
        int owner = -1;
        for (int w = 0; w < threads; ++w) {
          if (b >= w * blocks / threads && b < (w + 1) * blocks / threads) owner = w;
        }
        EXPECT_EQ(worker_of[static_cast<std::size_t>(b)], owner) << threads << " threads, block " << b;
      }
    }
  }
}

TEST(BlockRunner, TheLowestFailingBlockDecides) {
  BlockRunner runner(3);
  for (int round = 0; round < 3; ++round) {
    try {
      runner.Run(9, [](int, int block) {
        if (block == 7 || block == 4 || block == 5) throw std::runtime_error("block " + std::to_string(block));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "block 4");
    }
    // The pool serves the next pass as before.
    std::atomic<int> total = 0;
    runner.Run(9, [&](int, int block) { total += block; });
    EXPECT_EQ(total, 36);
  }
}

// In order: every block is computed once into a slot no other block in flight uses,
// and merged in block order while its slot still holds it; the running sum of the
// merges is then the same for every thread count. Blocks that take very different
// times (the calling thread merging while the others compute ahead) keep the order.
TEST(BlockRunner, BlocksMergeInBlockOrderFromTheirOwnSlots) {
  for (const int threads : {1, 2, 3, 8}) {
    BlockRunner runner(threads);
    EXPECT_GE(runner.slots(), threads);
    for (const int blocks : {0, 1, 2, 5, 17, 64}) {
      std::vector<std::atomic<int>> slot_block(static_cast<std::size_t>(runner.slots()));
      for (std::atomic<int>& b : slot_block) b = -1;
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(blocks));
      std::vector<int> merged;
      runner.RunInOrder(
          blocks,
          [&](int slot, int block) {
            ASSERT_GE(slot, 0);
            ASSERT_LT(slot, runner.slots());
            ++runs[static_cast<std::size_t>(block)];
            slot_block[static_cast<std::size_t>(slot)] = block;
            if (block % 7 == 3) std::this_thread::sleep_for(std::chrono::microseconds(300));
          },
          [&](int block, int slot) {
            EXPECT_EQ(slot_block[static_cast<std::size_t>(slot)], block) << threads << " threads";
            merged.push_back(block);
            if (block % 5 == 1) std::this_thread::sleep_for(std::chrono::microseconds(300));
            return true;
          });
      ASSERT_EQ(merged.size(), static_cast<std::size_t>(blocks));
      for (int b = 0; b < blocks; ++b) {
        EXPECT_EQ(merged[static_cast<std::size_t>(b)], b);
        EXPECT_EQ(runs[static_cast<std::size_t>(b)], 1);
      }
    }
  }
}

// A merge that declines ends the pass; a compute or a merge that throws ends it when
// the merges reach its block, the blocks before it merged, the lowest failure
// rethrown; the runner serves the next pass as before.
TEST(BlockRunner, InOrderADeclineOrAFailureEndsThePassAtItsBlock) {
  for (const int threads : {1, 2, 3}) {
    BlockRunner runner(threads);
    std::atomic<int> computed = 0;
    int last_merged = -1;
    runner.RunInOrder(
        40, [&](int, int) { ++computed; },
        [&](int block, int) {
          last_merged = block;
          return block < 4;
        });
    EXPECT_EQ(last_merged, 4) << threads << " threads";
    // No more than the slots are computed ahead of the merges.
    EXPECT_LE(computed, 5 + runner.slots()) << threads << " threads";

    for (const bool merge_throws : {false, true}) {
      last_merged = -1;
      try {
        runner.RunInOrder(
            40,
            [&](int, int block) {
              if (!merge_throws && (block == 7 || block == 8)) {
                throw std::runtime_error("block " + std::to_string(block));
              }
            },
            [&](int block, int) {
              if (merge_throws && block == 7) throw std::runtime_error("merge 7");
              last_merged = block;
              return true;
            });
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), merge_throws ? "merge 7" : "block 7");
      }
      EXPECT_EQ(last_merged, 6) << threads << " threads";
    }
    std::atomic<int> total = 0;
    runner.Run(9, [&](int, int block) { total += block; });
    EXPECT_EQ(total, 36);
  }
}

TEST(BlockRunner, BlocksOfAPass) {
  EXPECT_EQ(BlockCount(0), 0);
  EXPECT_EQ(BlockCount(1), 1);
  EXPECT_EQ(BlockCount(kObservationsPerBlock), 1);
  EXPECT_EQ(BlockCount(kObservationsPerBlock + 1), 2);
  EXPECT_GE(AvailableProcessors(), 1);
}

}  // namespace
}  // namespace choicefit
