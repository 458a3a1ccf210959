#pragma once
// Per-observation outputs of the final entry, fed once per estimation observation
// after its probabilities (and derivatives) are known:
//  - the utility-index file (channel 9): a header before observation 1, then S;
//  - the sum of squared residuals SSR;
//  - the probability record P, E, S, d on channel 3;
//  - the residual listing on the report for t <= NRES;
//  - the prediction tally (correctly predicted observations);
//  - the transformed column means Xm(k, j) += X(k, j) / AvailabilityCount(k).
// After the last observation, DrawResidualPlot rereads channel 3 and prints one
// residual plot per alternative when NRES > 0.
//
// Usage by the final entry:
//   FinalEntryOutputs outputs(structure, statistics, settings, names, report, utility_index, channel3);
//   outputs.Begin();
//   for each observation t = 1..nobs: outputs.Observe(t, obs, columns);
//   ... write the starting-values record ...
//   outputs.DrawResidualPlot();
//   then ssr(), correct_count(), column_means() for the reports.
// Nothing is allocated per observation.
#include <array>
#include <span>
#include <string>

#include "common/run_settings.h"
#include "common/scratch_file.h"
#include "common/text_channel.h"
#include "families/observation_arrays.h"
#include "model/column_statistics.h"
#include "model/model_structure.h"

namespace choicefit {

// The predicted alternative (0-based): among the available alternatives, the one
// with the largest probability, the later one on ties; -1 when no available
// alternative has a probability of at least 0 (none available, or NaN).
int PredictedAlternative(const ObservationArrays& obs, int ndv);

// The observed alternative (0-based): the available alternative whose choice value
// is exactly 1, the last one when several; -1 when there is none.
int ObservedAlternative(const ObservationArrays& obs, int ndv);

class FinalEntryOutputs {
 public:
  // The references must outlive the object. statistics supplies the availability
  // counts; settings NRES, NAMEVT and NUMVT; names the 17-character variant name.
  FinalEntryOutputs(const ModelStructure& structure, const ColumnStatistics& statistics,
                    const RunSettings& settings, const VariantNames& names, TextChannel& report,
                    TextChannel& utility_index, ScratchFile& probabilities);

  // Clears SSR, the tally and Xm, and rewinds channel 3 for rewriting.
  void Begin();

  // t: 1-based observation number in channel-2 order. obs: the working arrays of the
  // observation (d, p, r, e, s). columns: the transformed X(k, j) as used in the
  // evaluation, in the prepared-record order X(k, j) at [j * ndv + k], ndv * niv values.
  // Throws std::length_error when columns is shorter; IoError from the channels.
  void Observe(int t, const ObservationArrays& obs, std::span<const double> columns);
  // The same with the column values as a table, columns[k][j] = X(k, j).
  void Observe(int t, const ObservationArrays& obs, const AltColumnTable<double>& columns);

  // The residual plots (one per alternative) when NRES > 0; nothing otherwise.
  void DrawResidualPlot();

  double ssr() const { return ssr_; }
  int correct_count() const { return correct_count_; }
  // Log-likelihood of the zero model, every available alternative equally likely:
  // the sum of -w (sum of d) ln(available count).
  double zero_model_log_likelihood() const { return zero_model_; }
  // Observations in which every alternative of the model is available.
  int full_choice_set_count() const { return full_choice_set_count_; }
  // Xm(k, j): after the last observation, the mean of X(k, j) over the observations
  // in which alternative k is available; 0 where A(k, j) = 0.
  const AltColumnTable<double>& column_means() const { return column_means_; }

 private:
  // Everything but the column means.
  void ObserveProbabilities(int t, const ObservationArrays& obs);
  void WriteListing(int t, const ObservationArrays& obs);

  const ModelStructure& structure_;
  const ColumnStatistics& statistics_;
  const RunSettings& settings_;
  const VariantNames& names_;
  TextChannel& report_;
  TextChannel& utility_index_;
  ScratchFile& probabilities_;

  std::array<std::string, kMaxAlternatives> alternative_names_{};
  std::array<double, 3 * kMaxAlternatives + 1> record_{};
  double ssr_ = 0;
  int correct_count_ = 0;
  double zero_model_ = 0;
  int full_choice_set_count_ = 0;
  AltColumnTable<double> column_means_{};
};

}  // namespace choicefit
