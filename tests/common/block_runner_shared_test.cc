// A pass shared with other processes: each process runs only the blocks dealt to it
// (block b to rank b mod ranks), on its threads, and hands their values and its
// failure to the exchange. The processes are played here by one exchange per rank over one table.
#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/block_exchange.h"
#include "common/block_runner.h"

namespace choicefit {
namespace {

// Rank `rank` of `ranks`: the exchange keeps what it was handed.
class RecordingExchange final : public BlockExchange {
 public:
  RecordingExchange(int rank, int ranks) : rank_(rank), ranks_(ranks) {}
  int rank() const override { return rank_; }
  int ranks() const override { return ranks_; }
  void Exchange(std::span<double> results, std::size_t doubles, int blocks, std::exception_ptr failure,
                int failed_block) override {
    handed.assign(results.begin(), results.begin() + static_cast<long>(doubles) * blocks);
    this->failure = failure;
    this->failed_block = failed_block;
    ++exchanges;
  }
  // Only the agreement on the wave's width, which this rank makes alone.
  void ShareAll(std::span<const double> mine, std::vector<double>& all, std::vector<std::size_t>& counts,
                std::exception_ptr, int) override {
    all.assign(mine.begin(), mine.end());
    counts.assign(1, mine.size());
  }
  std::vector<double> handed;
  void GatherToFirst(std::span<const double>, std::vector<double>&, std::vector<std::size_t>&, std::exception_ptr,
                     int) override {
    ADD_FAILURE() << "a pass of blocks gathers nothing";
  }
  std::exception_ptr failure;
  int failed_block = -1;
  int exchanges = 0;

 private:
  int rank_;
  int ranks_;
};

TEST(BlockRunnerShared, EachRankRunsTheBlocksDealtToItInOrderAndEveryBlockRunsOnce) {
  for (const int ranks : {1, 2, 3, 7}) {
    for (const int blocks : {0, 1, 2, 5, 17}) {
      std::vector<int> runs(static_cast<std::size_t>(blocks));
      for (int rank = 0; rank < ranks; ++rank) {
        for (const int threads : {1, 3}) {
          RecordingExchange exchange(rank, ranks);
          BlockRunner runner(threads);
          runner.ShareBlocksWith(&exchange);
          std::vector<double> values(static_cast<std::size_t>(2 * blocks), -1.0);
          std::vector<std::atomic<int>> ran(static_cast<std::size_t>(blocks));
          std::vector<int> order;  // with one thread
          runner.RunShared(
              blocks,
              [&](int, int block) {
                ++ran[static_cast<std::size_t>(block)];
                if (threads == 1) order.push_back(block);
                values[static_cast<std::size_t>(2 * block)] = block;
                values[static_cast<std::size_t>(2 * block + 1)] = 10.0 * block;
              },
              values, 2);
          ASSERT_EQ(exchange.exchanges, 1);
          EXPECT_FALSE(exchange.failure);
          std::vector<int> own;
          for (int b = 0; b < blocks; ++b) {
            const bool dealt = b % ranks == rank;
            if (dealt) own.push_back(b);
            EXPECT_EQ(ran[static_cast<std::size_t>(b)], dealt ? 1 : 0) << ranks << " ranks, rank " << rank;
            EXPECT_EQ(exchange.handed[static_cast<std::size_t>(2 * b + 1)], dealt ? 10.0 * b : -1.0);
            if (dealt && threads == 1) ++runs[static_cast<std::size_t>(b)];
          }
          EXPECT_EQ(exchange.OwnCount(blocks), static_cast<int>(own.size()));
          if (threads == 1) {
            EXPECT_EQ(order, own);
          }
        }
      }
      for (int b = 0; b < blocks; ++b) EXPECT_EQ(runs[static_cast<std::size_t>(b)], 1);
    }
  }
}

TEST(BlockRunnerShared, AFailureInTheRangeGoesToTheExchangeNotPastIt) {
  // Rank 1 of 2 over 8 blocks owns 1, 3, 5 and 7; blocks 5 and 7 fail: the exchange gets
  // block 5's failure, and is still reached, so the other ranks are not left waiting.
  RecordingExchange exchange(1, 2);
  BlockRunner runner(2);
  runner.ShareBlocksWith(&exchange);
  std::vector<double> values(8, 0.0);
  EXPECT_NO_THROW(runner.RunShared(
      8,
      [&](int, int block) {
        if (block == 5 || block == 7) throw std::runtime_error("block " + std::to_string(block));
        values[static_cast<std::size_t>(block)] = 1;
      },
      values, 1));
  ASSERT_EQ(exchange.exchanges, 1);
  ASSERT_TRUE(exchange.failure);
  EXPECT_EQ(exchange.failed_block, 5);
  try {
    std::rethrow_exception(exchange.failure);
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "block 5");
  }
}

TEST(BlockRunnerShared, WithoutAnExchangeItIsAPlainPass) {
  BlockRunner runner(2);
  std::vector<double> values(5, 0.0);
  runner.RunShared(5, [&](int, int block) { values[static_cast<std::size_t>(block)] = block + 1; }, values, 1);
  EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_THROW(runner.RunShared(5, [](int, int) { throw std::runtime_error("x"); }, values, 1), std::runtime_error);
}

}  // namespace
}  // namespace choicefit
