#include "model/data_pass.h"

#include <algorithm>
#include <vector>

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

void RunDataPass(const RunSettings& settings, const ModelStructure& s, DataFileReader& data, ScratchFile& raw,
                 TextChannel& report, ColumnStatistics& statistics) {
  const RawRecordShape shape{s.nvar, s.nalt};
  std::vector<double> record(shape.length(), 0.0);
  ColumnStatisticsAccumulator accumulator(s, statistics);

  raw.Rewind();
  const int estimation_count = settings.nread - settings.npred;
  if (settings.nprint > 0) WriteListingHeader(report, s, SampleKind::kEstimation);
  for (int t = 1; t <= estimation_count; ++t) {
    data.ReadObservation(s, record, "estimation", t);
    BuildAssociatedDummies(s, record);
    accumulator.Add(record);
    raw.Write(record);
    if (t <= settings.nprint) WriteListingLine(report, t, record);
  }

  if (settings.npred != 0) {
    const int listed = std::min(settings.nprint, settings.npred);
    if (listed > 0) WriteListingHeader(report, s, SampleKind::kPrediction);
    for (int i = 1; i <= settings.npred; ++i) {
      data.ReadObservation(s, record, "prediction", i);
      BuildAssociatedDummies(s, record);
      raw.Write(record);
      if (i <= listed) WriteListingLine(report, i, record);
    }
  }
  data.Close();
  accumulator.Finish();
}

}  // namespace choicefit
