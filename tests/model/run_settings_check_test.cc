/*
 * Checks ValidateRunSettings by starting from the settings that testing::TravelModeSettings
 * returns, changing a few fields and validating the result. Settings outside the limits must raise
 * an IoError that names the key, its value and the limit it breaks. Settings exactly on a limit,
 * an empty estimation sample and NREAD = -1 must pass without an exception. The expected numbers
 * lean on the starting settings, so a change to those can shift several cases here.
 */
#include "model/run_settings_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model_test_support.h"

namespace choicefit {
namespace {

TEST(RunSettingsCheck, TravelModeSettingsPass) { EXPECT_NO_THROW(ValidateRunSettings(testing::TravelModeSettings())); }

TEST(RunSettingsCheck, ValuesBeyondTheCapacitiesNameTheKeyAndItsRange) {
  struct Case {
    const char* expected;
    std::function<void(RunSettings&)> change;
  };
  // The NGV case shows the dependence on the starting settings: 77 gives a total of 81, so the NSV
  // entries there add up to 4. The keys count from 1 and the array from 0, so nsv[2] is reported
  // as NSV(3).
  const Case cases[] = {
      {"NOPT = 0 is outside the allowed range 1..7", [](RunSettings& s) { s.nopt = 0; }},
      {"NOPT = 8 is outside the allowed range 1..7", [](RunSettings& s) { s.nopt = 8; }},
      {"NSCALE = 1 (the report in raw units) is not available with NOPT = 7",
       [](RunSettings& s) {
         // NOPT = 7 is inside 1..7, so this case needs both fields: it is the combination that is
         // refused.
         s.nopt = 7;
         s.nscale = 1;
       }},
      {"NDV = 11 is outside the allowed range 1..10", [](RunSettings& s) { s.ndv = 11; }},
      {"NDV = 0 is outside", [](RunSettings& s) { s.ndv = 0; }},
      {"NALT = 21 is outside the allowed range 1..20", [](RunSettings& s) { s.nalt = 21; }},
      {"NVAX = 301 is outside the allowed range 0..300", [](RunSettings& s) { s.nvax = 301; }},
      {"NVAX = -1", [](RunSettings& s) { s.nvax = -1; }},
      {"NSV(3) = -1 is outside", [](RunSettings& s) { s.nsv[2] = -1; }},
      {"NSV(9) = -2 is outside", [](RunSettings& s) { s.nsv[8] = -2; }},
      {"NGV = -1 is outside", [](RunSettings& s) { s.ngv = -1; }},
      {"NSV(1..NDV) + NGV = 81 exceed the allowed 80", [](RunSettings& s) { s.ngv = 77; }},
      {"NWT = -1 is outside the allowed range 0..300", [](RunSettings& s) { s.nwt = -1; }},
      {"INIT = -1 is outside the allowed range 0..1", [](RunSettings& s) { s.init = -1; }},
      {"INIT = 2 is outside the allowed range 0..1", [](RunSettings& s) { s.init = 2; }},
      {"NLAM = 11 is outside the allowed range 0..10", [](RunSettings& s) { s.nlam = 11; }},
      {"NFL = 1 is outside the allowed range 0..0", [](RunSettings& s) { s.nfl = 1; }},
      {"NREAD = -2 is below its smallest allowed value -1", [](RunSettings& s) { s.nread = -2; }},
      {"NPRED = -1", [](RunSettings& s) { s.npred = -1; }},
      {"NPRED = 211 exceeds the observations read: it must be at most NREAD = 210",
       [](RunSettings& s) { s.npred = 211; }},
      {"NUMVT = -3 is below its smallest allowed value 0", [](RunSettings& s) { s.numvt = -3; }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one broken field from hiding the next.
    RunSettings settings = testing::TravelModeSettings();
    c.change(settings);
    const IoError error = testing::ExpectIoError([&] { ValidateRunSettings(settings); });
    EXPECT_EQ(error.place().channel, "standard input");
    // Only a part of the message is compared, so a case may give just its beginning, such as "NVAX
    // = -1".
    EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
  }
}

TEST(RunSettingsCheck, LimitsThemselvesAreAllowed) {
  RunSettings s = testing::TravelModeSettings();
  s.nopt = 5;
  s.ndv = 10;
  s.nalt = 20;
  s.nvax = 300;
  // Ten alternatives with 8 each make 80, the whole allowance for NSV(1..NDV) + NGV, so ngv has to
  // be 0.
  s.nsv = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
  s.ngv = 0;
  s.nwt = 300;
  s.nlam = 10;
  // The limit of NFL is not fixed: 1 is refused above with the range 0..0, while 10 passes here
  // together with nlam = 10.
  s.nfl = 10;
  s.init = 1;
  // One below the NREAD = 210 of the starting settings.
  s.npred = 209;
  s.numvt = 5000;
  // Below 0 these mean the same as 0 (no steps, no listing, no residuals).
  s.nstep = -5;
  s.nprint = -1;
  s.nres = -1;
  EXPECT_NO_THROW(ValidateRunSettings(s));
}

// An empty estimation sample is a run whose figures come out as NaN, not an error.
TEST(RunSettingsCheck, EmptyEstimationSampleIsAllowed) {
  RunSettings s = testing::TravelModeSettings();
  // Equality is the upper limit of NPRED: 210 passes here, 211 is refused above.
  s.npred = s.nread;
  EXPECT_NO_THROW(ValidateRunSettings(s));
  s.nread = 0;
  s.npred = 0;
  EXPECT_NO_THROW(ValidateRunSettings(s));
}

// NREAD = -1 reads every observation: NPRED is checked against what the file holds.
TEST(RunSettingsCheck, EveryObservationLeavesNpredToTheDataPass) {
  RunSettings s = testing::TravelModeSettings();
  s.nread = -1;
  // With the starting NREAD of 210 this value would be refused.
  s.npred = 500;
  EXPECT_NO_THROW(ValidateRunSettings(s));
}

}  // namespace
}  // namespace choicefit
