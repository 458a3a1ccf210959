// The interval layout depends only on the number of alternatives, so it is built
// and parsed once per listing rather than once per observation.
#include "analysis/prediction_listing.h"

#include <array>
#include <string>

#include "common/field_layout.h"
#include "model/scratch_records.h"

namespace choicefit {

namespace {

// Both labels are ten characters wide to fill one a10 field. The six dashes sit at the right end,
// directly over the six characters of a probability such as 0.4312 under f10.4.
constexpr std::string_view kHighestLabel = "    ------";
constexpr std::string_view kPlainLabel = "          ";

}  // namespace

// Uses one layout to write the text of another. The literals take 5 and 16 characters and the i2
// count takes 2, which gives the width of 23 passed here; changing a literal means changing that
// number too. With n = 3 the count comes out as " 3". Each interval value then takes 2 + 1 + 6 + 1
// = 10 columns, in step with the f10.4 columns above it.
std::string IntervalLayoutText(int n) {
  static const FieldLayout kBuilder(R"~(('(12x,',i2,'(2x,"("f6.3")"))'))~");
  return kBuilder.FormatToText(Values(n), 23);
}

void WritePredictionHeader(std::span<const std::string> alternative_names, TextChannel& report) {
  static const FieldLayout kSpacing("(/,/,/,/)");
  static const FieldLayout kTitle(
      "(1x,'- predicted probability value',/,/,1x,'- standard error of prediction',/,/,1x,'- 95% confidence "
      "interval of prediction:',/,15x,'(lower bound)',/,15x,'(upper bound)')");
  static const FieldLayout kDoubleRule("(/,1x,133('='))");
  static const FieldLayout kNames("(/,1x,'alternative',2x,10a10)");
  static const FieldLayout kObservationHeading("(/,2x,'obs. no.')");
  report.Put(kSpacing);
  report.Put(kTitle);
  report.Put(kDoubleRule);
  report.Put(kNames, alternative_names);
  report.Put(kDoubleRule);
  report.Put(kObservationHeading);
}

void WritePredictedObservation(const PredictedObservation& observation, int n, const FieldLayout& interval,
                               TextChannel& report) {
  static const FieldLayout kFailure(
      "(/,3x,i4,5x,'predicted probability value cannot be computed',/,12x,'due to numerical problems ...')");
  static const FieldLayout kSeparator("(/)");
  static const FieldLayout kLabels("(12x,10a10)");
  static const FieldLayout kProbabilities("(3x,i4,5x,10f10.4)");
  static const FieldLayout kStandardErrors("(12x,10f10.4)");
  // A failed observation still gets its number in the listing, but none of its arrays are read.
  if (!observation.computed) {
    report.Put(kFailure, observation.number);
    return;
  }
  std::array<std::string, kMaxAlternatives> labels;
  for (int i = 0; i < n; ++i) labels[i] = i == observation.highest ? kHighestLabel : kPlainLabel;
  // The arrays have a fixed capacity, so both this span and the helper below cut them to the n
  // alternatives in use. Otherwise the unused tail would be printed too.
  const std::span<const std::string> shown_labels(labels.data(), n);
  const auto first = [n](const std::array<double, kMaxAlternatives>& values) {
    return std::span<const double>(values.data(), n);
  };
  report.Put(kSeparator);
  report.Put(kLabels, shown_labels);
  report.Put(kProbabilities, observation.number, first(observation.probability));
  // The same labels go out again, so the highest probability has dashes both above and below it.
  // The 12 blanks of the label and standard error rows equal the 3 + 4 + 5 columns before the
  // first probability, which keeps the columns aligned.
  report.Put(kLabels, shown_labels);
  report.Put(kStandardErrors, first(observation.standard_error));
  report.Put(interval, first(observation.lower));
  report.Put(interval, first(observation.upper));
}

void WritePredictionClosing(TextChannel& report) {
  static const FieldLayout kDoubleRule("(/,1x,133('='))");
  static const FieldLayout kNotes(
      "(/,/,1x,'notes :',/,/,1x,'for an alternative not available in the choice set,',/,1x,'all the associated "
      "values are not computed and',/,1x,'therefore are coded as -1.',/,/,1x,'------',/,8x,': highest predicted "
      "probability value.',/,1x,'------')");
  report.Put(kDoubleRule);
  report.Put(kNotes);
}

void RunPredictedProbabilities(const AnalysisInputs& in, std::span<const double> covariance,
                               ScratchFile& raw_channel, TextChannel& report, const PredictionSink& sink) {
  const int npred = in.settings.npred;
  // Leaves before the header is written, so an empty prediction sample adds nothing to the report.
  if (npred == 0) return;
  const int n = in.model.ndv;
  const std::vector<std::string> names = ModelAlternativeNames(in.model);
  const FieldLayout interval(IntervalLayoutText(n));
  const std::size_t length = RawRecordShape{in.model.nvar, in.model.nalt}.length();
  ProbabilityPredictor predictor(in, covariance);
  PredictedObservation observation;

  WritePredictionHeader(names, report);
  int number = in.statistics.nobs;  // the prediction sample follows the estimation sample
  for (int t = 0; t < npred; ++t) {
    // Raised before use: with nobs = 500 and npred = 3 the listed numbers are 501 to 503, while
    // the 0-based record positions read below are 500 to 502 out of 503.
    ++number;
    // The prediction sample follows the estimation sample on the channel.
    const double* record = raw_channel.ReadRequired(length, in.statistics.nobs + t, in.statistics.nobs + npred);
    predictor.Predict(std::span<const double>(record, length), number, observation);
    WritePredictedObservation(observation, n, interval, report);
    // The sink is called after the observation is listed, and also when its probabilities could
    // not be computed, so a receiver has to check the computed flag. The observation object is
    // reused by the next pass of the loop; a sink that keeps it must copy it.
    if (sink) sink(observation, std::span<const double>(record, length));
  }
  WritePredictionClosing(report);
}

}  // namespace choicefit
