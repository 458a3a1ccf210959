#pragma once
// The records a scratch file holds. In one process, and in a process that needs every
// record, all of them. In a process of a run shared by several (the ranks of an MPI
// run), which computes only the blocks dealt to it (block b to process b mod `every`),
// the records of those blocks alone, one block after another, and then those of the
// prediction sample in the process that lists it: each process then writes and keeps
// its share of the sample, not the whole of it.
#include <cstddef>

#include "common/observation_blocks.h"

namespace choicefit {

struct RecordShare {
  int every = 1;            // the processes
  int from = 0;             // this process: the first of its blocks
  bool predictions = true;  // whether the prediction sample follows the estimation sample's records

  bool whole() const { return every == 1; }
  // Whether the file keeps the record of estimation observation `observation` (0-based).
  bool Keeps(long observation) const { return (observation / kObservationsPerBlock) % every == from; }
  // How many of the first `observations` estimation observations the file keeps: where
  // the records after them begin.
  std::size_t KeptBefore(std::size_t observations) const {
    const std::size_t blocks = observations / kObservationsPerBlock;
    const auto every_blocks = static_cast<std::size_t>(every);
    const auto first = static_cast<std::size_t>(from);
    const std::size_t whole_blocks = blocks > first ? (blocks - first - 1) / every_blocks + 1 : 0;
    const std::size_t rest = Keeps(static_cast<long>(blocks * kObservationsPerBlock))
                                 ? observations % kObservationsPerBlock
                                 : 0;
    return whole_blocks * kObservationsPerBlock + rest;
  }
  // The place in the file of the record of observation `observation` (0-based), one
  // the file keeps.
  std::size_t Place(std::size_t observation) const {
    const std::size_t block = observation / kObservationsPerBlock;
    return block / static_cast<std::size_t>(every) * kObservationsPerBlock + observation % kObservationsPerBlock;
  }
};

}  // namespace choicefit
