/*
 * Checks the printed listing of predicted probabilities at three levels: the layout text for the
 * interval bounds, the lines of a single observation, and a whole run that reads raw records from
 * a scratch channel. RunPredictedProbabilities takes its records from the current position of that
 * channel, so the tests write them and rewind first. Zero covariance matrices give zero standard
 * errors, which keeps the expected bounds equal to the probabilities.
 */
#include "analysis/prediction_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/small_model.h"
#include "common/io_error.h"
#include "analysis/captured_report.h"

namespace choicefit {
namespace {

using analysis_test::CapturedReport;
using analysis_test::Columns;
using analysis_test::MakeSmallModel;
using analysis_test::RawRecord;
using analysis_test::SmallModel;

const std::string kRule = " " + std::string(133, '=');

TEST(PredictionListingTest, IntervalLayoutIsBuiltFromTheNumberOfAlternatives) {
  // The repeat count takes two characters, so 3 is written with a leading blank and both texts are
  // 23 characters long. The ~ delimiter is needed because the text itself contains a parenthesis
  // followed by a quote, which would end a plain raw string.
  EXPECT_EQ(IntervalLayoutText(10), R"~((12x,10(2x,"("f6.3")")))~");
  EXPECT_EQ(IntervalLayoutText(3), R"~((12x, 3(2x,"("f6.3")")))~");
  EXPECT_EQ(IntervalLayoutText(3).size(), 23u);
}

// One observation, hand-made: the dashes above and below the probabilities of the
// highest alternative, -1 for the unavailable one, the bounds in parentheses
// aligned under the probabilities.
TEST(PredictionListingTest, ObservationRecordsColumnForColumn) {
  PredictedObservation observation;
  observation.number = 11;
  observation.computed = true;
  observation.highest = 1;
  // These values are exact binary fractions, so no rounding blurs the printed digits. The bounds
  // below are not 1.96 standard errors away, which shows that the writer prints the stored bounds
  // and does not derive them.
  observation.probability = {0.25, 0.75, -1};
  observation.standard_error = {0.125, 0.0625, -1};
  observation.lower = {0.125, 0.625, -1};
  observation.upper = {0.375, 0.875, -1};
  CapturedReport report;
  const FieldLayout interval(IntervalLayoutText(3));
  WritePredictedObservation(observation, 3, interval, report.channel());

  // Each alternative has a field of ten characters with its number at the right end. The six
  // dashes sit in the second field, at the width of 0.7500.
  const std::string labels = Columns().At(13, "              ------          ");
  const std::vector<std::string> expected = {
      "", "",
      labels,
      Columns().At(4, "  11").At(13, "    0.2500    0.7500   -1.0000"),
      labels,
      Columns().At(13, "    0.1250    0.0625   -1.0000"),
      Columns().At(13, "  ( 0.125)  ( 0.625)  (-1.000)"),
      Columns().At(13, "  ( 0.375)  ( 0.875)  (-1.000)")};
  EXPECT_EQ(report.Lines(), expected);

  // The probabilities and bounds keep their values, yet with computed false the record shrinks
  // from eight lines to three and shows just the number and the message.
  observation.computed = false;
  CapturedReport failure;
  WritePredictedObservation(observation, 3, interval, failure.channel());
  EXPECT_EQ(failure.Lines(), (std::vector<std::string>{"", "     11     predicted probability value cannot be computed",
                                                       "            due to numerical problems ..."}));
}

// A whole listing read from channel 1: numbered on from the estimation sample
// (NREAD - NPRED + 1, ...), with a failure record for a utility above the ceiling
// and the closing notes.
TEST(PredictionListingTest, ListingOfThePredictionSample) {
  SmallModel s = MakeSmallModel(Variant::kLogit, false);
  std::fill(s.x.begin(), s.x.end(), 0.0);
  s.x[2] = -0.05;  // equal costs give equal utilities
  // Numbering starts at 12 - 3 + 1 = 10, so the three records are listed as 10, 11 and 12.
  s.settings.nread = 12;
  s.settings.npred = 3;
  s.stats.nobs = 9;
  ScratchFile raw_channel(1);
  raw_channel.Write(RawRecord(10, 10, 10, 40, 1, 1.0, {0, 0, 0}));
  raw_channel.Write(RawRecord(10, 10, 10, 40, 1, 1.0, {0, -1, 0}));
  // -0.05 times -20000 is 1000, above the accepted maximum of 675, so this record must produce the
  // failure text.
  raw_channel.Write(RawRecord(-20000, 10, 10, 40, 1, 1.0, {0, 0, 0}));  // utility 1000
  raw_channel.Rewind();
  const std::vector<double> covariance(s.layout.free_count * (s.layout.free_count + 1) / 2, 0.0);
  CapturedReport report;
  RunPredictedProbabilities(s.Inputs(), covariance, raw_channel, report.channel());

  // With equal probabilities the mark goes to the first available alternative, here AIR in both
  // computed observations.
  const std::string first_marked = Columns().At(13, "    ------                    ");
  const std::vector<std::string> expected = {
      "", "", "", "", "",
      " - predicted probability value", "", " - standard error of prediction", "",
      " - 95% confidence interval of prediction:", "               (lower bound)", "               (upper bound)",
      "", kRule,
      "", " alternative  AIR       BUS       CAR       ",
      "", kRule,
      "", "  obs. no.",
      "", "", first_marked,
      Columns().At(4, "  10").At(13, "    0.3333    0.3333    0.3333"), first_marked,
      Columns().At(13, "    0.0000    0.0000    0.0000"),
      Columns().At(13, "  ( 0.333)  ( 0.333)  ( 0.333)"), Columns().At(13, "  ( 0.333)  ( 0.333)  ( 0.333)"),
      "", "", first_marked,
      Columns().At(4, "  11").At(13, "    0.5000   -1.0000    0.5000"), first_marked,
      Columns().At(13, "    0.0000   -1.0000    0.0000"),
      Columns().At(13, "  ( 0.500)  (-1.000)  ( 0.500)"), Columns().At(13, "  ( 0.500)  (-1.000)  ( 0.500)"),
      "", "     12     predicted probability value cannot be computed", "            due to numerical problems ...",
      "", kRule,
      "", "", " notes :", "", " for an alternative not available in the choice set,",
      " all the associated values are not computed and", " therefore are coded as -1.", "", " ------",
      "        : highest predicted probability value.", " ------"};
  EXPECT_EQ(report.Lines(), expected);
}

TEST(PredictionListingTest, NothingWithoutAPredictionSampleAndAnErrorWhenRecordsRunOut) {
  SmallModel s = MakeSmallModel(Variant::kLogit, false);
  s.settings.nread = 5;
  const std::vector<double> covariance(s.layout.free_count * (s.layout.free_count + 1) / 2, 0.0);
  ScratchFile raw_channel(1);
  CapturedReport report;
  // npred has not been set yet, and the call returns without output and without asking the empty
  // channel for a record.
  RunPredictedProbabilities(s.Inputs(), covariance, raw_channel, report.channel());
  EXPECT_TRUE(report.Lines().empty());

  s.settings.npred = 2;
  raw_channel.Write(RawRecord(10, 10, 10, 40, 1, 1.0, {0, 0, 0}));
  raw_channel.Rewind();
  try {
    // The counts in the message start from the 4 estimation observations of the small model: 4 + 1
    // records found, 4 + 2 needed. NREAD - NPRED would be 3 here and does not enter them.
    RunPredictedProbabilities(s.Inputs(), covariance, raw_channel, report.channel());
    FAIL() << "expected an error";
  } catch (const IoError& error) {
    EXPECT_EQ(error.place().channel, "channel 1");
    // Counted from the start of the channel, where the 4 estimation records would come first.
    EXPECT_EQ(error.detail(), "the scratch file ended after 5 of 6 records");
  }
}

}  // namespace
}  // namespace choicefit
