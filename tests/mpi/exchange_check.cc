// The exchange of the ranks over MPI itself, run under mpirun with three ranks: the
// blocks dealt in turn come back to every rank in block order, the observations
// gathered reach rank 0 alone, the ranks agree on the widest wave, and a failure in
// the blocks of several ranks ends every rank with the earliest block's, whichever
// rank holds it. Prints what went wrong and exits non-zero in every rank that saw it.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "mpi/mpi_block_exchange.h"

namespace {

int CheckExchange(choicefit::MpiBlockExchange& ranks) {
  int wrong = 0;
  const auto expect = [&](bool ok, const std::string& what) {
    if (!ok) {
      std::fprintf(stderr, "rank %d: %s\n", ranks.rank(), what.c_str());
      ++wrong;
    }
  };
  const int rank = ranks.rank();

  // Every rank has a different number of threads; all take the largest.
  expect(ranks.AgreeWaveWidth(rank + 1) == ranks.ranks(), "the ranks did not agree on the widest wave");

  // 10 blocks of 2 values, each rank filling only the blocks dealt to it.
  constexpr int kBlocks = 10;
  std::vector<double> results(2 * kBlocks, -1.0);
  for (int i = 0; i < ranks.OwnCount(kBlocks); ++i) {
    const int b = ranks.OwnBlock(i);
    results[2 * b] = b;
    results[2 * b + 1] = 100.0 + b;
  }
  ranks.Exchange(results, 2, kBlocks, nullptr, 0);
  for (int b = 0; b < kBlocks; ++b) {
    expect(results[2 * b] == b && results[2 * b + 1] == 100.0 + b, "block " + std::to_string(b) + " came back wrong");
  }

  // Rank r gives r + 1 values r; rank 0 alone receives them, rank after rank.
  std::vector<double> mine(static_cast<std::size_t>(rank + 1), rank);
  std::vector<double> all = {-7.0};
  std::vector<std::size_t> counts;
  ranks.GatherToFirst(mine, all, counts, nullptr, 0);
  if (rank == 0) {
    std::vector<double> expected;
    for (int r = 0; r < ranks.ranks(); ++r) expected.insert(expected.end(), static_cast<std::size_t>(r + 1), r);
    expect(all.size() >= expected.size() && std::equal(expected.begin(), expected.end(), all.begin()),
           "rank 0 did not receive every rank's values in rank order");
    expect(counts.size() == static_cast<std::size_t>(ranks.ranks()) && counts.back() == counts.size(),
           "rank 0 did not receive every rank's count");
  } else {
    expect(all.size() == 1 && all[0] == -7.0 && counts.empty(), "a rank but 0 received the gathered values");
  }

  // Blocks 2 and 3 fail, in ranks 2 and 0 (of 3): every rank ends with block 2's
  // failure, not with that of the lowest failing rank.
  std::exception_ptr failure;
  int failed_block = 0;
  for (const int b : {2, 3}) {
    if (b % ranks.ranks() == rank) {
      failure = std::make_exception_ptr(std::runtime_error("block " + std::to_string(b) + " failed"));
      failed_block = b;
    }
  }
  std::string message;
  try {
    ranks.Exchange(results, 2, kBlocks, failure, failed_block);
  } catch (const choicefit::SharedFailure& e) {
    message = e.what();
  }
  expect(message == "block 2 failed", "the failure chosen was '" + message + "'");
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int wrong = 0;
  {
    choicefit::MpiBlockExchange ranks(MPI_COMM_WORLD);
    if (ranks.ranks() != 3) {
      if (ranks.rank() == 0) std::fprintf(stderr, "run with three ranks\n");
      wrong = 1;
    } else {
      wrong = CheckExchange(ranks);
    }
  }
  MPI_Finalize();
  return wrong == 0 ? 0 : 1;
}
