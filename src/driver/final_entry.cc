/*
 * Evaluates the model a last time at the best point and turns the outcome into reports, output
 * files and the results kept in ModelState. RunFinalEntry does this in a fixed order: evaluation
 * with an observer, covariance, estimates, robust errors, goodness of fit, then the
 * post-estimation analyses. Later steps read what earlier ones left in ModelState, above all
 * covariance_work, which changes from second moments to a covariance on the way. FollowFinalEntry
 * is the part of the other processes: the same evaluation, then the two shared passes, so a change
 * to the shared steps must be made in both functions.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analysis/choice_correlations.h"
#include "analysis/elasticity_report.h"
#include "analysis/post_estimation.h"
#include "common/record_share.h"
#include "common/text_blanks.h"
#include "driver/model_state.h"
#include "families/family_factory.h"
#include "likelihood/final_entry_observer.h"
#include "likelihood/final_entry_outputs.h"
#include "likelihood/probability_records.h"
#include "model/scratch_records.h"
#include "publish/conditionals_csv.h"
#include "publish/probabilities_csv.h"
#include "model/mixed_logit_records.h"
#include "common/field_layout.h"
#include "results/goodness_of_fit.h"
#include "results/parameter_report.h"
#include "results/robust_covariance.h"

namespace choicefit {
namespace {

// Hands each observation of the final evaluation to the per-observation outputs,
// to the residual pictures (one per alternative, sized beforehand) and, when asked
// for, to the probabilities file.
class OutputsObserver : public FinalEntryObserver {
 public:
  // The number of alternatives is taken from the size of residuals, so that vector must have its
  // final size before the observer is made. The observer keeps references and plain pointers and
  // owns none of its targets; they must outlive the evaluation. A null csv or conditionals
  // switches that file off.
  OutputsObserver(FinalEntryOutputs& outputs, ProbabilitiesCsv* csv, std::vector<ResidualDensity>& residuals,
                  ConditionalsCsv* conditionals)
      : outputs_(outputs), csv_(csv), residuals_(residuals), ndv_(residuals.size()), conditionals_(conditionals) {}
  void OnPerson(int person, std::span<const double> means) override {
    if (conditionals_ != nullptr) conditionals_->Write(person, means);
  }
  void OnObservation(int t, const ObservationArrays& obs, const AltColumnTable<double>& columns) override {
    outputs_.Observe(t, obs, columns);
    for (std::size_t k = 0; k < ndv_; ++k) {
      // An alternative with a negative d leaves its residual picture untouched; zero and positive
      // values both count.
      if (obs.d[k] >= 0) residuals_[k].Add(obs.p[k], obs.r[k]);
    }
    if (csv_ != nullptr) {
      // The observation arrays are cut to the alternatives of this model. The flag false marks an
      // estimation observation; the prediction sink in RunFinalEntry writes to the same file with
      // true.
      csv_->Write(t, false, std::span<const double>(obs.d).first(ndv_), std::span<const double>(obs.p).first(ndv_));
    }
  }

 private:
  FinalEntryOutputs& outputs_;
  ProbabilitiesCsv* csv_;
  std::vector<ResidualDensity>& residuals_;
  std::size_t ndv_;
  ConditionalsCsv* conditionals_;
};

// Builds the mixed logit section of the results from the model tables and the finished estimates.
// The error source is passed in because RunFinalEntry decides whether the Hessian or the outer
// products gave the standard errors.
MixedSummary CollectMixed(const ModelState& s, const ParameterEstimates& e, std::string_view error_source) {
  const ExtraParameterTables& t = s.model.extra;
  const ModelStructure& m = s.model.structure;
  MixedSummary summary;
  summary.draws = t.draws;
  summary.draw_kind = std::string(DrawKindName(t.draw_kind));
  summary.seed = t.seed;
  summary.panel_variable = t.panel_variable;
  // person_start has one entry more than there are persons: 101 entries mean 100 persons.
  summary.persons = static_cast<int>(s.model.person_start.size()) - 1;
  summary.error_source = std::string(error_source);
  for (int j = 0; j < m.niv; ++j) {
    const ParameterEntry& entry = s.model.parameters.Entry(EntryKind::kSpread, j);
    // A column whose spread is fixed is not listed as random. RandomCoefficientNames skips by the
    // same test, so both lists hold the same coefficients in the same order.
    if (entry.fixed()) continue;
    RandomCoefficientResult c;
    c.column = j + 1;
    c.name = s.model.parameters[j].label.name;  // the beta's
    c.distribution = std::string(DistributionName(t.distribution[j]));
    // Positions count from 0 and index the estimates; the numbers stored for the reader count from
    // 1. The mean of column j is parameter j itself, while its spread sits wherever the parameter
    // table placed it, so position 7 is stored as parameter 8.
    const int spread = entry.position;
    c.mean_parameter = j + 1;
    c.spread_parameter = spread + 1;
    c.mean = e.value[j];
    c.mean_std_error = e.std_error[j];
    c.spread = e.value[spread];
    c.spread_std_error = e.std_error[spread];
    summary.random.push_back(std::move(c));
  }
  return summary;
}

// The names of the random coefficients for the conditionals file: variable and distribution.
std::vector<std::string> RandomCoefficientNames(const ModelState& s) {
  std::vector<std::string> names;
  const ModelStructure& m = s.model.structure;
  for (int j = 0; j < m.niv; ++j) {
    // This test must stay equal to the one in CollectMixed, or the columns of the conditionals
    // file would no longer match the random coefficients in the results.
    if (s.model.parameters.Entry(EntryKind::kSpread, j).fixed()) continue;
    names.push_back(s.model.parameters[j].label.name + "_" +
                    std::string(DistributionName(s.model.extra.distribution[j])));
  }
  return names;
}

// The robust covariance: from the exact Hessian of a family that gives it, the others
// from the numerical one when it was taken.
RobustCovariance RobustFromFinalEntry(const ModelState& s, std::span<const double> x,
                                      const ParameterEstimates& estimates, int n) {
  // Expects ComputeCovarianceMatrices to have run already: the first branch takes covariance_work
  // as the inverse Hessian, not as the second moments it held before. When no robust covariance
  // can be given, the result carries the reason as text instead.
  const std::span<const double> values(estimates.value.data(), static_cast<std::size_t>(n));
  const std::span<const double> products = s.evaluator.gradient_products();
  const Variant variant = s.model.structure.variant();
  const FamilyCapabilities family = FamilyOf(variant).capabilities();
  if (family.exact_hessian && variant != Variant::kMixedLogit) {
    // Without an inverse there is nothing to put around the gradient products, so the failure is
    // passed on instead of a matrix.
    if (s.covariance.unconditional_failed()) return UnavailableRobustCovariance(n, "the Hessian could not be inverted");
    return SandwichFromInverse(std::span<const double>(s.covariance_work).first(products.size()), products, values,
                               n, "exact Hessian");
  }
  // An empty optional means the numerical Hessian was not taken at all; one that is present but
  // not computed was tried and failed, and gets its own message below.
  if (!s.numerical_hessian) return UnavailableRobustCovariance(n, "not requested (--robust)");
  // MIXED LOGIT: the gradient products are those of the persons, so the errors are clustered by person.
  if (!s.numerical_hessian->computed) {
    // failed_parameter counts from 0 and is negative when no single parameter is to blame; index 4
    // is reported as parameter 5.
    return UnavailableRobustCovariance(
        n, s.numerical_hessian->failed_parameter >= 0
               ? "a point of the numerical Hessian is outside the admissible region (parameter " +
                     std::to_string(s.numerical_hessian->failed_parameter + 1) + ")"
               : "the numerical Hessian could not be formed");
  }
  // d(model value)/dx, as the gradient converts it (theta = x^2).
  std::vector<double> factor(static_cast<std::size_t>(n), 1.0);
  for (int p = 0; p < n; ++p) factor[p] = s.model.parameters.GradientFactor(p, x);
  const bool by_person = variant == Variant::kMixedLogit;
  // This path hands over the Hessian itself, not its inverse, together with the factors that
  // relate the model values to x.
  return SandwichFromHessian(s.numerical_hessian->packed, products, factor, values, n,
                             by_person ? "numerical Hessian, clustered by person" : "numerical Hessian");
}

NestSummary CollectNests(const ModelState& s, const ParameterEstimates& e) {
  const ExtraParameterTables& t = s.model.extra;
  const ModelStructure& m = s.model.structure;
  NestSummary summary;
  // The same condition selects the matrix in RunFinalEntry; the two must agree for this label to
  // be true of the standard errors listed here.
  summary.error_source = s.numerical_hessian && s.numerical_hessian->computed ? "numerical Hessian" : "outer products";
  for (int nest = 0; nest < t.n_nests; ++nest) {
    NestResult r;
    r.number = nest + 1;
    const ParameterEntry& entry = s.model.parameters.Entry(EntryKind::kNest, nest);
    r.parameter = entry.position;  // -1 when fixed
    // A fixed nest has no place among the estimates, so its position of -1 must not be used as an
    // index. Its coefficient comes from the parameter table and its standard error is NaN.
    r.coefficient = entry.fixed() ? entry.value : e.value[r.parameter];
    r.std_error = entry.fixed() ? std::numeric_limits<double>::quiet_NaN() : e.std_error[r.parameter];
    for (int k = 0; k < m.ndv; ++k) {
      // Nest numbers in the table count from 1, and 0 means that the alternative stands alone.
      // With the table 1, 1, 0 the first nest gets the first two alternatives and the third goes
      // to the alone list below.
      if (t.nest[k] == nest + 1) r.alternatives.push_back(WithoutTrailingBlanks(m.AlternativeName(k)));
    }
    summary.nests.push_back(std::move(r));
  }
  for (int k = 0; k < m.ndv; ++k) {
    if (t.nest[k] == 0) summary.alone.push_back(WithoutTrailingBlanks(m.AlternativeName(k)));
  }
  return summary;
}

// Rebuilds the parameter list from nothing. Reads results.robust and covariance_work, so both the
// robust covariance and the final ComputeCovarianceMatrices call must come first.
void CollectParameters(ModelState& s, const ParameterEstimates& e, int n) {
  RunResults& r = s.results;
  r.parameters.clear();
  for (int p = 0; p < n; ++p) {
    ParameterResult q;
    q.label = s.model.parameters[p].label;
    q.estimate = e.value[p];
    q.std_error = e.std_error[p];
    q.t_value = e.t_value[p];
    // Conditional standard errors are taken for the first niv parameters, the betas; for those
    // behind them, such as spreads or nest coefficients, the value is NaN.
    q.conditional_std_error =
        p < s.model.layout.niv ? e.conditional_std_error[p] : std::numeric_limits<double>::quiet_NaN();
    q.gradient = e.gradient[p];
    q.robust_std_error = r.robust.std_error[p];
    q.robust_t_value = r.robust.t_value[p];
    // The limits lie at equal distances from the estimate. A NaN standard error makes both of them
    // NaN.
    q.lower_95 = q.estimate - kNormal975 * q.std_error;
    q.upper_95 = q.estimate + kNormal975 * q.std_error;
    r.parameters.push_back(std::move(q));
  }
  r.parameter_count = n;
  r.covariance_computed = !s.covariance.unconditional_failed();
  // A symmetric matrix of order n is stored as one triangle: n = 4 needs 4 * 5 / 2 = 10 numbers.
  // covariance_work must hold at least that many.
  const std::size_t packed = static_cast<std::size_t>(n) * (n + 1) / 2;
  r.covariance.assign(s.covariance_work.begin(), s.covariance_work.begin() + static_cast<std::ptrdiff_t>(packed));
}

// Uses counts gathered while the observations were evaluated, so it has to follow the final
// evaluation and ComputeGoodnessOfFit.
void CollectSample(ModelState& s, const GoodnessOfFit& fit, const FinalEntryOutputs& outputs) {
  SampleSummary& sample = s.results.sample;
  sample.read = s.model.statistics.nobs + s.settings.npred;  // NREAD may be -1: every observation
  sample.estimation = s.model.statistics.nobs;
  sample.prediction = s.settings.npred;
  sample.full_choice_set = outputs.full_choice_set_count();
  sample.alternatives.clear();
  for (int k = 0; k < s.model.structure.ndv; ++k) {
    sample.alternatives.push_back(
        {WithoutTrailingBlanks(s.model.structure.AlternativeName(k)), fit.availability_count[k]});
  }
}

// With a log likelihood of -400 at convergence, -500 for the zero model, 5 parameters and 100
// observations, rho squared is 1 - 400/500 = 0.2, the test statistic is 2 * 100 = 200, AIC is 10 +
// 800 = 810 and BIC is 5 * ln(100) + 800, about 823.
FitSummary CollectFit(const GoodnessOfFit& fit, double zero_model) {
  FitSummary summary;
  summary.report = fit;
  summary.zero_model = zero_model;
  summary.rho_squared_zero = 1 - fit.at_convergence / zero_model;
  summary.lr_test_zero = 2 * (fit.at_convergence - zero_model);
  summary.aic = 2.0 * fit.npar - 2 * fit.at_convergence;
  summary.bic = fit.npar * std::log(static_cast<double>(fit.nobs)) - 2 * fit.at_convergence;
  return summary;
}

void CollectAnalysis(ModelState& s, const PostEstimationResults& post) {
  RunResults& r = s.results;
  const ModelStructure& m = s.model.structure;
  const ElasticityResults& e = post.elasticities;
  r.elasticities.clear();
  // The rows, the values at the means and the aggregate values are parallel lists: index i stands
  // for the same alternative and variable in all three.
  for (std::size_t i = 0; i < e.rows.size(); ++i) {
    const ElasticityRow& row = e.rows[i];
    r.elasticities.push_back({WithoutTrailingBlanks(m.AlternativeName(row.alternative)),
                              WithoutTrailingBlanks(m.VariableName(row.variable)), row.is_dummy(), e.means.rows[i],
                              e.aggregate.rows[i]});
  }
  r.marginal_rates.clear();
  for (int k = 0; k < m.ndv; ++k) {
    const int cost_row = post.rates.cost_row[k];
    // A negative cost_row means that the alternative has no cost variable to divide by, so it gets
    // no marginal rates.
    if (cost_row < 0) continue;
    // cost_row is an index into the elasticity rows, not a variable number; the number needed for
    // the name is read from that row.
    const std::string cost = WithoutTrailingBlanks(m.VariableName(e.rows[static_cast<std::size_t>(cost_row)].variable));
    for (const MarginalRate& rate : post.rates.rates[k]) {
      r.marginal_rates.push_back({WithoutTrailingBlanks(m.AlternativeName(k)), cost,
                                  WithoutTrailingBlanks(m.VariableName(rate.variable)), rate.at_means, rate.aggregate});
    }
  }
  r.prediction_success = post.success;
  // These diagnostics are added behind the ones already in the results; unlike the lists around
  // it, this one is not cleared first.
  r.collinearity.insert(r.collinearity.end(), post.transformed_diagnostics.begin(), post.transformed_diagnostics.end());
  r.choice_correlations.clear();
  for (int k = 0; k < m.ndv; ++k) {
    for (int j = 0; j < m.niv; ++j) {
      // A number of zero or less means that the alternative has no variable in this column. The
      // correlation tables are indexed by alternative and column, so the skipped cells have no
      // entry in the results.
      if (m.variable[k][j] <= 0) continue;
      r.choice_correlations.push_back({WithoutTrailingBlanks(m.AlternativeName(k)),
                                       WithoutTrailingBlanks(m.VariableName(m.variable[k][j])),
                                       s.choice_correlation[k][j], post.transformed_correlation[k][j]});
    }
  }
}

// MIXED LOGIT: the analyses at the means of the coefficients. A lognormal column's beta
// is the mean of the logarithm; its coefficient's mean is m = +-exp(b + s^2 / 2), and
// the covariance follows by the delta method (dm/db = m, dm/ds = m s).
void MeanCoefficientPoint(const ModelState& s, std::span<double> x, std::span<double> packed) {
  const ExtraParameterTables& t = s.model.extra;
  const int n = s.model.layout.free_count;
  // The Jacobian starts as the identity, so parameters that are not part of a lognormal column
  // keep their values, and their covariances with each other do not change.
  std::vector<std::vector<double>> jacobian(static_cast<std::size_t>(n), std::vector<double>(n, 0.0));
  for (int p = 0; p < n; ++p) jacobian[p][p] = 1;
  bool any = false;
  for (int j = 0; j < s.model.layout.niv; ++j) {
    // Codes 2 and 3 are the lognormal kinds: 2 gives a positive coefficient, 3 a negative one.
    // Other columns already have their mean in x.
    if (t.distribution[j] != 2 && t.distribution[j] != 3) continue;
    const int spread = s.model.parameters.Entry(EntryKind::kSpread, j).position;
    const double sd = x[spread];
    // For b = -1 and s = 0.5 the mean is exp(-1 + 0.125), about 0.417, and its derivative by s is
    // 0.417 * 0.5, about 0.208. With code 3 both change sign. x[j] must still hold b here, since
    // the next statement replaces it.
    const double mean = (t.distribution[j] == 2 ? 1 : -1) * std::exp(x[j] + sd * sd / 2);
    x[j] = mean;
    jacobian[j][j] = mean;
    jacobian[j][spread] = mean * sd;
    any = true;
  }
  // Without a lognormal column the point and the covariance are left as they came.
  if (!any) return;
  // J C is kept apart from packed because C is still being read while the product is formed. It is
  // not symmetric in general, so the full n by n table is filled.
  std::vector<double> product(static_cast<std::size_t>(n) * n, 0.0);  // J C
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) {
      double sum = 0;
      for (int c = 0; c < n; ++c) sum += jacobian[a][c] * packed[PackedOffset(c, b)];
      product[static_cast<std::size_t>(a) * n + b] = sum;
    }
  }
  for (int a = 0; a < n; ++a) {
    // J C J' is symmetric, so one triangle is enough. packed can be overwritten from here on,
    // since the sums now read product instead.
    for (int b = 0; b <= a; ++b) {
      double sum = 0;
      for (int c = 0; c < n; ++c) sum += product[static_cast<std::size_t>(a) * n + c] * jacobian[b][c];
      packed[PackedOffset(a, b)] = sum;
    }
  }
}

}  // namespace

void FollowFinalEntry(ModelState& s, int n, std::span<double> gradient, double& f, std::span<double> x) {
  // The mixed logit's final entry runs whole in rank 0: nothing to share.
  const ModelStructure& structure = s.model.structure;
  if (structure.variant() == Variant::kMixedLogit) return;
  // The evaluation keeps this process's observations for rank 0's outputs, and writes
  // the probability records of its own blocks for its share of the aggregate
  // elasticity pass.
  const BlockExchange& ranks = *s.runner.sharing_processes();
  s.channels.probabilities.HoldShare(RecordShare{ranks.ranks(), ranks.rank(), false});
  ProbabilityRecordWriter observer(structure.ndv, s.channels.probabilities);
  const auto nn = static_cast<std::size_t>(n);
  const LikelihoodModel model = s.likelihood_model();
  // This call takes the same entry and arguments as rank 0's in RunFinalEntry, apart from the
  // observer; the two share the evaluation through the runner.
  s.last_refusal = s.evaluator.Evaluate(s.channels.prepared, s.model.statistics.nobs, model, x.first(nn),
                                        gradient.first(nn), f, kFinalEntry, 2, &observer, &s.runner);
  if (!s.last_refusal.allowed()) RefuseRequiredPoint(s, "the best point of the full model");
  // Rank 0 writes the reports; of its analyses, the aggregate elasticity pass and the
  // transformed correlation pass, the last, are shared. The evaluation has left the
  // parameters and their tables as rank 0's; the t-values only rank 0 reports.
  const AltColumnTable<double> no_t_values{};
  const AnalysisInputs analysis{structure, s.model.statistics, s.model.extra, s.model.layout, s.model.parameters,
                                s.settings, s.names,            x.first(nn),   no_t_values};
  // The shared passes are joined in the order in which rank 0 comes to them: first the aggregate
  // elasticities, then the transformed correlations.
  FollowAggregateElasticities(analysis, s.channels.raw, s.channels.probabilities, s.runner);
  FollowTransformedChoiceCorrelations(structure, s.model.statistics, s.settings, s.channels.raw, s.channels.report,
                                      s.runner);
}

void RunFinalEntry(ModelState& s, int n, std::span<double> gradient, double& f, std::span<double> x) {
  RunChannels& ch = s.channels;
  const ModelStructure& structure = s.model.structure;
  const auto nn = static_cast<std::size_t>(n);

  // The evaluation at the best point, with the per-observation outputs.
  FinalEntryOutputs outputs(structure, s.model.statistics, s.settings, s.names, ch.report, ch.side_file,
                            ch.probabilities);
  outputs.Begin();
  std::optional<ProbabilitiesCsv> csv;
  RunResults& results = s.results;
  results.alternative_names.clear();
  for (int k = 0; k < structure.ndv; ++k) {
    results.alternative_names.push_back(WithoutTrailingBlanks(structure.AlternativeName(k)));
  }
  if (!s.options.probabilities_file.empty()) {
    // The probabilities file is opened before the evaluation, because the observer writes its
    // estimation rows while the evaluation runs. Its prediction rows follow much later, from the
    // sink below.
    csv.emplace(s.options.probabilities_file, results.alternative_names, ch.files);
  }
  // Made in place (a copy would not keep the reserved room for the exact points).
  results.residuals.clear();
  // Sized before the observer is built, as the observer takes its count of alternatives from this
  // vector and adds to its elements by index.
  results.residuals.resize(static_cast<std::size_t>(structure.ndv));
  std::optional<ConditionalsCsv> conditionals;
  if (structure.variant() == Variant::kMixedLogit) {
    // The conditionals file belongs to the mixed logit; for the other variants the optional stays
    // empty and the observer gets a null pointer.
    conditionals.emplace(s.names.conditionals_file, RandomCoefficientNames(s), ch.files);
  }
  OutputsObserver observer(outputs, csv ? &*csv : nullptr, results.residuals,
                           conditionals ? &*conditionals : nullptr);
  const LikelihoodModel model = s.likelihood_model();
  s.last_refusal = s.evaluator.Evaluate(ch.prepared, s.model.statistics.nobs, model, x.first(nn),
                                        gradient.first(nn), f, kFinalEntry, 2, &observer, &s.runner);
  // The check stands before the staging of the starting values, so a refused point does not reach
  // that file.
  if (!s.last_refusal.allowed()) RefuseRequiredPoint(s, "the best point of the full model");

  // The record a later run continues from: fzero and the betas in raw units. It
  // replaces the file only when the whole run has completed.
  ch.starting_values.Stage(s.evaluator.recorded().fzero, x.first(static_cast<std::size_t>(structure.niv)));
  outputs.DrawResidualPlot();

  // Covariance matrices, parameter report, goodness of fit.
  const std::span<const double> moments = s.evaluator.second_moments();
  // A copy, since ComputeCovarianceMatrices works in place and the moments are needed a second
  // time for the outer product errors.
  s.covariance_work.assign(moments.begin(), moments.end());
  const bool hessian_errors = FamilyOf(structure.variant()).capabilities().hessian_errors;
  const bool mixed = structure.variant() == Variant::kMixedLogit;
  std::string_view error_source;
  std::vector<double> outer_product_std_error;
  if (hessian_errors || mixed) {
    // The outer products give the errors the other families report; these report
    // those of the Hessian, as analysts compare them with, and keep these.
    CovarianceMatrices outer;
    std::vector<double> work(moments.begin(), moments.end());
    // Runs on its own copy, so covariance_work still holds the uninverted moments for the main
    // call below.
    ComputeCovarianceMatrices(work, s.model.layout, outer);
    outer_product_std_error.assign(outer.std_error.begin(), outer.std_error.begin() + n);
    if (s.numerical_hessian && s.numerical_hessian->computed) {
      // Puts the Hessian in the place of the moments, so the common call below inverts it instead.
      // The copy does not enlarge its target: the packed Hessian must not be longer than the
      // moments.
      std::copy(s.numerical_hessian->packed.begin(), s.numerical_hessian->packed.end(), s.covariance_work.begin());
      error_source = "the inverse of the Hessian (central differences of the analytic gradient)";
    } else {
      // covariance_work keeps the moments here, so the main standard errors come from the same
      // matrix as the outer product ones.
      error_source = "the outer products of the gradients: the Hessian could not be formed";
    }
  }
  // From here on covariance_work holds the covariance of the estimates. The robust errors, the
  // collected results and the analyses all read it in that form, so none of them may move above
  // this call.
  ComputeCovarianceMatrices(std::span<double>(s.covariance_work).first(moments.size()), s.model.layout,
                            s.covariance);
  const ParameterEstimates estimates = ComputeParameterEstimates(
      structure, s.model.layout, s.model.parameters, x.first(nn), s.evaluator.gradient_accumulator(), s.covariance);
  // An empty person_start gives 0 persons: the size is raised to 1 before the subtraction, which
  // also keeps the unsigned value from wrapping.
  const int persons = static_cast<int>(std::max<std::size_t>(s.model.person_start.size(), 1)) - 1;
  const ParameterReportContext context{structure, s.model.extra, s.model.layout, s.model.parameters,
                                       s.settings, s.names,      error_source,    persons};
  WriteParameterReport(context, s.covariance, estimates, ch.report, ch.results_table);
  // Must come before CollectParameters, which copies the robust errors and t-values out of
  // results.robust. It is filled even when no robust report was asked for; an unavailable one then
  // carries its reason.
  results.robust = RobustFromFinalEntry(s, x, estimates, n);
  CollectParameters(s, estimates, n);
  if (hessian_errors || mixed) {
    // CollectParameters has just rebuilt the list with n entries, so this value can be added only
    // after it.
    for (int p = 0; p < n; ++p) results.parameters[p].outer_product_std_error = outer_product_std_error[p];
    // The family's own section of the results (not yet asked of the family).
    if (structure.variant() == Variant::kNestedLogit) results.nests = CollectNests(s, estimates);
    if (mixed) results.mixed = CollectMixed(s, estimates, error_source);
  }
  if (s.options.robust) {
    std::vector<std::string> labels;
    // The labels come from the collected parameters, which puts them in the same order as the
    // estimates.
    for (const ParameterResult& p : results.parameters) labels.push_back(p.label.Short());
    WriteRobustReport(results.robust, labels, std::span<const double>(estimates.value).first(nn), ch.report);
  }

  GoodnessOfFitInputs fit_inputs;
  fit_inputs.fzero = s.evaluator.recorded().fzero;
  fit_inputs.finit = s.evaluator.recorded().finit;
  fit_inputs.at_convergence = s.evaluator.log_likelihood();
  fit_inputs.ssr = outputs.ssr();
  fit_inputs.correct_count = outputs.correct_count();
  const GoodnessOfFit fit = ComputeGoodnessOfFit(fit_inputs, structure, s.model.layout, s.model.statistics);
  WriteGoodnessOfFit(fit, ch.report, ch.results_table);
  if (mixed) {
    // The layout is static, so its text is built on first use and then kept.
    static const FieldLayout kSimulated(
        "(1x,'the log likelihood at convergence is simulated: ',i6,1x,a,' draws per person',/)");
    ch.report.Put(kSimulated, s.model.extra.draws, DrawKindName(s.model.extra.draw_kind));
  }
  results.fit = CollectFit(fit, outputs.zero_model_log_likelihood());
  CollectSample(s, fit, outputs);

  // Elasticities, marginal rates, prediction success, predictions, choice correlations.
  const AnalysisInputs analysis{structure,        s.model.statistics, s.model.extra, s.model.layout, s.model.parameters,
                                s.settings,       s.names,            x.first(nn),   estimates.cstu};
  // The other processes follow the aggregate elasticity pass and the transformed
  // correlation pass after their share of the evaluation (FollowFinalEntry); the mixed
  // logit's they do not follow.
  const PostEstimationChannels analysis_channels{ch.report, ch.results_table, ch.side_file, ch.raw,
                                                 ch.probabilities, &s.runner, !mixed};
  results.predictions.clear();
  results.predictions_omitted = 0;
  // Room for every listed prediction at once: nothing is allocated per observation.
  results.predictions.reserve(std::min(static_cast<std::size_t>(std::max(s.settings.npred, 0)), kMaxListedPredictions));
  const RawRecordShape raw_shape{structure.nvar, structure.nalt};
  // Called during RunPostEstimationAnalysis for the predicted observations. It captures by
  // reference, so the optional csv, the results and raw_shape must stay alive until that call
  // returns.
  const PredictionSink on_prediction = [&](const PredictedObservation& o, std::span<const double> record) {
    // The results file lists the first predictions; the probabilities file has them all.
    if (results.predictions.size() < kMaxListedPredictions) {
      results.predictions.push_back(o);
    } else {
      // Counts what the list leaves out: three predictions beyond the limit give a full list and a
      // count of 3.
      ++results.predictions_omitted;
    }
    // Comes after the listing, so the results get their predictions whether or not a probabilities
    // file was asked for.
    if (!csv) return;
    std::array<double, kMaxAlternatives> d{};
    for (int k = 0; k < structure.ndv; ++k) {
      // The raw record is laid out by the codes of the data, not by the order of the model's
      // alternatives; alternative_code translates k into the place of its choice value.
      d[k] = record[raw_shape.choice(structure.alternative_code[k])];
    }
    const auto ndv = static_cast<std::size_t>(structure.ndv);
    csv->Write(o.number, true, std::span<const double>(d).first(ndv),
               std::span<const double>(o.probability).first(ndv));
  };
  // These two vectors are declared outside the mixed branch because covariance_for_analysis and
  // mixed_analysis may view them; they must last until the analysis is done.
  std::vector<double> analysis_x;
  std::vector<double> analysis_covariance;
  std::span<const double> covariance_for_analysis = std::span<const double>(s.covariance_work).first(moments.size());
  std::optional<AnalysisInputs> mixed_analysis;
  if (mixed) {
    // Copies are changed to the mean coefficients, while x and covariance_work keep the estimates
    // as they are.
    analysis_x.assign(x.begin(), x.begin() + n);
    analysis_covariance.assign(covariance_for_analysis.begin(), covariance_for_analysis.end());
    MeanCoefficientPoint(s, analysis_x, analysis_covariance);
    // The analyses now see the covariance that belongs to the mean coefficients; point and matrix
    // must be switched together.
    covariance_for_analysis = analysis_covariance;
    // Carries both points: analysis_x with the means of the coefficients, and behind the t-values
    // the original x with its own covariance, the person count and the person boundaries.
    mixed_analysis.emplace(AnalysisInputs{structure, s.model.statistics, s.model.extra, s.model.layout, s.model.parameters, s.settings,
                                          s.names, analysis_x, estimates.cstu, x.first(nn),
                                          std::span<const double>(s.covariance_work).first(moments.size()), persons,
                                          std::span<const int>(s.model.person_start)});
  }
  const PostEstimationResults post =
      RunPostEstimationAnalysis(mixed_analysis ? *mixed_analysis : analysis, covariance_for_analysis,
                                outputs.column_means(), s.choice_correlation, analysis_channels, on_prediction);
  CollectAnalysis(s, post);
  // Committed last, because the analysis above still writes prediction rows through the sink. An
  // exception before this point leaves both files uncommitted.
  if (csv) csv->Commit();
  if (conditionals) conditionals->Commit();
}

}  // namespace choicefit
