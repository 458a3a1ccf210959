#pragma once
// Every figure of a completed run that a results file shows, computed once by the
// subsystems and gathered here by the driver. The writers of this floor read only
// this value; none recomputes a statistic.
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analysis/elasticities.h"
#include "analysis/marginal_rates.h"
#include "analysis/prediction_success.h"
#include "analysis/predicted_probabilities.h"
#include "common/run_settings.h"
#include "likelihood/residual_density.h"
#include "model/correlation_diagnostics.h"
#include "results/goodness_of_fit.h"
#include "model/parameter_set.h"
#include "results/robust_covariance.h"

namespace choicefit {

// Predictions kept for the results file; a larger prediction sample is listed in
// full by the probabilities file, not held in memory.
inline constexpr std::size_t kMaxListedPredictions = 10000;

struct PassOutcome {
  int pass = 0;
  std::string ending;  // the stopping rule: "tolerance", "step limit", "no improvement", "unallowed limit"
  int nfcn = 0;        // model-function calls
  int nst = 0;         // steps
  double lowest_f = 0;
  std::string warning;  // why its estimates need not be the maximum (PassEndingWarning), empty when none
};

// The Newton steps of --refine from the full model's optimum.
struct RefinementOutcome {
  std::string ending;          // why the steps ended, as the report says it
  int steps = 0;               // accepted Newton steps
  int evaluations = 0;         // of the likelihood and its gradient, the Hessians' own not counted
  int hessians = 0;            // Hessians formed
  double gradient_before = 0;  // largest scaled gradient |g_i| max(|x_i|,1) / max(|f|,1)
  double gradient_after = 0;
  double f_before = 0;         // minus the log-likelihood
  double f_after = 0;
};

// One model-function call of the search: minus the log-likelihood there.
struct SearchPoint {
  int pass = 0;
  int call = 0;        // 1-based within the pass
  double f = 0;
  bool allowed = true;  // false: the point was refused and f is the doubled previous value
};

// Calls kept of one search; a longer one keeps its first ones and counts the rest.
inline constexpr std::size_t kMaxSearchPoints = 100000;

struct AlternativeSample {
  std::string name;
  int available = 0;  // estimation observations in which it is available
};

struct SampleSummary {
  int read = 0;             // observations read from the data file
  int estimation = 0;
  int full_choice_set = 0;  // estimation observations with every alternative available
  int prediction = 0;
  std::vector<AlternativeSample> alternatives;
};

struct ParameterResult {
  ParameterLabel label;
  double estimate = 0;               // as reported: theta as the table value
  double std_error = 0;              // classical, as the report has it
  double t_value = 0;
  double conditional_std_error = 0;  // betas only; NaN for the other entries
  double gradient = 0;               // dLL/dp as reported
  double robust_std_error = 0;       // NaN when not computed
  double robust_t_value = 0;
  // NESTED LOGIT, whose std_error is from the Hessian: the error from the outer
  // products of the observations' gradients (NaN for the other variants).
  double outer_product_std_error = std::numeric_limits<double>::quiet_NaN();
  // The 95 % interval from the classical standard error: estimate -/+ 1.96 s.e.
  double lower_95 = 0;
  double upper_95 = 0;
};

// The two-sided 95 % point of the standard normal distribution.
inline constexpr double kNormal975 = 1.959963984540054;

// NESTED LOGIT: the nests, their coefficients and their members.
struct NestResult {
  int number = 0;            // 1..M
  int parameter = -1;        // 0-based position of a free coefficient, -1 when fixed
  double coefficient = 1;    // lambda of the nest
  double std_error = 0;      // NaN when fixed
  std::vector<std::string> alternatives;
};

struct NestSummary {
  std::string error_source;  // "numerical Hessian", or "outer products" when it could not be formed
  std::vector<NestResult> nests;
  std::vector<std::string> alone;  // alternatives in no nest
};

// MIXED LOGIT: the draws and the random coefficients.
struct RandomCoefficientResult {
  int column = 0;            // 1-based
  std::string name;          // the column's variable
  std::string distribution;  // "normal", "lognormal", "-lognormal", "uniform", "triangular"
  int mean_parameter = 0;    // 1-based positions in the parameter vector
  int spread_parameter = 0;
  double mean = 0;  // b and s as estimated, with their standard errors
  double mean_std_error = 0;
  double spread = 0;
  double spread_std_error = 0;
};

struct MixedSummary {
  int draws = 0;
  std::string draw_kind;  // "Halton", "MLHS", "pseudo-random"
  long long seed = 0;
  int panel_variable = 0;
  int persons = 0;
  std::string error_source;
  std::vector<RandomCoefficientResult> random;
};

struct FitSummary {
  GoodnessOfFit report;        // the report's block: log-likelihoods, ratio test, rho-squared, pcr
  double zero_model = 0;       // log-likelihood with equal shares among the available alternatives
  double rho_squared_zero = 0;  // 1 - L / L(zero)
  double lr_test_zero = 0;     // 2 (L - L(zero))
  double aic = 0;              // 2n - 2L
  double bic = 0;              // n ln(nobs) - 2L
};

struct ElasticityResultRow {
  std::string alternative;
  std::string variable;
  bool dummy = false;
  ProbabilityResponses at_means;
  ProbabilityResponses aggregate;
};

struct MarginalRateResult {
  std::string alternative;
  std::string cost_variable;
  std::string variable;
  double at_means = 0;
  double aggregate = 0;
};

struct ChoiceCorrelationResult {
  std::string alternative;
  std::string variable;
  double original = 0;     // rho: the choice value with the column as read
  double transformed = 0;  // rho_bc: with the Box-Cox transformed column
};

struct RunResults {
  // The run.
  std::string program_version;
  int variant_number = 0;  // NOPT
  std::string variant_name;
  std::string data_file;
  RunSettings settings;
  std::vector<PassOutcome> passes;
  std::optional<RefinementOutcome> refinement;  // only when --refine was given
  std::vector<SearchPoint> search_path;  // every call of both passes, in order
  long search_points_omitted = 0;
  double wall_seconds = 0;
  int threads = 1;

  SampleSummary sample;
  std::vector<ParameterResult> parameters;
  int parameter_count = 0;
  bool covariance_computed = false;
  std::vector<double> covariance;  // packed lower triangle by rows, as the report uses it
  RobustCovariance robust;
  std::optional<NestSummary> nests;  // NESTED LOGIT only
  std::optional<MixedSummary> mixed;  // MIXED LOGIT only
  FitSummary fit;

  // Present when the run computes them.
  std::vector<std::string> alternative_names;  // of the model, in order
  std::vector<ElasticityResultRow> elasticities;
  std::vector<MarginalRateResult> marginal_rates;
  std::optional<PredictionSuccessTable> prediction_success;
  std::vector<ChoiceCorrelationResult> choice_correlations;
  // Per model alternative: residuals against probabilities of the final entry.
  std::vector<ResidualDensity> residuals;
  // The correlation and collinearity reports' figures (NCOR > 0): of the variables
  // as read, then of the transformed variables of a Box-Cox run.
  std::vector<CollinearityDiagnostics> collinearity;
  std::vector<PredictedObservation> predictions;  // the first kMaxListedPredictions
  long predictions_omitted = 0;                    // those beyond them
};

}  // namespace choicefit
