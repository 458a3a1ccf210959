// The Jacobian holds dN(i)/dq for every free parameter q; the probability gradient
// follows from it as (J(q, i) - P(i) * sum over m of J(q, m)) / S. Every sum over
// alternatives runs over the available ones only: the working arrays of an
// unavailable alternative may hold values of an earlier observation.
#include "analysis/predicted_probabilities.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/exact_constants.h"
#include "common/packed_matrix.h"
#include "likelihood/simulation_draws.h"
#include "families/family_factory.h"
#include "model/utility_bounds.h"
#include "model/scratch_records.h"

namespace choicefit {

// Turns a raw record into choice probabilities, standard errors and 95% bounds. Predict evaluates
// the utilities, lets the model's family form the numerators N and their sum S, then fills the
// Jacobian; the order matters because each step reads what the one before left in obs_, value_ and
// lambda_derivative_. A mixed logit with estimated parameters goes through PredictMixed instead,
// which repeats these steps for each draw and averages probabilities and gradients before taking a
// standard error. These arrays are members overwritten by the next observation, so an object works
// on one observation at a time.
ProbabilityPredictor::ProbabilityPredictor(const AnalysisInputs& in, std::span<const double> covariance)
    : in_(in), utility_(ReportUtilities(in)), covariance_(covariance), free_count_(in.layout.free_count), tables_(in.tables) {
  // The packed lower triangle of n parameters has n(n+1)/2 elements, so 3 free parameters need 6
  // covariance values.
  if (free_count_ < 0 || in.x.size() < static_cast<std::size_t>(free_count_) ||
      covariance.size() < static_cast<std::size_t>(free_count_) * (free_count_ + 1) / 2) {
    throw std::invalid_argument("predicted probabilities: " + std::to_string(free_count_) +
                                " free parameters do not fit the parameter vector or its covariance matrix");
  }
  const auto n = static_cast<std::size_t>(free_count_);
  x_.assign(n, 0.0);
  jacobian_.assign(n, {});
  column_sum_.assign(n, 0.0);
  gradient_.assign(n, 0.0);
  std::copy_n(in.x.begin(), std::min<std::size_t>(in.x.size(), x_.size()), x_.begin());
  // Works on the predictor's own copy of the tables, so the caller's tables keep their values.
  FamilyOf(in.model.variant()).HoldLimitingParameters(in.model.ndv, tables_);
  if (in.model.variant() == Variant::kMixedLogit && !in.estimated_x.empty()) {
    // The estimated covariance replaces the one passed in, and QuadraticForm indexes it by the
    // same free_count_, so it may not be shorter.
    if (in.estimated_covariance.size() < covariance.size()) {
      throw std::invalid_argument("predicted probabilities: the covariance of the estimated parameters is missing");
    }
    covariance_ = in.estimated_covariance;
    std::copy_n(in.estimated_x.begin(), std::min<std::size_t>(in.estimated_x.size(), x_.size()), x_.begin());
    // Besides giving room for the draws, a non-empty uniforms_ is what sends Predict to
    // PredictMixed.
    uniforms_.resize(static_cast<std::size_t>(in.tables.draws));
    xi_.resize(static_cast<std::size_t>(in.tables.draws) * static_cast<std::size_t>(in.tables.n_random));
    for (std::vector<double>& g : mean_gradient_) g.assign(n, 0.0);
    estimated_.assign(n, 0.0);
    slope_.assign(static_cast<std::size_t>(in.model.niv), 0.0);
  }
}

void ProbabilityPredictor::PredictMixed(std::span<const double> raw_record, int number, PredictedObservation& out) {
  const ModelStructure& model = in_.model;
  const ExtraParameterTables& t = in_.tables;
  const int ndv = model.ndv;
  const int draws = t.draws;
  const int random = t.n_random;
  // The estimated parameters; x_ holds each draw's coefficients in turn.
  std::vector<double>& estimated = estimated_;
  std::copy_n(in_.estimated_x.begin(), free_count_, estimated.begin());
  // An observation numbered nobs + 1 gets index persons, the next one persons + 1, so each
  // prediction observation is drawn as a person of its own. With 50 persons and 400 estimation
  // observations, number 403 gives 50 + 3 - 1 = 52.
  const auto person = static_cast<std::uint64_t>(in_.persons + (number - in_.statistics.nobs) - 1);
  for (int j = 0; j < model.niv; ++j) {
    if (t.spread_index[j] == 0) continue;
    const int q = t.spread_index[j] - 1;
    // One stream per random column, with q its 0-based dimension. xi_ is laid out by draw, so draw
    // r finds its variates side by side from r * random on.
    PersonUniforms(t.draw_kind, t.seed, person, q, uniforms_);
    for (int r = 0; r < draws; ++r) {
      xi_[static_cast<std::size_t>(r) * random + q] = MixingVariate(t.distribution[j], uniforms_[r]);
    }
  }
  std::array<double, kMaxAlternatives> mean{};
  // The gradients are sums over draws and must start from 0, or the previous observation would be
  // added in.
  for (int i = 0; i < ndv; ++i) std::fill_n(mean_gradient_[i].begin(), free_count_, 0.0);
  std::vector<double>& column_sum = column_sum_;
  std::vector<double>& slope = slope_;
  for (int r = 0; r < draws; ++r) {
    // Restarts from the estimates for each draw, since the loop below overwrites the random
    // columns of x_; z is likewise built from estimated and not from x_.
    std::copy_n(estimated.begin(), free_count_, x_.begin());
    for (int j = 0; j < model.niv; ++j) {
      slope[j] = 1;
      if (t.spread_index[j] == 0) continue;
      const int s = in_.parameters.Entry(EntryKind::kSpread, j).position;
      const double z = estimated[j] + estimated[s] * xi_[static_cast<std::size_t>(r) * random + t.spread_index[j] - 1];
      x_[j] = t.distribution[j] == 2 ? std::exp(z) : t.distribution[j] == 3 ? -std::exp(z) : z;
      // The derivative of exp(z) is exp(z) and that of -exp(z) is -exp(z), so the slope equals the
      // coefficient itself in both lognormal cases. With b = 0.5, s = 0.2 and xi = 1, z is 0.7 and
      // distribution 3 gives -2.014 for both.
      if (t.distribution[j] == 2 || t.distribution[j] == 3) slope[j] = x_[j];
    }
    // One draw that cannot be evaluated gives up the whole observation: computed is still false,
    // and the partial averages are dropped.
    if (!EvaluateUtilities(raw_record) || !FamilyOf(model.variant()).Numerators(ndv, tables_, obs_)) return;
    FillJacobian();
    for (int q = 0; q < free_count_; ++q) {
      double sum = 0;
      for (int m = 0; m < ndv; ++m) sum += jacobian_[q][m];
      column_sum[q] = sum;
    }
    for (int i = 0; i < ndv; ++i) {
      if (obs_.d[i] < 0) continue;
      const double p = obs_.n[i] / obs_.s;
      mean[i] += p / draws;
      double* g = mean_gradient_[i].data();
      for (int q = 0; q < free_count_; ++q) {
        // dP/dq at the draw's coefficients; a random column's through b and s.
        const double d = (jacobian_[q][i] - p * column_sum[q]) / obs_.s / draws;
        // The test on niv comes first because spread_index is read by column. A spread's own row
        // adds nothing here; its gradient is built at the random column it belongs to.
        if (q >= model.niv || t.spread_index[q] == 0) {
          g[q] += in_.parameters[q].owner != ParameterOwner::kHeterogeneity ? d : 0.0;
          continue;
        }
        // Chain rule through beta = f(b + s xi): the mean receives d times the slope, the spread
        // that times xi. With d = 0.01, slope 2 and xi = -1.5, they receive 0.02 and -0.03.
        g[q] += d * slope[q];
        g[in_.parameters.Entry(EntryKind::kSpread, q).position] +=
            d * slope[q] * xi_[static_cast<std::size_t>(r) * random + t.spread_index[q] - 1];
      }
    }
  }
  out.computed = true;
  double highest = 0;
  for (int i = 0; i < ndv; ++i) {
    // obs_.d is left from the last draw, but it comes from the raw record alone and so holds for
    // all draws.
    out.probability[i] = obs_.d[i] >= 0 ? mean[i] : -1.0;
    if (obs_.d[i] >= 0 && out.probability[i] > highest) {
      highest = out.probability[i];
      out.highest = i;
    }
    if (obs_.d[i] < 0) {
      out.standard_error[i] = out.lower[i] = out.upper[i] = -1.0;
      continue;
    }
    // The gradient is averaged over the draws first and the quadratic form taken once, which gives
    // the error of the averaged probability and not an average of errors per draw.
    const double se = std::sqrt(QuadraticForm(std::span<const double>(mean_gradient_[i].data(), free_count_)));
    out.standard_error[i] = se;
    out.lower[i] = mean[i] - kSingleNinetyFivePercentZ * se;
    out.upper[i] = mean[i] + kSingleNinetyFivePercentZ * se;
  }
}

// Reads x_, so PredictMixed must have placed the draw's coefficients there. A false return stops
// at the alternative above the ceiling and leaves those after it with earlier values, so obs_ must
// not be used then.
bool ProbabilityPredictor::EvaluateUtilities(std::span<const double> raw_record) {
  const ModelStructure& model = in_.model;
  for (int i = 0; i < model.ndv; ++i) {
    obs_.d[i] = raw_record[RawRecordShape{model.nvar, model.nalt}.choice(model.alternative_code[i])];
    obs_.v[i] = 0;
    obs_.e[i] = 0;
    // A negative choice value marks the alternative as unavailable; its v and e are 0, while its
    // rows of value_ and lambda_derivative_ keep old contents.
    if (obs_.d[i] < 0) continue;
    // The columns that do not enter alternative i stay 0 in value_ and lambda_derivative_.
    utility_.Columns(i, raw_record, model.lambda_value, value_[i].data(), lambda_derivative_[i].data());
    double v = utility_.Value(i, value_[i].data(), x_.data());
    if (ClampUtility(v) == UtilityClamp::kAboveCeiling) return false;
    obs_.v[i] = v;
    obs_.e[i] = std::exp(v);
  }
  return true;
}

// Needs obs_ as EvaluateUtilities and Numerators left it for the same record and coefficients.
void ProbabilityPredictor::FillJacobian() {
  const ModelStructure& model = in_.model;
  const ExtraParameterTables& t = tables_;
  const int ndv = model.ndv;
  const int niv = model.niv;
  std::array<bool, kMaxAlternatives> available{};
  for (int i = 0; i < ndv; ++i) available[i] = obs_.d[i] >= 0;

  // The callers sum a row over all alternatives, so entries not filled below have to be 0.
  for (int q = 0; q < free_count_; ++q) std::fill_n(jacobian_[q].begin(), ndv, 0.0);

  // dN(i)/du(i) for a change u(i) of the utility of alternative i alone; the two
  // dogit variants also pass such a change on to the other numerators.
  const ChoiceFamily& family = FamilyOf(model.variant());
  AltValues slope{};
  for (int i = 0; i < ndv; ++i) {
    if (available[i]) slope[i] = family.UtilitySlope(t, obs_, i);
  }

  AltValues u{};
  for (int k = 0; k < niv; ++k) {
    // A change of beta_k moves the utility of alternative i by X(i, k). The entries of unavailable
    // alternatives may be stale, which is why available goes along.
    for (int i = 0; i < ndv; ++i) u[i] = value_[i][k];
    family.UtilityJacobianRow(ndv, t, available, obs_, slope, u, jacobian_[k].data());
  }
  const int lambda_offset = in_.layout.lambda_offset;
  for (int c = 0; c < model.estimated_lambda_count(); ++c) {
    const int group = model.estimated_lambda_groups[c];
    // U_c(i) = sum over the group's columns of beta_k X'(i, k)
    for (int i = 0; i < ndv; ++i) u[i] = utility_.LambdaSlope(i, group, lambda_derivative_[i].data(), x_.data());
    family.UtilityJacobianRow(ndv, t, available, obs_, slope, u, jacobian_[lambda_offset + c].data());
  }
  // Rows that belong neither to a beta nor to an estimated lambda are still 0 here and can get
  // values only from this call.
  family.AddOwnJacobian(ndv, niv, t, available, obs_, slope, jacobian_);
}

double ProbabilityPredictor::QuadraticForm(std::span<const double> g) const {
  // g' V g over the packed lower triangle: each off-diagonal element counts twice.
  double sum = 0;
  for (int q = 0; q < free_count_; ++q) {
    // 0-based start of row q in the packed triangle: for q = 2 it is 3, after the 1 + 2 elements
    // of the rows before. With V = (4, 1, 9) and g = (1, 2) the sum is 4 + 2 * (2 * 1 + 18) = 44.
    const int row = PackedIndex(q + 1, 1, 1, free_count_) - 1;
    double inner = 0;
    for (int r = 0; r < q; ++r) inner += covariance_[row + r] * g[r];
    sum += g[q] * (2.0 * inner + covariance_[row + q] * g[q]);
  }
  return sum;
}

void ProbabilityPredictor::Predict(std::span<const double> raw_record, int number, PredictedObservation& out) {
  const int ndv = in_.model.ndv;
  out.number = number;
  out.computed = false;
  out.highest = -1;
  if (!uniforms_.empty()) {
    PredictMixed(raw_record, number, out);
    return;
  }
  // Both early returns leave computed false and highest at -1, as set above.
  if (!EvaluateUtilities(raw_record)) return;
  if (!FamilyOf(in_.model.variant()).Numerators(ndv, tables_, obs_)) return;
  out.computed = true;

  double highest = 0;
  for (int i = 0; i < ndv; ++i) {
    out.probability[i] = obs_.d[i] >= 0 ? obs_.n[i] / obs_.s : -1.0;
    // The -1 of an unavailable alternative cannot exceed the starting 0, and the strict comparison
    // keeps the first of equal probabilities.
    if (out.probability[i] > highest) {
      highest = out.probability[i];
      out.highest = i;
    }
  }

  FillJacobian();
  std::vector<double>& column_sum = column_sum_;
  for (int q = 0; q < free_count_; ++q) {
    double sum = 0;
    for (int m = 0; m < ndv; ++m) sum += jacobian_[q][m];
    column_sum[q] = sum;
  }
  std::vector<double>& gradient = gradient_;
  for (int i = 0; i < ndv; ++i) {
    if (obs_.d[i] < 0) {
      out.standard_error[i] = -1.0;
      out.lower[i] = -1.0;
      out.upper[i] = -1.0;
      continue;
    }
    const double p = out.probability[i];
    // Quotient rule for N(i) / S. With N = (3, 1), S = 4 and a Jacobian row (3, 0), P(0) is 0.75
    // and its derivative (3 - 0.75 * 3) / 4 = 0.1875.
    for (int q = 0; q < free_count_; ++q) gradient[q] = (jacobian_[q][i] - p * column_sum[q]) / obs_.s;
    const double se = std::sqrt(QuadraticForm(std::span<const double>(gradient.data(), free_count_)));
    out.standard_error[i] = se;
    // The bounds are not cut to the range 0 to 1: p = 0.05 with se = 0.04 gives a lower bound of
    // about -0.028.
    out.lower[i] = p - kSingleNinetyFivePercentZ * se;
    out.upper[i] = p + kSingleNinetyFivePercentZ * se;
  }
}

}  // namespace choicefit
