#pragma once
// The estimates as the parameter report prints them, read back by their columns:
// value, standard error, t-value and gradient of the log-likelihood, each in its
// 15-column field from column 22 on.
#include <string>
#include <vector>

namespace choicefit::testing {

struct ReportedParameter {
  // "TRAIN/COST_TRAIN" for a beta (alternative/variable); "theta 1", "theta 1 2",
  // "phi 2", "mu 1", "lambda 1" for an estimated extra parameter or lambda; "spread TIME" for a
  // mixed logit's spread (after the column's variable).
  std::string label;
  double value = 0;
  double std_error = 0;
  double t_value = 0;
  double gradient = 0;
};

// Every estimated parameter line of the report, in report order (a generic beta
// once under each alternative it enters). Fixed extra parameters and lambdas,
// which have no standard error, are left out.
std::vector<ReportedParameter> ReadReportedParameters(const std::string& report);

// The first one with `label`; fails the calling test and returns NaNs when absent.
ReportedParameter FindParameter(const std::vector<ReportedParameter>& parameters, const std::string& label);

}  // namespace choicefit::testing
