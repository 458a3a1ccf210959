#include "model/data_pass.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "model/column_statistics_accumulator.h"
#include "model/input_summary_report.h"
#include "model/scratch_records.h"

namespace choicefit {

void BuildAssociatedDummies(const ModelStructure& s, std::span<double> record) {
  for (const AssociatedDummy& dummy : s.associated_dummies) {
    double& value = record[dummy.dummy_variable - 1];
    value = 0;
    if (record[dummy.source_variable - 1] > 0) value = 1;
  }
}

namespace {

// Reads every observation of the file onto channel 1, associated dummies built.
// Returns their number.
int CopyEveryObservation(const RunSettings& settings, const ModelStructure& s, DataFileReader& data,
                         ScratchFile& raw, std::span<double> record) {
  int count = 0;
  while (!data.AtEnd()) {
    if (count == std::numeric_limits<int>::max()) {
      throw IoError(ErrorPlace{"channel 7", data.file(), 0, 0},
                    "the data file holds more than " + std::to_string(count) + " observations");
    }
    data.ReadObservation(s, record, "", ++count);
    BuildAssociatedDummies(s, record);
    raw.Write(record);
  }
  if (count == 0) {
    throw IoError(ErrorPlace{"channel 7", data.file(), data.line_number() + 1, 0},
                  "the file ends here, with no observation after its head (NREAD = -1 reads them all)");
  }
  if (settings.npred > count) {
    throw IoError(ErrorPlace{"channel 7", data.file(), 0, 0},
                  "NPRED = " + std::to_string(settings.npred) + " exceeds the " + std::to_string(count) +
                      " observations of the data file");
  }
  data.Close();
  return count;
}

}  // namespace

int RunDataPass(const RunSettings& settings, const ModelStructure& s, DataFileReader& data, ScratchFile& raw,
                TextChannel& report, ColumnStatistics& statistics, PanelGrouping* panel) {
  const RawRecordShape shape{s.nvar, s.nalt};
  std::vector<double> record(shape.length(), 0.0);
  ColumnStatisticsAccumulator accumulator(s, statistics);

  raw.Rewind();
  const bool every_observation = settings.nread < 0;
  const int read = every_observation ? CopyEveryObservation(settings, s, data, raw, record) : settings.nread;
  if (every_observation) raw.Rewind();
  // The next observation: from the data file, or back from channel 1.
  int records_taken = 0;
  const auto next = [&](std::string_view sample, int number) {
    if (!every_observation) {
      data.ReadObservation(s, record, sample, number);
      BuildAssociatedDummies(s, record);
      raw.Write(record);
    } else {
      const double* copied = raw.ReadRequired(record.size(), records_taken, read);
      std::copy_n(copied, record.size(), record.begin());
    }
    ++records_taken;
  };

  const int estimation_count = read - settings.npred;
  if (settings.nprint > 0) WriteListingHeader(report, s, SampleKind::kEstimation);
  for (int t = 1; t <= estimation_count; ++t) {
    next("estimation", t);
    accumulator.Add(record);
    if (panel != nullptr) panel->Add(record, every_observation ? 0 : data.line_number(), t);
    if (t <= settings.nprint) WriteListingLine(report, t, record);
  }

  if (settings.npred != 0) {
    const int listed = std::min(settings.nprint, settings.npred);
    if (listed > 0) WriteListingHeader(report, s, SampleKind::kPrediction);
    for (int i = 1; i <= settings.npred; ++i) {
      next("prediction", i);
      if (i <= listed) WriteListingLine(report, i, record);
    }
  }
  if (!every_observation) data.Close();
  accumulator.Finish();
  return read;
}

}  // namespace choicefit
