#pragma once
// The prepared pass: one PreparedScratchRecord on channel 2 per estimation
// observation, built from its RawScratchRecord on channel 1.
#include "common/scratch_file.h"
#include "model/column_statistics.h"
#include "model/model_structure.h"

namespace choicefit {

// In: the structure, the scale factors, the weight variable nwt (0: unit weights), and
// channel 1 holding at least `nobs` raw records (the estimation sample first). Rewinds
// both channels and writes nobs records of PreparedRecordShape(structure,
// scale_factor, nwt): the weight, the choice values of the model alternatives, the
// column values X(k, j) = value x ScaleFactor(j) of the columns that enter each
// alternative, replaced by their Box-Cox value (BoxCoxTransform, value only) when
// column j belongs to a fixed lambda group (columns of estimated lambda groups stay
// untransformed), and the raw values the final entry of a scaled run needs beside X.
// The weight and the choice values are also kept on their own (KeepLeadingPart) for
// the constants-only pass.
void WritePreparedRecords(const ModelStructure& structure, const ColumnStatistics& statistics, int nwt,
                          ScratchFile& raw, ScratchFile& prepared);

}  // namespace choicefit
