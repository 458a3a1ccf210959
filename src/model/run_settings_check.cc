#include "model/run_settings_check.h"

#include <string>

#include "common/io_error.h"
#include "model/capacities.h"

namespace choicefit {
namespace {

[[noreturn]] void Reject(const std::string& detail) {
  throw IoError(ErrorPlace{"standard input", "", 0, 0}, "MODEL group: " + detail);
}

void RequireRange(const char* key, long long value, long long low, long long high) {
  if (value < low || value > high) {
    Reject(std::string(key) + " = " + std::to_string(value) + " is outside the allowed range " +
           std::to_string(low) + ".." + std::to_string(high));
  }
}

void RequireAtLeast(const char* key, long long value, long long low) {
  if (value < low) {
    Reject(std::string(key) + " = " + std::to_string(value) + " is below its smallest allowed value " +
           std::to_string(low));
  }
}

}  // namespace

void ValidateRunSettings(const RunSettings& s) {
  RequireRange("NOPT", s.nopt, 1, 7);
  RequireRange("NDV", s.ndv, 1, kMaxAlternatives);
  RequireRange("NALT", s.nalt, 1, kMaxChoiceFields);
  RequireRange("NVAX", s.nvax, 0, kMaxVariables);
  // Only the first NDV counts define columns; a negative count anywhere is a typing error.
  long long specific = 0;
  for (int k = 0; k < kSettingsNsvCount; ++k) {
    const std::string key = "NSV(" + std::to_string(k + 1) + ")";
    RequireRange(key.c_str(), s.nsv[k], 0, kMaxColumns);
    if (k < s.ndv) specific += s.nsv[k];
  }
  RequireRange("NGV", s.ngv, 0, kMaxColumns);
  if (specific + s.ngv > kMaxColumns) {
    Reject("the columns NSV(1..NDV) + NGV = " + std::to_string(specific + s.ngv) + " exceed the allowed " +
           std::to_string(kMaxColumns));
  }
  RequireRange("NWT", s.nwt, 0, kMaxVariables);
  // INIT = 2 or more would run no pass and exit as if the run had completed.
  RequireRange("INIT", s.init, 0, 1);
  RequireRange("NLAM", s.nlam, 0, kMaxLambdaGroups);
  RequireRange("NFL", s.nfl, 0, s.nlam);
  // NSTEP, NPRINT and NRES below 0 mean the same as 0: the step limit is reached
  // at once, no observation is listed, no residual is listed or plotted.
  RequireAtLeast("NREAD", s.nread, -1);  // -1: every observation of the data file
  RequireAtLeast("NPRED", s.npred, 0);
  // The prediction sample is the last NPRED of the NREAD observations. An empty
  // estimation sample (NPRED = NREAD) is allowed: its figures come out as NaN.
  if (s.nread >= 0 && s.npred > s.nread) {
    Reject("NPRED = " + std::to_string(s.npred) + " exceeds the observations read: it must be at most NREAD = " +
           std::to_string(s.nread));
  }
  RequireAtLeast("NUMVT", s.numvt, 0);
  // The final entry's conversion to raw units would have to carry the spreads (and the
  // lognormal means) with the betas: a mixed logit reports in the units it was estimated in.
  if (s.nopt == 7 && s.nscale == 1) {
    Reject("NSCALE = 1 (the report in raw units) is not available with NOPT = 7; use NSCALE = 0 or 2");
  }
}

}  // namespace choicefit
