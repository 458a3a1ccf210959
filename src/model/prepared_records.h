#pragma once
// The prepared pass: one PreparedScratchRecord on channel 2 per estimation
// observation, built from its RawScratchRecord on channel 1.
#include "common/scratch_file.h"
#include "model/column_statistics.h"
#include "model/model_structure.h"

namespace choicefit {

// In: the structure, the scale factors, and channel 1 holding at least `nobs` raw
// records (the estimation sample first). Rewinds both channels and writes nobs
// records of PreparedRecordShape: the nvar variable values, each variable that enters
// a column holding its scaled value (value x ScaleFactor of the last column it enters,
// in the order alternatives, then columns; readers recover the raw value by dividing
// by that factor), the choice values of the model alternatives, and
// X(k, j) = value x ScaleFactor(j), replaced by
// its Box-Cox value (BoxCoxTransform, value only) when column j belongs to a fixed
// lambda group; X(k, j) = 0 where the column does not enter alternative k. Columns of
// estimated lambda groups stay untransformed.
void WritePreparedRecords(const ModelStructure& structure, const ColumnStatistics& statistics, ScratchFile& raw,
                          ScratchFile& prepared);

}  // namespace choicefit
