#pragma once
// The 26 settings of the MODEL group, with their defaults (0, 0.0, unset names).
// Their keys, in the group's order: run_settings_keys.h.
#include <array>
#include <string>

namespace choicefit {

inline constexpr int kSettingsNsvCount = 10;

struct RunSettings {
  int nopt = 0;     // model variant 1..7
  int nlist = 0;    // read and echoed only
  int nstep = 0;    // most search steps of one pass
  double epsi = 0;  // least decrease per step that counts as an improvement
  double wght = 0;  // initial error estimate of every parameter
  int nvax = 0;     // variable fields per observation record
  int nwt = 0;      // weight variable number; 0 means unit weights
  int nalt = 0;     // choice fields per observation record
  int ndv = 0;      // model alternatives, 1..10
  std::array<int, kSettingsNsvCount> nsv{};  // specific columns of alternatives 1..10
  int ngv = 0;      // generic columns
  int init = 0;     // 0: two passes; 1: full model only, from the starting-values file
  int ncon = 0;     // 1: extra-parameter constraint records follow
  int nlam = 0;     // Box-Cox lambda groups
  int nfl = 0;      // fixed lambda groups
  int nprint = 0;   // observations listed in the input summary
  int nelast = 0;   // 1: elasticity tables on the report
  int nmrs = 0;     // 1: marginal rates of substitution on the report
  int nres = 0;     // residuals listed; above 0 also the residual plot
  int ncor = 0;     // above 0: correlation and collinearity diagnostics
  int nscale = 0;   // 0 none; 1 scale and convert back; other: scale only
  int nread = 0;    // observations read from the data file
  int npred = 0;    // last observations forming the prediction sample
  std::string namevt;   // up to 10 characters; empty when unset
  int numvt = 0;        // numbers the side files
  std::string namedep;  // up to 10 characters; empty when unset
};

}  // namespace choicefit
