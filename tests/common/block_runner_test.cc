// The block runner: every block runs once, on the worker that owns its range; the
// pool is reused from pass to pass; a failure comes back as the one of the lowest
// failing block, as a pass in one thread would have met it first.
#include "common/block_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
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

// Waves: every block is computed once into a slot no other block of its wave uses,
// and merged in block order while its slot still holds it; the running sum of the
// merges is then the same for every thread count.
TEST(BlockRunner, WavesMergeInBlockOrderFromTheirOwnSlots) {
  for (const int threads : {1, 2, 3, 8}) {
    BlockRunner runner(threads);
    for (const int blocks : {0, 1, 2, 5, 17}) {
      std::vector<int> slot_block(static_cast<std::size_t>(threads), -1);
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(blocks));
      std::vector<int> merged;
      runner.RunInWaves(
          blocks,
          [&](int slot, int block) {
            ++runs[static_cast<std::size_t>(block)];
            slot_block[static_cast<std::size_t>(slot)] = block;
          },
          [&](int block, int slot) {
            EXPECT_EQ(slot_block[static_cast<std::size_t>(slot)], block) << threads << " threads";
            merged.push_back(block);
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

TEST(BlockRunner, AWaveMergeThatDeclinesEndsThePassAndAFailureEndsItAfterItsWave) {
  for (const int threads : {1, 2, 3}) {
    BlockRunner runner(threads);
    std::atomic<int> computed = 0;
    int last_merged = -1;
    runner.RunInWaves(
        12, [&](int, int) { ++computed; },
        [&](int block, int) {
          last_merged = block;
          return block < 4;
        });
    EXPECT_EQ(last_merged, 4) << threads << " threads";
    // Nothing beyond the wave of block 4 is computed.
    EXPECT_EQ(computed, (4 / threads + 1) * threads) << threads << " threads";

    last_merged = -1;
    try {
      runner.RunInWaves(
          12,
          [](int, int block) {
            if (block == 7 || block == 8) throw std::runtime_error("block " + std::to_string(block));
          },
          [&](int block, int) {
            last_merged = block;
            return true;
          });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "block 7");
    }
    // The waves before the failing one are merged, none of its own.
    EXPECT_EQ(last_merged, 7 / threads * threads - 1) << threads << " threads";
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
