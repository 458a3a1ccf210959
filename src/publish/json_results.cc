/*
 * Builds the results document as one ordered JSON tree, turns it into text and writes that text in
 * a single step. The helpers in the unnamed namespace each convert one part of the results, such
 * as a vector, a packed matrix or a table, and return it by value; JsonResultsText places these
 * parts under their keys. Keys appear in the file in the order they are inserted, so moving a
 * block changes the layout of the file but not its figures. Optional sections are added only when
 * the run has something for them, so a consumer has to test for the key.
 */
#include "publish/json_results.h"

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/packed_matrix.h"
#include "common/run_settings_keys.h"
#include "common/text_blanks.h"
#include "publish/atomic_file.h"

namespace choicefit {
namespace {

using Json = nlohmann::ordered_json;

// Starting from Json::array() makes an empty span come out as [] and not as null, which a default
// Json would give.
Json Array(std::span<const double> values) {
  Json a = Json::array();
  for (const double v : values) a.push_back(v);
  return a;
}

// The packed lower triangle as a full n x n matrix of rows.
Json Matrix(const std::vector<double>& packed, int n) {
  Json rows = Json::array();
  // A triangle of order n holds n(n+1)/2 values, 6 for n = 3. A shorter vector, for instance an
  // empty one, gives [] instead of reads past its end. The cast comes first so that the product is
  // formed in std::size_t.
  if (packed.size() < static_cast<std::size_t>(n) * (n + 1) / 2) return rows;
  for (int a = 0; a < n; ++a) {
    Json row = Json::array();
    // The loop covers both halves, so PackedOffset is also asked for b > a and has to give (a, b)
    // and (b, a) the same element for the rows to be symmetric.
    for (int b = 0; b < n; ++b) row.push_back(packed[PackedOffset(a, b)]);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The 26 settings as read, by key in the group's order.
Json Settings(const RunSettings& s) {
  Json j = Json::object();
  // The lambda is generic because the settings have different types; each of those types must
  // convert to JSON.
  VisitSettings(s, [&](std::string_view name, const auto& value) { j[std::string(name)] = value; });
  return j;
}

// Keeps the leading n entries of each response. first(n) does no clamping, so the containers must
// hold at least n values; the caller passes the number of alternative names.
Json Responses(const ProbabilityResponses& r, int n) {
  return Json{{"elasticity", Array(std::span<const double>(r.elasticity).first(n))},
              {"change", Array(std::span<const double>(r.change).first(n))},
              {"derivative", Array(std::span<const double>(r.derivative).first(n))}};
}

Json Nests(const NestSummary& summary) {
  Json nests = Json::array();
  for (const NestResult& n : summary.nests) {
    Json nest = {{"number", n.number},
                 {"coefficient", n.coefficient},
                 {"estimated", n.parameter >= 0},
                 {"alternatives", n.alternatives}};
    // A negative position marks a fixed coefficient. Its nest has "estimated" false and carries
    // neither of these two keys.
    if (n.parameter >= 0) {
      // Positions are stored from 0 and written from 1, so position 0 becomes 1 and agrees with
      // "index" in the parameters array.
      nest["parameter"] = n.parameter + 1;
      nest["std_error"] = n.std_error;
    }
    nests.push_back(nest);
  }
  return {{"std_error_source", summary.error_source}, {"nests", nests}, {"in_no_nest", summary.alone}};
}

Json Mixed(const MixedSummary& m) {
  Json random = Json::array();
  for (const RandomCoefficientResult& c : m.random) {
    // The two parameter positions are already 1-based here, unlike those of the nests, and are
    // written without adding 1.
    random.push_back({{"column", c.column},
                      {"name", c.name},
                      {"distribution", c.distribution},
                      {"mean_parameter", c.mean_parameter},
                      {"spread_parameter", c.spread_parameter},
                      {"mean", c.mean},
                      {"mean_std_error", c.mean_std_error},
                      {"spread", c.spread},
                      {"spread_std_error", c.spread_std_error}});
  }
  return {{"std_error_source", m.error_source},
          {"draws", {{"per_person", m.draws}, {"kind", m.draw_kind}, {"seed", m.seed}}},
          {"panel_variable", m.panel_variable},
          {"persons", m.persons},
          {"random_coefficients", random}};
}

// Splits the bordered table into its parts. The first n rows and columns are the cells, index n
// holds the counts and index n + 1 the shares. With n = 3, row 0 has its cells at 0 to 2, its
// observed count at 3 and its observed share at 4, while rows 3 and 4 hold the predicted counts
// and shares.
Json PredictionSuccess(const PredictionSuccessTable& t) {
  const int n = t.n;
  Json cells = Json::array();
  Json observed_count = Json::array();
  Json observed_share = Json::array();
  for (int r = 0; r < n; ++r) {
    cells.push_back(Array(std::span<const double>(t.cells[r]).first(n)));
    observed_count.push_back(t.cells[r][n]);
    observed_share.push_back(t.cells[r][n + 1]);
  }
  return Json{{"cells", cells},
              {"observed_count", observed_count},
              {"observed_share", observed_share},
              {"predicted_count", Array(std::span<const double>(t.cells[n]).first(n))},
              {"predicted_share", Array(std::span<const double>(t.cells[n + 1]).first(n))},
              {"total_weight", t.total_weight},
              {"proportion_predicted", Array(std::span<const double>(t.proportion_predicted).first(n))},
              {"success_index", Array(std::span<const double>(t.success_index).first(n))},
              {"share_error", Array(std::span<const double>(t.share_error).first(n))},
              {"overall_proportion_predicted", t.overall_proportion_predicted},
              {"overall_success_index", t.overall_success_index}};
}

}  // namespace

// Works through the results from the run to the predictions and adds one top-level key after
// another. The number of alternative names, ndv, fixes the length of the per-alternative arrays in
// the elasticities and predictions, so those containers must hold at least that many values.
std::string JsonResultsText(const RunResults& r) {
  const int ndv = static_cast<int>(r.alternative_names.size());
  Json doc = Json::object();
  doc["schema"] = kJsonResultsSchema;
  doc["program"] = {{"name", "choicefit"}, {"version", r.program_version}};

  Json passes = Json::array();
  for (const PassOutcome& p : r.passes) {
    passes.push_back(
        {{"pass", p.pass}, {"ending", p.ending}, {"nfcn", p.nfcn}, {"nst", p.nst}, {"lowest_f", p.lowest_f}});
    // The pass just added is extended in place; a pass without a warning has no such key.
    if (!p.warning.empty()) passes.back()["warning"] = p.warning;
  }
  doc["run"] = {{"variant", {{"number", r.variant_number}, {"name", r.variant_name}}},
                {"namevt", WithoutTrailingBlanks(r.settings.namevt)},
                {"numvt", r.settings.numvt},
                {"namedep", WithoutTrailingBlanks(r.settings.namedep)},
                {"data_file", r.data_file},
                {"settings", Settings(r.settings)},
                {"passes", passes},
                {"wall_seconds", r.wall_seconds},
                {"threads", r.threads}};
  // This has to follow the assignment to doc["run"], which would otherwise replace the object and
  // drop the refinement.
  if (r.refinement) {
    const RefinementOutcome& o = *r.refinement;
    doc["run"]["refinement"] = {{"ending", o.ending},
                                {"newton_steps", o.steps},
                                {"evaluations", o.evaluations},
                                {"hessians", o.hessians},
                                {"largest_scaled_gradient_before", o.gradient_before},
                                {"largest_scaled_gradient_after", o.gradient_after},
                                {"f_before", o.f_before},
                                {"f_after", o.f_after}};
  }

  Json alternatives = Json::array();
  for (const AlternativeSample& a : r.sample.alternatives) {
    alternatives.push_back({{"name", a.name}, {"available", a.available}});
  }
  doc["sample"] = {{"read", r.sample.read},
                   {"estimation", r.sample.estimation},
                   {"full_choice_set", r.sample.full_choice_set},
                   {"prediction", r.sample.prediction},
                   {"alternatives", alternatives}};

  Json parameters = Json::array();
  int index = 0;
  for (const ParameterResult& p : r.parameters) {
    Json members = Json::array();
    for (const ParameterMember& m : p.label.members) {
      Json member = {{"alternative", m.alternative}};
      // A member without a variable is written with its alternative alone.
      if (!m.variable.empty()) member["variable"] = m.variable;
      members.push_back(member);
    }
    // The index is raised before use, so the parameters count from 1 in the order of the vector.
    parameters.push_back({{"index", ++index},
                          {"name", p.label.name},
                          {"kind", p.label.kind},
                          {"alternatives", members},
                          {"estimate", p.estimate},
                          {"std_error", p.std_error},
                          {"t_value", p.t_value},
                          {"conditional_std_error", p.conditional_std_error},
                          {"gradient", p.gradient},
                          {"robust_std_error", p.robust_std_error},
                          {"robust_t_value", p.robust_t_value}});
    // In other runs the key is absent, not null. A null here therefore means that the figure has
    // no finite value in a nested or mixed run.
    if (r.nests || r.mixed) parameters.back()["outer_product_std_error"] = p.outer_product_std_error;
  }
  doc["parameters"] = parameters;
  // The order of the matrix comes from parameter_count, not from the length of the parameters
  // array. The key is written even when nothing was computed, and an empty covariance then gives
  // an empty matrix.
  doc["covariance"] = {{"computed", r.covariance_computed}, {"matrix", Matrix(r.covariance, r.parameter_count)}};
  // Holds either the method and the matrix or the reason for their absence, with "computed"
  // telling which.
  Json robust = {{"computed", r.robust.computed}};
  if (r.robust.computed) {
    robust["hessian"] = r.robust.method;
    robust["matrix"] = Matrix(r.robust.packed, r.robust.parameter_count);
  } else {
    robust["reason"] = r.robust.unavailable;
  }
  doc["robust_covariance"] = robust;
  if (r.nests) doc["nests"] = Nests(*r.nests);
  if (r.mixed) doc["mixed"] = Mixed(*r.mixed);

  const GoodnessOfFit& g = r.fit.report;
  // The two ratio tests have different degrees of freedom: ndf against the constants-only model,
  // and npar, also written below as "parameters", against the zero model.
  doc["fit"] = {{"log_likelihood",
                 {{"at_convergence", g.at_convergence},
                  {"at_start", g.finit},
                  {"constants_only", g.fzero},
                  {"zero_model", r.fit.zero_model}}},
                {"likelihood_ratio",
                 {{"against_constants_only", {{"statistic", g.test}, {"degrees_of_freedom", g.ndf}}},
                  {"against_zero_model", {{"statistic", r.fit.lr_test_zero}, {"degrees_of_freedom", g.npar}}}}},
                {"sum_of_squared_residuals", g.ssr},
                {"rho_squared",
                 {{"constants_only", g.r2},
                  {"akaike", g.r2a},
                  {"horowitz", g.r2h},
                  {"hensher_johnson", g.r2j},
                  {"zero_model", r.fit.rho_squared_zero}}},
                {"aic", r.fit.aic},
                {"bic", r.fit.bic},
                {"percent_right", g.pcr},
                {"observations", g.nobs},
                {"parameters", g.npar}};

  doc["alternatives"] = r.alternative_names;
  if (!r.elasticities.empty()) {
    Json rows = Json::array();
    for (const ElasticityResultRow& e : r.elasticities) {
      rows.push_back({{"alternative", e.alternative},
                      {"variable", e.variable},
                      {"dummy", e.dummy},
                      {"at_means", Responses(e.at_means, ndv)},
                      {"aggregate", Responses(e.aggregate, ndv)}});
    }
    doc["elasticities"] = rows;
  }
  if (!r.marginal_rates.empty()) {
    Json rates = Json::array();
    for (const MarginalRateResult& m : r.marginal_rates) {
      rates.push_back({{"alternative", m.alternative},
                       {"cost_variable", m.cost_variable},
                       {"variable", m.variable},
                       {"at_means", m.at_means},
                       {"aggregate", m.aggregate}});
    }
    doc["marginal_rates"] = rates;
  }
  if (r.prediction_success) doc["prediction_success"] = PredictionSuccess(*r.prediction_success);
  if (!r.choice_correlations.empty()) {
    Json rows = Json::array();
    for (const ChoiceCorrelationResult& c : r.choice_correlations) {
      rows.push_back({{"alternative", c.alternative},
                      {"variable", c.variable},
                      {"original", c.original},
                      {"transformed", c.transformed}});
    }
    doc["choice_correlations"] = rows;
  }
  if (!r.collinearity.empty()) {
    Json rows = Json::array();
    for (const CollinearityDiagnostics& d : r.collinearity) {
      const int m = static_cast<int>(d.names.size());
      // The trimmed names are kept in a vector of their own because the flagged positions are
      // looked up in it further down, which gives both lists the same spelling.
      std::vector<std::string> names;
      for (const std::string& name : d.names) names.push_back(WithoutTrailingBlanks(name));
      // d.alternative is used as a 0-based index without a check, so it must lie within
      // alternative_names. The correlation matrix is written whether or not the collinearity
      // figures are finite.
      Json entry = {{"variables", d.kind == CorrelationKind::kOriginal ? "as read" : "transformed"},
                    {"alternative", r.alternative_names[static_cast<std::size_t>(d.alternative)]},
                    {"names", names},
                    {"correlation", Matrix(d.correlation, m)},
                    {"collinearity_computed", d.finite}};
      if (d.finite) {
        Json proportions = Json::array();  // a row per eigenvalue, a column per variable
        for (int j = 0; j < m; ++j) {
          // The proportions lie row after row in one vector of m x m values. With m = 4, row j = 2
          // starts at 8 and covers elements 8 to 11.
          proportions.push_back(
              Array(std::span<const double>(d.proportion).subspan(static_cast<std::size_t>(j * m), static_cast<std::size_t>(m))));
        }
        Json flagged = Json::array();
        // Flagged variables are stored as positions from 0 and written as names, so a reader needs
        // no index into the list.
        for (const int i : d.flagged) flagged.push_back(names[static_cast<std::size_t>(i)]);
        entry["eigenvalue"] = d.eigenvalue;
        entry["condition_index"] = d.condition_index;
        entry["variance_proportions"] = proportions;
        entry["exact_combination"] = flagged;
      }
      rows.push_back(entry);
    }
    doc["collinearity"] = rows;
  }
  if (!r.predictions.empty()) {
    Json predictions = Json::array();
    for (const PredictedObservation& o : r.predictions) {
      Json entry = {{"observation", o.number}, {"computed", o.computed}};
      // An observation that was not computed keeps its number and "computed" false, and its arrays
      // are not touched.
      if (o.computed) {
        entry["probability"] = Array(std::span<const double>(o.probability).first(ndv));
        entry["std_error"] = Array(std::span<const double>(o.standard_error).first(ndv));
        entry["lower"] = Array(std::span<const double>(o.lower).first(ndv));
        entry["upper"] = Array(std::span<const double>(o.upper).first(ndv));
        // A negative position means that no alternative is highest. The key then stays with the
        // value null, since a default Json is null.
        entry["highest"] = o.highest >= 0 ? Json(r.alternative_names[static_cast<std::size_t>(o.highest)]) : Json();
      }
      predictions.push_back(entry);
    }
    doc["predictions"] = predictions;
    // Written only when the list was cut. With the limit of 10000, a sample of 12000 lists the
    // first 10000 and gives 2000 here.
    if (r.predictions_omitted > 0) doc["predictions_omitted"] = r.predictions_omitted;
  }
  // Invalid UTF-8 in a name read from a file is replaced rather than refused.
  return doc.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The text is complete before the writer is called, so an exception while building it leaves the
// target path untouched.
void WriteJsonResults(const RunResults& results, const std::string& path, StagedFileSet* files) {
  WriteFileAtomically(path, JsonResultsText(results), "results file", files);
}

}  // namespace choicefit
