// What one shared evaluation of choicefit-mpi costs in communication, measured on
// the ranks it is started with: the agreement (an MPI_Allgather of one int per rank),
// the block sums (an MPI_Allgatherv of blocks x (10 + n) doubles, each rank its
// contiguous range), and for comparison an MPI_Allreduce of n + 2 doubles (what an
// exchange of one sum per rank would cost, if the sums did not have to be added in
// block order). Rank 0 prints the median over the repetitions in microseconds.
//
// usage: mpirun -np K mpi_exchange_latency [OBSERVATIONS [PARAMETERS [REPETITIONS]]]
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

double MedianMicroseconds(int repetitions, const std::function<void()>& exchange) {
  std::vector<double> seconds;
  for (int warm = 0; warm < 10; ++warm) exchange();
  for (int r = 0; r < repetitions; ++r) {
    MPI_Barrier(MPI_COMM_WORLD);
    const double start = MPI_Wtime();
    exchange();
    seconds.push_back(MPI_Wtime() - start);
  }
  // The slowest rank decides when the exchange is over.
  std::vector<double> slowest(seconds.size());
  MPI_Allreduce(seconds.data(), slowest.data(), static_cast<int>(seconds.size()), MPI_DOUBLE, MPI_MAX,
                MPI_COMM_WORLD);
  std::sort(slowest.begin(), slowest.end());
  return 1e6 * slowest[slowest.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0;
  int ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  const long observations = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int parameters = argc > 2 ? std::atoi(argv[2]) : 9;
  const int repetitions = argc > 3 ? std::atoi(argv[3]) : 2000;
  const long blocks = (observations + 4095) / 4096;
  const int doubles = 10 + parameters;

  std::vector<int> standings(static_cast<std::size_t>(ranks));
  int mine = 0;
  const double agree = MedianMicroseconds(repetitions, [&] {
    MPI_Allgather(&mine, 1, MPI_INT, standings.data(), 1, MPI_INT, MPI_COMM_WORLD);
  });

  std::vector<double> sums(static_cast<std::size_t>(blocks * doubles), 1.0);
  std::vector<int> counts(static_cast<std::size_t>(ranks));
  std::vector<int> displacements(static_cast<std::size_t>(ranks));
  for (int r = 0; r < ranks; ++r) {
    const long first = blocks * r / ranks;
    const long last = blocks * (r + 1) / ranks;
    counts[static_cast<std::size_t>(r)] = static_cast<int>((last - first) * doubles);
    displacements[static_cast<std::size_t>(r)] = static_cast<int>(first * doubles);
  }
  const double gather = MedianMicroseconds(repetitions, [&] {
    MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_DATATYPE_NULL, sums.data(), counts.data(), displacements.data(), MPI_DOUBLE,
                   MPI_COMM_WORLD);
  });

  std::vector<double> in(static_cast<std::size_t>(parameters + 2), 1.0);
  std::vector<double> out(in.size());
  const double reduce = MedianMicroseconds(repetitions, [&] {
    MPI_Allreduce(in.data(), out.data(), static_cast<int>(in.size()), MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  });

  if (rank == 0) {
    std::printf("ranks %d, observations %ld, blocks %ld, parameters %d, %d repetitions (median, slowest rank)\n",
                ranks, observations, blocks, parameters, repetitions);
    std::printf("  agreement   MPI_Allgather 1 int per rank          %10.2f us\n", agree);
    std::printf("  block sums  MPI_Allgatherv %ld doubles (%.1f KB)   %10.2f us\n", blocks * doubles,
                blocks * doubles * 8 / 1024.0, gather);
    std::printf("  one sum     MPI_Allreduce %d doubles              %10.2f us\n", parameters + 2, reduce);
  }
  MPI_Finalize();
  return 0;
}
