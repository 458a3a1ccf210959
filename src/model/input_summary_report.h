#pragma once
// The input summary on the report: the variant and the model structure (blocks 1-4,
// after the definition and the data file head), the listing of the first
// observations of each sample (during the data pass), the statistics table and the
// observation counts (after it). Each function writes what it is given, nothing else.
#include <span>
#include <string>

#include "common/text_channel.h"
#include "model/column_statistics.h"
#include "model/model_structure.h"

namespace choicefit {

// Blocks 1-4: the long variant name; the matrix of independent variables in blocks of
// 30 columns with the beta numbers (and the lambda groups when NLAM != 0); the lambda
// groups with type and value; the note on the listed dummies when there are any.
void WriteModelSummary(TextChannel& report, const ModelStructure& structure, const std::string& long_variant_name);

enum class SampleKind { kEstimation, kPrediction };

// Heading of a listing: the names of variables 1..nvar, then of choice fields 1..nalt.
void WriteListingHeader(TextChannel& report, const ModelStructure& structure, SampleKind sample);
// One listed observation: its number and its extended record (nvar + nalt values).
void WriteListingLine(TextChannel& report, int number, std::span<const double> record);

// The statistics table, one block per alternative with a row per column entering it.
void WriteStatisticsTable(TextChannel& report, const ModelStructure& structure, const ColumnStatistics& statistics);

struct ObservationCounts {
  int read = 0;                // NREAD, or the observations the file held with NREAD = -1
  int used_in_estimation = 0;  // nobs
  int full_choice_set = 0;
  int used_in_prediction = 0;  // the key NPRED
};
void WriteObservationCounts(TextChannel& report, const ObservationCounts& counts);

}  // namespace choicefit
