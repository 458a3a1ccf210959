#pragma once
// The pass over the observations of the data file: the estimation sample (the first
// NREAD - NPRED observations) and then the prediction sample (the last NPRED).
// NREAD = -1 reads every observation the file holds.
#include <ios>

#include "common/block_runner.h"
#include "common/run_settings.h"
#include "common/scratch_file.h"
#include "common/text_channel.h"
#include "model/column_statistics.h"
#include "model/data_file_reader.h"
#include "model/model_structure.h"
#include "model/panel_grouping.h"

namespace choicefit {

// Sets each associated dummy of the extended record, in order: 1 when its source
// variable is positive, else 0.
void BuildAssociatedDummies(const ModelStructure& structure, std::span<double> record);

// In: the settings (NREAD, NPRED, NPRINT), the structure with the names of the data
// file head, the data file positioned after its head. Reads every observation,
// builds its associated dummies, writes its RawScratchRecord to channel 1 (rewound
// first; estimation sample, then prediction sample), lists the first NPRINT of each
// sample on the report, and closes the data file. Out: the finished statistics,
// except the scale factors (ColumnStatisticsAccumulator). Returns the number of
// observations read: NREAD, or with NREAD = -1 what the file holds.
// With NREAD = -1 the samples are known only at the end of the file: the records go
// to channel 1 first, and the statistics and listings then come from there. Throws
// IoError when such a file holds no observation or fewer than NPRED.
//
// With a runner of more than one thread, and a file whose observations each start
// on a line of their own (DataFileReader::ReadsInParts), the file is cut into parts
// of about `part_bytes` at line starts and the threads read the parts; the records
// are then taken in file order, so channel 1, the statistics and the report are
// those of one thread. A part is taken only when the part before it ended exactly
// where an observation ended and it was read without a failure; from any other part
// on (an observation running over the cut, a failure, blank lines before more
// observations) the file is read on from the last observation taken, one
// observation at a time, until an observation ends on a cut again. So every error
// is the one a single thread meets first, with its message. `parts_taken`, when
// given, receives the number of parts taken as the threads read them.
// When the runner shares its blocks with other processes (BlockRunner::exchange, the
// ranks of an MPI run), each wave of parts is divided among the processes, even with
// one thread each; after the wave every process receives the parts the others read,
// and every process takes all of them in file order as above, so each writes the
// same channel 1 and statistics.
inline constexpr std::streamoff kDataPartBytes = 256 * 1024;
// `panel` (may be null) sees every estimation observation in order; a panel is read
// in one thread.
int RunDataPass(const RunSettings& settings, const ModelStructure& structure, DataFileReader& data,
                ScratchFile& raw, TextChannel& report, ColumnStatistics& statistics, PanelGrouping* panel = nullptr,
                BlockRunner* runner = nullptr, std::streamoff part_bytes = kDataPartBytes, int* parts_taken = nullptr);

}  // namespace choicefit
