#pragma once
// The records a scratch file holds. In one process, and in a process that needs every
// record, all of them. In a process of a run shared by several (the ranks of an MPI
// run), which computes only the blocks dealt to it (block b to process b mod `every`),
// the records of those blocks alone, one block after another: each process then
// writes and keeps its share of the sample, not the whole of it.
#include <cstddef>

#include "common/observation_blocks.h"

namespace choicefit {

struct RecordShare {
  int every = 1;  // the processes
  int from = 0;   // this process: the first of its blocks

  bool whole() const { return every == 1; }
  bool Keeps(long observation) const { return (observation / kObservationsPerBlock) % every == from; }
  // The place in the file of the record of observation `observation` (0-based), one
  // the file keeps.
  std::size_t Place(std::size_t observation) const {
    const std::size_t block = observation / kObservationsPerBlock;
    return block / static_cast<std::size_t>(every) * kObservationsPerBlock + observation % kObservationsPerBlock;
  }
};

}  // namespace choicefit
