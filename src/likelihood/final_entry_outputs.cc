// Everything here runs once per observation of the final entry, so the object keeps
// its record buffer and the alternative names from construction and the loop only
// formats into the channels' own reused buffers.
#include "likelihood/final_entry_outputs.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "common/field_layout.h"
#include "likelihood/probability_records.h"
#include "likelihood/residual_plot.h"
#include "model/scratch_records.h"

namespace choicefit {

// Starting the maximum at 0 and comparing with >= lets a probability of exactly 0 be chosen, while
// NaN fails the comparison and is passed over. Probabilities 0.4, 0.2, 0.4 give 2.
int PredictedAlternative(const ObservationArrays& obs, int ndv) {
  int predicted = -1;
  double running_maximum = 0;
  for (int k = 0; k < ndv; ++k) {
    if (obs.d[k] < 0) continue;
    if (obs.p[k] >= running_maximum) {  // >=: among equal largest probabilities the last one wins
      predicted = k;
      running_maximum = obs.p[k];
    }
  }
  return predicted;
}

// Needs no availability test, because an unavailable alternative has a negative d. Fractional
// choices such as 0.5 and 0.5 give -1, so the observation cannot count as correctly predicted.
int ObservedAlternative(const ObservationArrays& obs, int ndv) {
  int observed = -1;
  for (int k = 0; k < ndv; ++k) {
    if (obs.d[k] == 1.0) observed = k;
  }
  return observed;
}

FinalEntryOutputs::FinalEntryOutputs(const ModelStructure& structure, const ColumnStatistics& statistics,
                                     const RunSettings& settings, const VariantNames& names,
                                     TextChannel& report, TextChannel& utility_index, ScratchFile& probabilities)
    : structure_(structure),
      statistics_(statistics),
      settings_(settings),
      names_(names),
      report_(report),
      utility_index_(utility_index),
      probabilities_(probabilities) {
  // The member arrays are sized by the capacities, so this must come before the loop below fills
  // the names.
  if (structure.ndv < 0 || structure.ndv > kMaxAlternatives || structure.niv < 0 ||
      structure.niv > kMaxColumns) {
    throw std::length_error("final entry outputs: " + std::to_string(structure.ndv) + " alternatives and " +
                            std::to_string(structure.niv) + " columns exceed the capacities of " +
                            std::to_string(kMaxAlternatives) + " and " + std::to_string(kMaxColumns));
  }
  for (int k = 0; k < structure.ndv; ++k) alternative_names_[k] = structure.AlternativeName(k);
}

// Must run before observation 1 of each final entry; otherwise the sums would carry on from the
// previous one and the records would not start at the beginning of the channel.
void FinalEntryOutputs::Begin() {
  ssr_ = 0;
  correct_count_ = 0;
  zero_model_ = 0;
  full_choice_set_count_ = 0;
  for (auto& row : column_means_) row.fill(0.0);
  probabilities_.Rewind();
}

void FinalEntryOutputs::Observe(int t, const ObservationArrays& obs, std::span<const double> columns) {
  const int ndv = structure_.ndv;
  const int niv = structure_.niv;
  // Checked before anything is written, so a short span leaves the files and sums untouched.
  if (columns.size() < static_cast<std::size_t>(ndv) * static_cast<std::size_t>(niv)) {
    throw std::length_error("final entry outputs: observation " + std::to_string(t) + " brings " +
                            std::to_string(columns.size()) + " column values, " +
                            std::to_string(ndv * niv) + " expected");
  }
  ObserveProbabilities(t, obs);
  for (int k = 0; k < ndv; ++k) {
    if (obs.d[k] < 0) continue;
    // Dividing each term by the full count makes the running value a mean only after the last
    // observation: values 2 and 4 with a count of 2 add 1 and 2, giving 3.
    const double count = statistics_.availability_count[k];
    for (int j = 0; j < niv; ++j) {
      if (structure_.variable[k][j] > 0) {
        // The values run over alternatives first: with ndv = 3, k = 1 and j = 2 the index is 2 * 3
        // + 1 = 7.
        column_means_[k][j] += columns[static_cast<std::size_t>(j * ndv + k)] / count;
      }
    }
  }
}

// Accumulates as the overload above does, so the skipping of unavailable alternatives and the
// division by the count must stay alike in both.
void FinalEntryOutputs::Observe(int t, const ObservationArrays& obs, const AltColumnTable<double>& columns) {
  ObserveProbabilities(t, obs);
  for (int k = 0; k < structure_.ndv; ++k) {
    if (obs.d[k] < 0) continue;
    const double count = statistics_.availability_count[k];
    for (int j = 0; j < structure_.niv; ++j) {
      if (structure_.variable[k][j] > 0) column_means_[k][j] += columns[k][j] / count;
    }
  }
}

// Relies on being called once per observation with t rising from 1: the header and listing are
// chosen by t, and the records are written one after another.
void FinalEntryOutputs::ObserveProbabilities(int t, const ObservationArrays& obs) {
  // Static, so the layouts are built on the first call and not for each observation.
  static const FieldLayout kUtilityIndexHeader("(a17,a10,i3,/,2x,'Utility Index')");
  static const FieldLayout kUtilityIndexLine("(d15.7)");
  const int ndv = structure_.ndv;

  if (t == 1) utility_index_.Put(kUtilityIndexHeader, names_.long_name, settings_.namevt, settings_.numvt);
  utility_index_.Put(kUtilityIndexLine, obs.s);

  for (int k = 0; k < ndv; ++k) {
    // The squares are summed without the observation's weight, unlike the zero model below.
    if (obs.d[k] >= 0) ssr_ += obs.r[k] * obs.r[k];
  }

  const ProbabilityRecordShape shape{ndv};
  FillProbabilityRecord(obs, ndv, record_);
  // record_ has room for the largest model; only the part used by ndv alternatives is written, and
  // DrawResidualPlot reads the channel later.
  probabilities_.Write(std::span<const double>(record_.data(), shape.length()));

  if (t <= settings_.nres) WriteListing(t, obs);

  const int predicted = PredictedAlternative(obs, ndv);
  // Both functions return -1 when they find nothing, so without the first test two failures would
  // count as a correct prediction.
  if (predicted >= 0 && predicted == ObservedAlternative(obs, ndv)) ++correct_count_;

  // The zero model: equal shares among the available alternatives.
  int available = 0;
  double chosen = 0;
  for (int k = 0; k < ndv; ++k) {
    if (obs.d[k] < 0) continue;
    ++available;
    chosen += obs.d[k];
  }
  // With w = 2, one choice and 3 alternatives available, this subtracts 2 * ln 3, about 2.197. The
  // guard keeps ln 0 out of the sum.
  if (available > 0) zero_model_ -= obs.w * chosen * std::log(static_cast<double>(available));
  if (available == ndv) ++full_choice_set_count_;
}

// Lists all ndv alternatives by position, including unavailable ones, so the columns stay under
// the names of the heading.
void FinalEntryOutputs::WriteListing(int t, const ObservationArrays& obs) {
  static const FieldLayout kHeading("(/,/,/,/,1x,'first',i6,' residuals listed',/,/,19x,10a10)");
  static const FieldLayout kChoices("(/,1x,i5,2x,'obs.d(i)',10f10.5)");
  static const FieldLayout kProbabilities("(8x,'est.p(i)',10f10.5)");
  static const FieldLayout kResiduals("(8x,'residual',10f10.5)");
  const auto ndv = static_cast<std::size_t>(structure_.ndv);
  if (t == 1) {
    // The heading prints the requested number, even when there are fewer observations to list.
    report_.Put(kHeading, settings_.nres, std::span<const std::string>(alternative_names_.data(), ndv));
  }
  report_.Put(kChoices, t, std::span<const double>(obs.d.data(), ndv));
  report_.Put(kProbabilities, std::span<const double>(obs.p.data(), ndv));
  report_.Put(kResiduals, std::span<const double>(obs.r.data(), ndv));
}

// Call it after the last Observe, since the plots are drawn from the probability records on the
// channel and not from values kept here.
void FinalEntryOutputs::DrawResidualPlot() {
  if (settings_.nres <= 0) return;
  DrawResidualPlots(structure_, statistics_.nobs, probabilities_, report_);
}

}  // namespace choicefit
