#include "likelihood/probability_records.h"

#include "model/scratch_records.h"

namespace choicefit {

void FillProbabilityRecord(const ObservationArrays& obs, int ndv, std::span<double> record) {
  const ProbabilityRecordShape shape{ndv};
  for (int k = 0; k < ndv; ++k) {
    record[shape.probability(k)] = obs.p[k];
    record[shape.exp_utility(k)] = obs.e[k];
    record[shape.choice(k)] = obs.d[k];
  }
  record[shape.numerator_sum()] = obs.s;
}

ProbabilityRecordWriter::ProbabilityRecordWriter(int ndv, ScratchFile& channel)
    : ndv_(ndv), channel_(channel), record_(ProbabilityRecordShape{ndv}.length()) {
  channel_.Rewind();
}

void ProbabilityRecordWriter::OnObservation(int, const ObservationArrays& obs, const AltColumnTable<double>&) {
  FillProbabilityRecord(obs, ndv_, record_);
  channel_.Write(record_);
}

}  // namespace choicefit
