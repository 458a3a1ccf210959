#pragma once
// The fixed blocks of observations that passes sum separately and add in block order,
// so that every sum is the same whatever the threads or processes that share them.

namespace choicefit {

// Observations per block: a size that keeps a block's records within a few
// megabytes and gives each of a few threads many blocks at a million observations.
inline constexpr int kObservationsPerBlock = 4096;

inline int BlockCount(int observations) {
  return observations <= 0 ? 0 : (observations + kObservationsPerBlock - 1) / kObservationsPerBlock;
}

}  // namespace choicefit
