// Every reader of a scratch channel that needs a known number of records fails the
// same way when the channel holds fewer: one IoError naming the channel, with the
// scratch file's role and the count read against the count needed, counted from the
// start of the channel.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "analysis/captured_report.h"
#include "analysis/elasticity_report.h"
#include "analysis/prediction_listing.h"
#include "analysis/small_model.h"
#include "common/io_error.h"
#include "common/scratch_file.h"
#include "likelihood/residual_plot.h"
#include "model/prepared_records.h"
#include "model/scratch_records.h"

namespace choicefit {
namespace {

using analysis_test::CapturedReport;
using analysis_test::MakeSmallModel;
using analysis_test::RawRecord;
using analysis_test::SmallModel;

// The channels of a run, as the driver names them.
struct Channels {
  ScratchFile raw{1, "observations"};
  ScratchFile prepared{2, "prepared observations"};
  ScratchFile probabilities{3, "probabilities"};

  void WriteRaw(int count) {
    for (int t = 0; t < count; ++t) raw.Write(RawRecord(30, 20, 15, 40, 1, 1.0, {1, 0, 0}));
    raw.Rewind();
  }
  // P, E, S, d of the three alternatives.
  void WriteProbabilities(int count) {
    for (int t = 0; t < count; ++t) {
      probabilities.Write(std::vector<double>{0.5, 0.3, 0.2, 1, 0.6, 0.4, 2, 1, 0, 0});
    }
    probabilities.Rewind();
  }
};

TEST(ShortScratchChannelTest, EveryReaderNamesTheChannelItsRoleAndTheCounts) {
  struct Case {
    const char* reader;
    std::function<void(SmallModel&, Channels&)> run;
    const char* channel;
    const char* detail;
  };
  // The aggregate elasticity pass over `raw` records of channel 1 and `probabilities` of channel 3.
  static const auto run_elasticities_on = [](SmallModel& s, Channels& c, int raw, int probabilities) {
    c.WriteRaw(raw);
    c.WriteProbabilities(probabilities);
    CapturedReport report;
    CapturedReport table("channel 8");
    TextChannel elasticities("channel 9");
    PredictionSuccessTable success(3);
    RunElasticities(s.Inputs(), c.raw, c.probabilities, success, report.channel(), table.channel(), elasticities);
  };
  // The small model has 4 estimation observations.
  const std::vector<Case> cases = {
      {"prepared records",
       [](SmallModel& s, Channels& c) {
         c.WriteRaw(2);
         WritePreparedRecords(s.model, s.stats, s.settings.nwt, c.raw, c.prepared);
       },
       "channel 1", "the scratch file of observations ended after 2 of 4 records"},
      {"aggregate elasticities, channel 1",
       [](SmallModel& s, Channels& c) { run_elasticities_on(s, c, 1, 4); },
       "channel 1", "the scratch file of observations ended after 1 of 4 records"},
      {"aggregate elasticities, channel 3",
       [](SmallModel& s, Channels& c) { run_elasticities_on(s, c, 4, 3); },
       "channel 3", "the scratch file of probabilities ended after 3 of 4 records"},
      {"prediction listing",
       [](SmallModel& s, Channels& c) {
         // The prediction sample follows the 4 estimation records; one of 2 is there.
         s.settings.npred = 2;
         c.WriteRaw(5);
         for (int t = 0; t < 4; ++t) c.raw.Read(RawRecordShape{s.model.nvar, s.model.nalt}.length());
         const std::vector<double> covariance(s.layout.free_count * (s.layout.free_count + 1) / 2, 0.0);
         CapturedReport report;
         RunPredictedProbabilities(s.Inputs(), covariance, c.raw, report.channel());
       },
       "channel 1", "the scratch file of observations ended after 5 of 6 records"},
      {"residual plot",
       [](SmallModel& s, Channels& c) {
         c.WriteProbabilities(3);
         CapturedReport report;
         DrawResidualPlots(s.model, s.stats.nobs, c.probabilities, report.channel());
       },
       "channel 3", "the scratch file of probabilities ended after 3 of 4 records"},
      {"a file of no named role",
       [](SmallModel&, Channels&) {
         ScratchFile file(2);
         file.Write(std::vector<double>{1, 2});
         file.Rewind();
         EXPECT_EQ(file.ReadRequired(2, 0, 2)[1], 2.0);
         file.ReadRequired(2, 1, 2);
       },
       "channel 2", "the scratch file ended after 1 of 2 records"},
  };
  for (const Case& c : cases) {
    SmallModel s = MakeSmallModel(Variant::kLogit, false);
    ASSERT_EQ(s.stats.nobs, 4);
    Channels channels;
    try {
      c.run(s, channels);
      ADD_FAILURE() << c.reader << ": no error";
    } catch (const IoError& error) {
      EXPECT_EQ(error.place().channel, c.channel) << c.reader;
      EXPECT_EQ(error.detail(), c.detail) << c.reader;
      EXPECT_FALSE(error.place().file.empty()) << c.reader;
      EXPECT_EQ(std::string(error.what()), FormatErrorMessage(error.place(), c.detail)) << c.reader;
    }
  }
}

}  // namespace
}  // namespace choicefit
