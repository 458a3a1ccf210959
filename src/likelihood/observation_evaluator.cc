#include "likelihood/observation_evaluator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <span>

#include "common/exact_constants.h"
#include "families/choice_probabilities.h"
#include "families/family_factory.h"
#include "model/box_cox_transform.h"
#include "model/utility_function.h"

namespace choicefit {
namespace {

constexpr std::size_t kCacheLineBytes = 64;

inline double* PackedRow(double* packed, int a) { return packed + a * (a + 1) / 2; }

// V(k) = sum_j X(k, j) x(j), from the columns of k where they lie in the record.
inline double RecordUtility(const EvaluationPlan& plan, const double* record, int k) {
  return UtilityFunction::Sum(record + plan.shape.column_offset(k), plan.record_beta[k].data(),
                              plan.active_count[k]);
}

}  // namespace

void ObservationEvaluator::Start(const EvaluationPlan& plan, int observations_before, EvaluationSums* sums,
                                 SecondMomentSums* moments, FinalEntryObserver* observer) {
  plan_ = &plan;
  Reserve(plan.n);
  sums_ = sums;
  moments_ = moments;
  observer_ = observer;
  observation_ = observations_before;
  refusal_ = {};
  pattern_ = kNoPattern;
  search_type_ = SearchType(*plan.family);
  // Columns an alternative never uses stay 0 in the working tables.
  for (auto* table : {&columns_, &first_, &second_}) {
    for (auto& row : *table) row.fill(0);
  }
}

void ObservationEvaluator::Reserve(int parameters) {
  if (observation_gradient_.size() < static_cast<std::size_t>(parameters)) {
    observation_gradient_.resize(static_cast<std::size_t>(parameters));
  }
}

bool ObservationEvaluator::Refuse(UnallowedTest test, int k, double value) {
  refusal_.test = test;
  refusal_.observation = observation_;
  refusal_.alternative = k;
  refusal_.value = value;
  return false;
}

bool ObservationEvaluator::Add(const double* record) {
  const EvaluationPlan& p = *plan_;
  ++observation_;
  ++sums_->observations;
  // The records lie one after another in memory (the mapped window of the scratch file,
  // or a buffer): asking now for the part of a record about 1 KiB ahead that the entry
  // reads lets it arrive while this one is computed. A prefetch never faults, also
  // past the end of the records.
  const auto ahead = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(record) + p.prefetch_distance);
  for (std::size_t offset = 0; offset < p.prefetch_bytes; offset += kCacheLineBytes) __builtin_prefetch(ahead + offset);
  if (p.in_record) {
    return WithSearchType(search_type_, [&](auto family) {
      return InRecordObservation<typename decltype(family)::type>(record);
    });
  }
  if (p.pass == 1) return ConstantsOnlyObservation(record);
  return FullModelObservation(record, StartObservation(record));
}

// Clears the working arrays, takes the choice values and the weight, lists the
// available alternatives; returns the sum of the choice values.
inline double ObservationEvaluator::StartObservation(const double* record) {
  const EvaluationPlan& p = *plan_;
  ObservationArrays& o = obs_;
  const double* choice = record + p.shape.choice_offset();
  o.w = p.shape.has_weight() ? record[0] : 1.0;
  o.s = 0;
  o.t = 0;
  int available_count = 0;
  unsigned seen = 0;
  double d_sum = 0;
  for (int k = 0; k < p.ndv; ++k) {
    const double d = choice[k];
    o.d[k] = d;
    o.ClearAlternative(k);
    if (d >= 0) {
      available_[available_count++] = k;
      seen |= 1u << k;
      d_sum += d;
    }
  }
  available_count_ = available_count;
  sums_->alternatives_seen |= seen;
  return d_sum;
}

// Pass 1: a logit in the alternatives' constants alone, whatever the variant. The
// utilities are the same in every observation, so their exponentials are taken once
// per entry (in the plan), and everything but the choice values and the weight is the
// same in every observation with the same choice set: the working arrays are rebuilt
// only when the set differs from the last observation's, and a logarithm is taken
// once per set and alternative. This gives the bits that computing everything afresh
// would give.
bool ObservationEvaluator::ConstantsOnlyObservation(const double* record) {
  const EvaluationPlan& plan = *plan_;
  ObservationArrays& o = obs_;
  const double* choice = record + plan.shape.choice_offset();
  const double w = plan.shape.has_weight() ? record[0] : 1.0;
  o.w = w;
  unsigned pattern = 0;  // bit k: alternative k is available
  double d_sum = 0;
  for (int k = 0; k < plan.ndv; ++k) {
    const double d = choice[k];
    o.d[k] = d;
    if (d >= 0) {
      pattern |= 1u << k;
      d_sum += d;
    }
  }
  sums_->alternatives_seen |= pattern;
  if (pattern != pattern_ && !NewChoiceSet(pattern)) return false;

  // The choice values vary from one observation to the next without a pattern, so
  // every term is added rather than the zero ones branched around: the logarithms of
  // the set are finite (N(k) >= exp(floor) > 0, S < 10 exp(ceiling)), so a term with
  // w d = 0 is a zero, and adding a zero leaves a sum that starts at +0 as it is.
  double log_likelihood = sums_->log_likelihood;
  for (int i = 0; i < available_count_; ++i) {
    const int k = available_[i];
    const double p = o.p[k];
    o.r[k] = o.d[k] - p;
    log_likelihood += w * o.d[k] * pattern_log_[k];
  }
  sums_->log_likelihood = log_likelihood;
  if (!plan.gradient) return true;
  double* gradient = sums_->gradient.data();
  for (int i = 0; i < available_count_; ++i) {
    const int k = available_[i];
    const int a = plan.constant_column[k];
    if (a == kNoColumn || o.utility_floored[k]) continue;
    gradient[a] += w * (o.d[k] - d_sum * o.p[k]);
  }
  return true;
}

// The working arrays of a choice set that differs from the last observation's; false
// when one of its constants is above the ceiling.
bool ObservationEvaluator::NewChoiceSet(unsigned pattern) {
  const EvaluationPlan& plan = *plan_;
  ObservationArrays& o = obs_;
  pattern_ = pattern;
  available_count_ = 0;
  o.s = 0;
  o.t = 0;
  for (int k = 0; k < plan.ndv; ++k) {
    o.ClearAlternative(k);
    if ((pattern >> k & 1u) == 0) continue;
    available_[available_count_++] = k;
    const EvaluationPlan::ConstantUtility& c = plan.constant_utility[k];
    if (c.above_ceiling) {
      pattern_ = kNoPattern;
      return Refuse(UnallowedTest::kUtilityAboveCeiling, k, c.v);
    }
    o.v[k] = c.v;
    o.utility_floored[k] = c.floored;
    o.e[k] = c.e;
    o.n[k] = c.e;
  }
  double s = 0;
  for (int i = 0; i < available_count_; ++i) s += o.n[available_[i]];  // S = sum of the available N(k)
  o.s = s;
  for (int i = 0; i < available_count_; ++i) {
    const int k = available_[i];
    o.p[k] = o.n[k] / s;
    pattern_log_[k] = LogProbability(o.n[k], s, o.p[k]);
  }
  return true;
}

bool ObservationEvaluator::FullModelObservation(const double* record, double d_sum) {
  const EvaluationPlan& p = *plan_;
  LoadColumns(record);
  if (p.n_lambda > 0 && !TransformEstimatedColumns()) return false;
  if (!ComputeUtilities()) return false;
  if (!p.family->Numerators(p.ndv, p.tables, obs_, &refusal_)) {
    refusal_.observation = observation_;
    return false;
  }
  AddChoiceProbabilities(obs_, available_.data(), available_count_, p.capabilities.log_numerators,
                         sums_->log_likelihood);
  if (!p.gradient) return true;
  AddDerivatives(d_sum);
  if (p.final_entry) {
    ++moments_->observations;
    if (observer_ != nullptr) observer_->OnObservation(observation_, obs_, columns_);
    // A family with the exact Hessian keeps the outer products apart from its second
    // derivatives: the two make the robust covariance. The others' second moments are them.
    if (p.capabilities.exact_hessian) {
      AddLogitSecondDerivatives(d_sum);
      AddOuterProduct(moments_->gradient_products);
    } else {
      AddOuterProduct(moments_->second_moments);
    }
  }
  return true;
}

// Pass 2 outside the final entry, without estimated lambdas: the utilities and the
// gradient of the betas from the column values where they lie in the record, against
// the betas in the same order (the products and sums of ComputeUtilities and
// AddDerivatives, so the same bits), and the rest from the family's search path.
template <class Family>
bool ObservationEvaluator::InRecordObservation(const double* record) {
  const EvaluationPlan& plan = *plan_;
  const auto& family = static_cast<const Family&>(*plan.family);
  ObservationArrays& o = obs_;
  const double d_sum = StartObservation(record);
  const int available_count = available_count_;

  // All utilities first: their dot products are independent of each other.
  AltValues v;
  for (int a = 0; a < available_count; ++a) v[a] = RecordUtility(plan, record, available_[a]);
  for (int a = 0; a < available_count; ++a) {
    const int k = available_[a];
    const UtilityClamp clamp = ClampUtility(v[a]);
    if (clamp == UtilityClamp::kAboveCeiling) return Refuse(UnallowedTest::kUtilityAboveCeiling, k, v[a]);
    if (clamp == UtilityClamp::kFloored) o.utility_floored[k] = true;
    o.v[k] = v[a];
  }
  double* gradient = sums_->gradient.data();
  const SearchObservation in{o, available_.data(), available_count, v.data(), d_sum, plan.gradient};
  if (!family.SearchLikelihood(plan.ndv, plan.tables, plan.search_entry, in, sums_->log_likelihood, gamma_,
                                     alpha_, gradient + plan.niv, &refusal_)) {
    refusal_.observation = observation_;
    return false;
  }
  if (!plan.gradient) return true;
  for (int a = 0; a < available_count; ++a) {
    const int k = available_[a];
    if (o.utility_floored[k]) continue;  // a floored utility does not move
    const double alpha = alpha_[k];      // dLL/dV(k)
    const double* column = record + plan.shape.column_offset(k);
    const int* index = plan.active[k].data();
    const int count = plan.active_count[k];
    for (int i = 0; i < count; ++i) gradient[index[i]] += alpha * column[i];
  }
  return true;
}

void ObservationEvaluator::LoadColumns(const double* record) {
  const EvaluationPlan& p = *plan_;
  if (p.final_entry) {
    // The observer sees zeros for the alternatives that are not available.
    for (int k = 0; k < p.ndv; ++k) {
      if (obs_.d[k] >= 0) continue;
      for (int i = 0; i < p.active_count[k]; ++i) columns_[k][p.active[k][i]] = 0;
    }
  }
  if (!p.raw_units) {
    for (int a = 0; a < available_count_; ++a) {
      const int k = available_[a];
      const double* prepared = record + p.shape.column_offset(k);
      double* row = columns_[k].data();
      for (int i = 0; i < p.active_count[k]; ++i) row[p.active[k][i]] = prepared[i];
    }
    return;
  }
  // Final entry of a scaled run: each value is rebuilt in raw units, from X(k, j) or from
  // the raw value the record keeps beside it, and fixed lambdas are applied to the raw
  // value; estimated lambdas follow in TransformEstimatedColumns.
  for (int a = 0; a < available_count_; ++a) {
    const int k = available_[a];
    const double* prepared = record + p.shape.column_offset(k);
    double* row = columns_[k].data();
    for (int i = 0; i < p.active_count[k]; ++i) {
      const int j = p.active[k][i];
      const int raw_index = p.shape.RawIndex(k, j);
      if (raw_index == PreparedRecordShape::kFromColumn) {
        // A fixed-lambda column whose factors are 1 holds its raw-unit value already.
        row[j] = p.fixed_lambda_column[j] ? prepared[i] : prepared[i] / p.scale_factor[j];
        continue;
      }
      double value = record[raw_index];
      if (p.fixed_lambda_column[j]) value = BoxCoxValue(value, p.fixed_lambda[j]);
      row[j] = value;
    }
  }
}

bool ObservationEvaluator::TransformEstimatedColumns() {
  const EvaluationPlan& p = *plan_;
  for (int a = 0; a < available_count_; ++a) {
    const int k = available_[a];
    for (int i = 0; i < p.lambda_count[k]; ++i) {
      const int j = p.lambda_column[k][i];
      const int c = p.lambda_slot[k][i];
      const double lambda = p.estimated_lambda[c];
      if (std::fabs(lambda) > kLargestEstimatedLambda) {
        refusal_.lambda_group = p.estimated_group[c];
        return Refuse(UnallowedTest::kLambdaAboveLimit, k, lambda);
      }
      BoxCoxTransform(columns_[k][j], lambda, columns_[k][j], first_[k][j], second_[k][j], p.mode);
    }
  }
  return true;
}

bool ObservationEvaluator::ComputeUtilities() {
  const EvaluationPlan& p = *plan_;
  ObservationArrays& o = obs_;
  const double* beta = p.x.data();
  std::array<double, kMaxAlternatives> v;
  for (int a = 0; a < available_count_; ++a) {
    const int k = available_[a];
    double sum = p.utility.Value(k, columns_[k].data(), beta);
    const UtilityClamp clamp = ClampUtility(sum);
    if (clamp == UtilityClamp::kAboveCeiling) return Refuse(UnallowedTest::kUtilityAboveCeiling, k, sum);
    if (clamp == UtilityClamp::kFloored) o.utility_floored[k] = true;
    o.v[k] = sum;
    v[a] = sum;
  }
  // Numerators from the utilities: E is kept for the outputs of the final entry alone.
  if (p.capabilities.numerators_from_utilities && !p.final_entry) return true;
  std::array<double, kMaxAlternatives> e;
  const auto count = static_cast<std::size_t>(available_count_);
  ExpUtilities(std::span<const double>(v.data(), count), std::span<double>(e.data(), count));
  for (int a = 0; a < available_count_; ++a) o.e[available_[a]] = e[a];
  return true;
}

// dLL/dp = w [sum_k d(k) dN(k)/N(k) - (sum_k d(k)) dS/S] = sum_k gamma(k) dN(k), with
// gamma(k) = w (d(k)/N(k) - sum d / S). For a beta or a lambda dN(k) depends on the
// utility derivatives u(m) linearly, so the observation's gradient is
// sum_k alpha(k) u(k) with alpha(k) = dLL/dV(k), computed once per observation.
void ObservationEvaluator::AddDerivatives(double d_sum) {
  const EvaluationPlan& p = *plan_;
  const ObservationArrays& o = obs_;
  double* target = p.final_entry ? observation_gradient_.data() : sums_->gradient.data();
  if (p.final_entry) std::fill_n(observation_gradient_.begin(), p.n, 0.0);

  p.family->UtilityGradientWeights(p.tables, o, available_.data(), available_count_, d_sum, gamma_, alpha_);

  // Betas and lambdas: u(k) = X(k, j), or U_c(k) = sum over the group's columns of x(j) X'(k, j).
  const double* beta = p.x.data();
  double* lambda_target = target + p.lambda_offset;
  for (int a = 0; a < available_count_; ++a) {
    const int k = available_[a];
    if (o.utility_floored[k]) continue;  // a floored utility does not move
    const double alpha = alpha_[k];
    const double* row = columns_[k].data();
    for (int i = 0; i < p.active_count[k]; ++i) {
      const int j = p.active[k][i];
      target[j] += alpha * row[j];
    }
    for (int i = 0; i < p.lambda_count[k]; ++i) {
      const int j = p.lambda_column[k][i];
      lambda_target[p.lambda_slot[k][i]] += alpha * beta[j] * first_[k][j];
    }
  }

  // Extra parameters: g(p) += gamma(k) dN(k)/dp over the alternatives tied to p.
  p.family->AddOwnGradient(p.tables, o, available_.data(), available_count_, gamma_, target + p.niv);

  if (p.final_entry) {
    for (int q = 0; q < p.n; ++q) sums_->gradient[q] += observation_gradient_[q];
  }
}

// LOGIT: -LL of the observation is w [sum d ln S - sum d V], so its Hessian is
// w (sum d) Cov_P(V_a, V_b) - w sum_k (d(k) - (sum d) P(k)) V_ab(k), where V_a is the
// derivative of the utility in parameter a (X(k, j) or U_c(k)) and V_ab is non-zero
// only for lambda-beta (X'(k, j)) and lambda-lambda (x(j) X''(k, j)) pairs.
void ObservationEvaluator::AddLogitSecondDerivatives(double d_sum) {
  const EvaluationPlan& p = *plan_;
  const ObservationArrays& o = obs_;
  const double* beta = p.x.data();
  double* h = moments_->second_moments.data();
  const double wd = o.w * d_sum;
  const int niv = p.niv;
  const int n_lambda = p.n_lambda;
  const int lambda_offset = p.lambda_offset;

  std::fill_n(column_mean_.begin(), niv, 0.0);
  std::fill_n(lambda_utility_mean_.begin(), n_lambda, 0.0);
  for (int a = 0; a < available_count_; ++a) {
    const int k = available_[a];
    std::fill_n(lambda_utility_[k].begin(), n_lambda, 0.0);
    if (o.utility_floored[k]) continue;
    const double pk = o.p[k];
    for (int i = 0; i < p.active_count[k]; ++i) {
      const int j = p.active[k][i];
      column_mean_[j] += pk * columns_[k][j];
    }
    for (int i = 0; i < p.lambda_count[k]; ++i) {
      const int j = p.lambda_column[k][i];
      lambda_utility_[k][p.lambda_slot[k][i]] += beta[j] * first_[k][j];
    }
    for (int c = 0; c < n_lambda; ++c) lambda_utility_mean_[c] += pk * lambda_utility_[k][c];
  }

  for (int a = 0; a < available_count_; ++a) {
    const int k = available_[a];
    const double weight = wd * o.p[k];
    const bool moves = !o.utility_floored[k];
    for (int j = 0; j < niv; ++j) column_deviation_[j] = -column_mean_[j];
    if (moves) {
      for (int i = 0; i < p.active_count[k]; ++i) {
        const int j = p.active[k][i];
        column_deviation_[j] += columns_[k][j];
      }
    }
    for (int j = 0; j < niv; ++j) {
      const double dj = weight * column_deviation_[j];
      if (dj == 0) continue;
      double* row = PackedRow(h, j);
      for (int i = 0; i <= j; ++i) row[i] += dj * column_deviation_[i];
    }
    for (int c = 0; c < n_lambda; ++c) {
      const double dc = weight * (lambda_utility_[k][c] - lambda_utility_mean_[c]);
      double* row = PackedRow(h, lambda_offset + c);
      for (int i = 0; i < niv; ++i) row[i] += dc * column_deviation_[i];
      for (int c2 = 0; c2 <= c; ++c2)
        row[lambda_offset + c2] += dc * (lambda_utility_[k][c2] - lambda_utility_mean_[c2]);
    }
    if (!moves) continue;
    const double residual = o.w * (o.d[k] - d_sum * o.p[k]);
    for (int i = 0; i < p.lambda_count[k]; ++i) {
      const int j = p.lambda_column[k][i];
      const int c = p.lambda_slot[k][i];
      double* row = PackedRow(h, lambda_offset + c);
      row[j] -= residual * first_[k][j];
      row[lambda_offset + c] -= residual * beta[j] * second_[k][j];
    }
  }
}

void ObservationEvaluator::AddOuterProduct(std::vector<double>& sum) {
  double* h = sum.data();
  const double* g = observation_gradient_.data();
  for (int a = 0; a < plan_->n; ++a) {
    const double ga = g[a];
    if (ga == 0) continue;
    double* row = PackedRow(h, a);
    for (int b = 0; b <= a; ++b) row[b] += ga * g[b];
  }
}

}  // namespace choicefit
