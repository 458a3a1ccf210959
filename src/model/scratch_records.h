#pragma once
// Layouts of the scratch records as arrays of doubles. The byte encoding is the
// program's own; readers use these views, never raw offsets.
#include <cstddef>
#include <span>

#include "model/model_structure.h"

namespace choicefit {

// Channel 1: nvar variables (associated dummies included), then nalt choice values.
struct RawRecordShape {
  int nvar = 0;
  int nalt = 0;
  std::size_t length() const { return static_cast<std::size_t>(nvar + nalt); }
};

// Channel 2: nvar variables (scaled where they enter a column), ndv choice values of
// the model alternatives, then X(k, j) for j = 0..niv-1 with k varying fastest.
struct PreparedRecordShape {
  int nvar = 0;
  int ndv = 0;
  int niv = 0;
  std::size_t length() const { return static_cast<std::size_t>(nvar + ndv + ndv * niv); }
  std::size_t choice_offset() const { return static_cast<std::size_t>(nvar); }
  std::size_t column_offset() const { return static_cast<std::size_t>(nvar + ndv); }
  // X(k, j) within a record.
  std::size_t ColumnIndex(int k, int j) const { return column_offset() + static_cast<std::size_t>(j * ndv + k); }
};

// Channel 3: P(0..ndv-1), E(0..ndv-1), S, d(0..ndv-1).
struct ProbabilityRecordShape {
  int ndv = 0;
  std::size_t length() const { return static_cast<std::size_t>(3 * ndv + 1); }
};

}  // namespace choicefit
