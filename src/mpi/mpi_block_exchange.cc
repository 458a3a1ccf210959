#include "mpi/mpi_block_exchange.h"

#include <algorithm>
#include <climits>
#include <chrono>
#include <new>
#include <thread>

#include "common/io_error.h"

namespace choicefit {

std::string FailureMessage(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const IoError& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown failure";
  }
}

MpiBlockExchange::MpiBlockExchange(MPI_Comm communicator) : communicator_(communicator) {
  MPI_Comm_rank(communicator_, &rank_);
  MPI_Comm_size(communicator_, &ranks_);
  standings_.resize(2 * static_cast<std::size_t>(ranks_));
  counts_.resize(static_cast<std::size_t>(ranks_));
  displacements_.resize(static_cast<std::size_t>(ranks_));
}

namespace {

// Waits for `request` without holding a processor: a rank waits here for the others
// at every agreement, and at the end of a run for as long as rank 0 writes its
// outputs; a blocking collective would poll at full speed all that time, taking the
// core a working rank on the same machine could use. The first two milliseconds are
// polled at full speed (the ranks of an evaluation or of a wave of the data pass
// arrive within that, and a sleep would delay them all), then the rank sleeps
// between polls, longer the longer it waits, up to a millisecond.
void WaitYielding(MPI_Request& request) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kPolledAtFullSpeed = std::chrono::microseconds(2000);
  constexpr auto kLongestSleep = std::chrono::microseconds(1000);
  const Clock::time_point start = Clock::now();
  auto sleep = std::chrono::microseconds(50);
  int done = 0;
  MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  while (done == 0) {
    if (Clock::now() - start > kPolledAtFullSpeed) {
      std::this_thread::sleep_for(sleep);
      sleep = std::min(2 * sleep, kLongestSleep);
    }
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  }
}

}  // namespace

std::optional<std::string> MpiBlockExchange::Agree(Standing standing, std::exception_ptr failure, int failed_block) {
  const int mine[2] = {standing, failed_block};
  MPI_Request request;
  MPI_Iallgather(mine, 2, MPI_INT, standings_.data(), 2, MPI_INT, communicator_, &request);
  WaitYielding(request);
  const auto standing_of = [this](int r) { return standings_[2 * static_cast<std::size_t>(r)]; };
  const auto block_of = [this](int r) { return standings_[2 * static_cast<std::size_t>(r) + 1]; };
  // A failure outside a pass happened before the pass the others ran; among the
  // failures in blocks, the earliest block's is the one a single process meets first.
  int chosen = -1;
  for (int r = 0; r < ranks_ && chosen < 0; ++r) {
    if (standing_of(r) == kFailedOutsidePass) chosen = r;
  }
  if (chosen < 0) {
    for (int r = 0; r < ranks_; ++r) {
      if (standing_of(r) == kFailedInBlocks && (chosen < 0 || block_of(r) < block_of(chosen))) chosen = r;
    }
  }
  if (chosen < 0) {
    for (int r = 0; r < ranks_; ++r) {
      // Ranks that run the same program on the same input meet at the same points.
      if (standing_of(r) != standing) {
        return "the processes of the run reached different points (rank " + std::to_string(r) +
               " is not where rank " + std::to_string(rank_) + " is)";
      }
    }
    return std::nullopt;
  }
  std::string message = rank_ == chosen ? FailureMessage(failure) : std::string();
  int length = static_cast<int>(std::min<std::size_t>(message.size(), INT_MAX));
  MPI_Bcast(&length, 1, MPI_INT, chosen, communicator_);
  message.resize(static_cast<std::size_t>(length));
  MPI_Bcast(message.data(), length, MPI_CHAR, chosen, communicator_);
  return message;
}

void MpiBlockExchange::Exchange(std::span<double> results, std::size_t doubles, int blocks,
                                std::exception_ptr failure, int failed_block) {
  if (const std::optional<std::string> agreed = Agree(failure ? kFailedInBlocks : kInPass, failure, failed_block)) {
    throw SharedFailure(*agreed);
  }
  if (static_cast<std::size_t>(blocks) * doubles > static_cast<std::size_t>(INT_MAX)) {
    throw SharedFailure("the block sums of a pass exceed what one exchange can send");
  }
  // Rank r's blocks (r, r + ranks, ...) travel packed one after another, rank after rank.
  int at = 0;
  for (int r = 0; r < ranks_; ++r) {
    counts_[static_cast<std::size_t>(r)] = static_cast<int>(static_cast<std::size_t>(CountDealt(blocks, r)) * doubles);
    displacements_[static_cast<std::size_t>(r)] = at;
    at += counts_[static_cast<std::size_t>(r)];
  }
  const int own = OwnCount(blocks);
  packed_.resize(static_cast<std::size_t>(own) * doubles);
  for (int i = 0; i < own; ++i) {
    std::copy_n(results.data() + static_cast<std::size_t>(OwnBlock(i)) * doubles, doubles,
                packed_.data() + static_cast<std::size_t>(i) * doubles);
  }
  gathered_.resize(static_cast<std::size_t>(blocks) * doubles);
  MPI_Allgatherv(packed_.data(), counts_[static_cast<std::size_t>(rank_)], MPI_DOUBLE, gathered_.data(),
                 counts_.data(), displacements_.data(), MPI_DOUBLE, communicator_);
  for (int r = 0; r < ranks_; ++r) {
    const double* from = gathered_.data() + displacements_[static_cast<std::size_t>(r)];
    for (int b = r; b < blocks; b += ranks_, from += doubles) {
      std::copy_n(from, doubles, results.data() + static_cast<std::size_t>(b) * doubles);
    }
  }
}

unsigned long long MpiBlockExchange::TotalLength() const {
  unsigned long long total = 0;
  for (const unsigned long long each : lengths_) total += each;
  return total;
}

void MpiBlockExchange::LayOutLengths(std::vector<std::size_t>& counts, std::vector<double>& all) {
  counts.resize(static_cast<std::size_t>(ranks_));
  int at = 0;
  for (int r = 0; r < ranks_; ++r) {
    const auto index = static_cast<std::size_t>(r);
    counts[index] = static_cast<std::size_t>(lengths_[index]);
    counts_[index] = static_cast<int>(lengths_[index]);
    displacements_[index] = at;
    at += counts_[index];
  }
  if (all.size() < static_cast<std::size_t>(at)) all.resize(static_cast<std::size_t>(at));
}

void MpiBlockExchange::ShareAll(std::span<const double> mine, std::vector<double>& all,
                                std::vector<std::size_t>& counts, std::exception_ptr failure, int failed_block) {
  if (const std::optional<std::string> agreed = Agree(failure ? kFailedInBlocks : kInPass, failure, failed_block)) {
    throw SharedFailure(*agreed);
  }
  lengths_.resize(static_cast<std::size_t>(ranks_));
  unsigned long long length = mine.size();
  MPI_Allgather(&length, 1, MPI_UNSIGNED_LONG_LONG, lengths_.data(), 1, MPI_UNSIGNED_LONG_LONG, communicator_);
  // Every rank sees the same lengths, so all of them stop here together.
  if (TotalLength() > static_cast<unsigned long long>(INT_MAX)) {
    throw SharedFailure("the records the processes exchange at once exceed what one exchange can send");
  }
  LayOutLengths(counts, all);
  MPI_Allgatherv(mine.data(), static_cast<int>(mine.size()), MPI_DOUBLE, all.data(), counts_.data(),
                 displacements_.data(), MPI_DOUBLE, communicator_);
}

void MpiBlockExchange::GatherToFirst(std::span<const double> mine, std::vector<double>& all,
                                     std::vector<std::size_t>& counts, std::exception_ptr failure, int failed_block) {
  if (const std::optional<std::string> agreed = Agree(failure ? kFailedInBlocks : kInPass, failure, failed_block)) {
    throw SharedFailure(*agreed);
  }
  lengths_.resize(static_cast<std::size_t>(ranks_));
  unsigned long long length = mine.size();
  MPI_Gather(&length, 1, MPI_UNSIGNED_LONG_LONG, lengths_.data(), 1, MPI_UNSIGNED_LONG_LONG, 0, communicator_);
  // Rank 0 alone knows the total; a gather too large for one exchange fails every rank.
  int too_large = 0;
  if (rank_ == 0) too_large = TotalLength() > static_cast<unsigned long long>(INT_MAX) ? 1 : 0;
  MPI_Bcast(&too_large, 1, MPI_INT, 0, communicator_);
  if (too_large != 0) {
    throw SharedFailure("the records the processes send to rank 0 at once exceed what one exchange can send");
  }
  if (rank_ == 0) LayOutLengths(counts, all);
  MPI_Gatherv(mine.data(), static_cast<int>(mine.size()), MPI_DOUBLE, rank_ == 0 ? all.data() : nullptr,
              counts_.data(), displacements_.data(), MPI_DOUBLE, 0, communicator_);
}

std::optional<std::string> MpiBlockExchange::Conclude(std::exception_ptr failure) {
  return Agree(failure ? kFailedOutsidePass : kDone, failure);
}

}  // namespace choicefit
