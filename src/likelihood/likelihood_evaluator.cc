#include "likelihood/likelihood_evaluator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/exact_constants.h"
#include "likelihood/choice_numerators.h"
#include "likelihood/raw_units.h"
#include "model/box_cox_transform.h"
#include "model/extra_parameter_setup.h"

namespace choicefit {
namespace {

// The message is built only on failure: every entry checks the model, and an
// evaluation allocates nothing.
template <class Message>
void Require(bool condition, Message what) {
  if (!condition) throw std::invalid_argument("likelihood evaluation: " + std::string(what()));
}

// ln(N/S); through the logarithms when the quotient underflows, so that a
// representable log-probability never becomes -infinity.
double LogProbability(double numerator, double sum, double probability) {
  if (probability >= DBL_MIN) return std::log(probability);
  return std::log(numerator) - std::log(sum);
}

inline double* PackedRow(double* packed, int a) { return packed + a * (a + 1) / 2; }

}  // namespace

void LikelihoodEvaluator::CheckModel(const LikelihoodModel& model, std::span<double> x) const {
  const ModelStructure& s = model.structure;
  Require(s.nopt >= 1 && s.nopt <= 5, [&] { return "NOPT " + std::to_string(s.nopt) + " is not 1..5"; });
  Require(s.ndv >= 1 && s.ndv <= kMaxAlternatives, [&] { return "NDV " + std::to_string(s.ndv) + " is not 1..10"; });
  Require(s.niv >= 0 && s.niv <= kMaxColumns, [&] { return "niv " + std::to_string(s.niv) + " is not 0..80"; });
  Require(s.nvar >= 0 && s.nvar <= kMaxVariables, [&] { return "nvar " + std::to_string(s.nvar) + " is not 0..300"; });
  Require(model.nwt >= 0 && model.nwt <= s.nvar,
          [&] { return "NWT " + std::to_string(model.nwt) + " is not 0..nvar (" + std::to_string(s.nvar) + ")"; });
  const int n_lambda = s.estimated_lambda_count();
  Require(n_lambda <= kMaxLambdaGroups, [&] { return "more than 10 estimated lambdas"; });
  const ParameterLayout& layout = model.layout;
  Require(layout.free_count <= kMaxParameters && layout.free_count >= layout.lambda_offset + n_lambda &&
              layout.lambda_offset == s.niv + layout.nextra,
          [&] {
            return "the parameter layout does not fit the model (" + std::to_string(layout.free_count) +
                   " free parameters)";
          });
  Require(x.size() >= static_cast<std::size_t>(layout.free_count), [&] { return "the parameter vector is too short"; });
  Require(model.scale_factor.size() >= static_cast<std::size_t>(s.niv), [&] { return "a scale factor is missing"; });
  for (int j = 0; j < s.niv; ++j) {
    Require(s.lambda_group[j] >= 0 && s.lambda_group[j] <= std::min(s.nlam, kMaxLambdaGroups),
            [&] { return "the lambda group of column " + std::to_string(j + 1) + " is not 0..NLAM"; });
    for (int k = 0; k < s.ndv; ++k) {
      Require(s.variable[k][j] >= 0 && s.variable[k][j] <= s.nvar,
              [&] { return "variable number " + std::to_string(s.variable[k][j]) + " is not 0..nvar"; });
    }
  }
  for (int g : s.estimated_lambda_groups) {
    Require(g >= 1 && g <= std::min(s.nlam, kMaxLambdaGroups),
            [&] { return "an estimated lambda group is not 1..NLAM"; });
  }
  for (int k = 0; k < s.ndv; ++k) {
    Require(s.constant_column[k] >= kNoColumn && s.constant_column[k] < s.niv,
            [&] { return "a constant column is out of range"; });
  }
}

void LikelihoodEvaluator::BuildTables() {
  const ModelStructure& s = *structure_;
  std::array<int, kMaxLambdaGroups> slot_of_group{};
  slot_of_group.fill(-1);
  for (int c = 0; c < n_lambda_; ++c) {
    estimated_group_[c] = s.estimated_lambda_groups[c];
    slot_of_group[estimated_group_[c] - 1] = c;
  }
  for (int j = 0; j < niv_; ++j) {
    const int g = s.lambda_group[j];
    fixed_lambda_column_[j] = g > 0 && slot_of_group[g - 1] < 0;
  }
  for (int k = 0; k < ndv_; ++k) {
    active_count_[k] = 0;
    lambda_count_[k] = 0;
    for (int j = 0; j < niv_; ++j) {
      if (s.variable[k][j] <= 0) continue;
      active_[k][active_count_[k]++] = j;
      const int g = s.lambda_group[j];
      if (g > 0 && slot_of_group[g - 1] >= 0) {
        lambda_column_[k][lambda_count_[k]] = j;
        lambda_slot_[k][lambda_count_[k]] = slot_of_group[g - 1];
        ++lambda_count_[k];
      }
    }
    constant_column_[k] = s.constant_column[k];
  }
  generic_constant_count_ = s.generic_constant_count;
  // Columns an alternative never uses stay 0 in the working tables.
  for (auto* table : {&columns_, &first_, &second_}) {
    for (auto& row : *table) row.fill(0);
  }
}

bool LikelihoodEvaluator::Begin(const LikelihoodModel& model, std::span<double> x, int mode, int pass,
                                FinalEntryObserver* observer) {
  CheckModel(model, x);
  ModelStructure& s = model.structure;
  structure_ = &s;
  tables_ = &model.tables;
  x_ = x;
  observer_ = observer;
  variant_ = s.variant();
  mode_ = mode;
  pass_ = pass;
  init_ = model.init;
  nwt_ = model.nwt;
  ndv_ = s.ndv;
  niv_ = s.niv;
  n_ = model.layout.free_count;
  lambda_offset_ = model.layout.lambda_offset;
  n_lambda_ = s.estimated_lambda_count();
  final_entry_ = mode == kFinalEntryMode && pass == 2;
  raw_units_ = final_entry_ && model.nscale == 1;
  shape_ = PreparedRecordShape(s, model.scale_factor, nwt_);
  scale_factor_ = model.scale_factor;
  record_length_ = shape_.length();
  SetRecordStride(record_length_);
  observation_ = 0;
  log_likelihood_ = 0;
  refusal_ = {};
  block_start_ = 0;
  block_totals_started_ = false;
  BuildTables();

  // Extra parameters between x and the tables (mode 1: tables into x).
  if (s.nopt >= 2) MapExtraParameters(s.nopt, x, ndv_, niv_, mode, *tables_);
  if (mode != kValueOnlyMode) std::fill_n(gradient_accumulator_.begin(), n_, 0.0);

  if (pass == 2) {
    if (!RefuseRegion()) return false;
    for (int c = 0; c < n_lambda_; ++c) {
      estimated_lambda_[c] = x[lambda_offset_ + c];
      s.lambda_value[estimated_group_[c] - 1] = estimated_lambda_[c];
    }
  }

  if (raw_units_) ConvertBetasToRawUnits(s, model.scale_factor, x);
  std::fill_n(second_moments_.begin(), n_ * (n_ + 1) / 2, 0.0);
  if (final_entry_ && variant_ == Variant::kLogit) std::fill_n(gradient_products_.begin(), n_ * (n_ + 1) / 2, 0.0);
  if (pass == 1) PrepareConstantsOnly();
  logit_in_record_ = variant_ == Variant::kLogit && pass == 2 && n_lambda_ == 0 && !final_entry_;
  if (logit_in_record_) {
    // The betas do not move during a LOGIT entry of pass 2.
    for (int k = 0; k < ndv_; ++k) {
      for (int i = 0; i < active_count_[k]; ++i) record_beta_[k][i] = x[active_[k][i]];
    }
  }
  return true;
}

// The region of the extra parameters in pass 2: LIN-IPT phi >= 0 and mu <= 1, BT-IPT mu >= 0.
bool LikelihoodEvaluator::RefuseRegion() {
  const ExtraParameterTables& t = *tables_;
  const auto refuse = [&](UnallowedTest test, int p) {
    refusal_.test = test;
    refusal_.parameter = p;
    refusal_.value = x_[p];
    return false;
  };
  const int phi_start = niv_;
  const int mu_start = niv_ + t.n_phi;
  if (variant_ == Variant::kLinIptLogit) {
    for (int p = phi_start; p < mu_start; ++p) {
      if (x_[p] < 0) return refuse(UnallowedTest::kNegativePhi, p);
    }
    for (int p = mu_start; p < mu_start + t.n_mu; ++p) {
      if (x_[p] > 1) return refuse(UnallowedTest::kMuAboveOne, p);
    }
  } else if (variant_ == Variant::kBtIptLogit) {
    for (int p = mu_start; p < mu_start + t.n_mu; ++p) {
      if (x_[p] < 0) return refuse(UnallowedTest::kNegativeMu, p);
    }
  }
  return true;
}

bool LikelihoodEvaluator::Refuse(UnallowedTest test, int k, double value) {
  refusal_.test = test;
  refusal_.observation = observation_;
  refusal_.alternative = k;
  refusal_.value = value;
  return false;
}

void LikelihoodEvaluator::SetRecordStride(std::size_t doubles) {
  // Pass 1 reads the weight and the choice values only.
  prefetch_bytes_ = (pass_ == 1 ? leading_length() : record_length_) * sizeof(double);
  const std::size_t stride = std::max<std::size_t>(doubles, 1) * sizeof(double);
  prefetch_distance_ = stride * ((kPrefetchBytes + stride - 1) / stride);
}

bool LikelihoodEvaluator::AddObservation(const double* record) {
  ++observation_;
  // The records lie one after another in memory (the mapped window of the scratch file,
  // or a buffer): asking now for the part of a record about 1 KiB ahead that the entry
  // reads lets it arrive while this one is computed. A prefetch never faults, also
  // past the end of the records.
  const auto ahead = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(record) + prefetch_distance_);
  for (std::size_t offset = 0; offset < prefetch_bytes_; offset += kCacheLineBytes) __builtin_prefetch(ahead + offset);
  if (logit_in_record_) return LogitObservation(record);
  if (pass_ == 1) return ConstantsOnlyObservation(record);
  return FullModelObservation(record, StartObservation(record));
}

// Clears the working arrays, takes the choice values and the weight, lists the
// available alternatives; returns the sum of the choice values.
inline double LikelihoodEvaluator::StartObservation(const double* record) {
  ObservationArrays& o = obs_;
  const double* choice = record + shape_.choice_offset();
  o.w = shape_.has_weight() ? record[0] : 1.0;
  o.s = 0;
  o.t = 0;
  int available_count = 0;
  double d_sum = 0;
  for (int k = 0; k < ndv_; ++k) {
    const double d = choice[k];
    o.d[k] = d;
    o.ClearAlternative(k);
    if (d >= 0) {
      available_[available_count++] = k;
      d_sum += d;
    }
  }
  available_count_ = available_count;
  return d_sum;
}

// Pass 1: a logit in the alternatives' constants alone, whatever the variant. The
// utilities are the same in every observation, so their exponentials are taken once
// per entry (PrepareConstantsOnly), and everything but the choice values and the weight
// is the same in every observation with the same choice set: the working arrays are
// rebuilt only when the set differs from the last observation's, and a logarithm is
// taken once per set and alternative. This gives the bits that computing everything
// afresh would give.
void LikelihoodEvaluator::PrepareConstantsOnly() {
  for (int k = 0; k < ndv_; ++k) {
    ConstantUtility& c = constant_utility_[k];
    c = {};
    const int a = constant_column_[k];
    if (a == kNoColumn) {
      c.e = 1;
      continue;
    }
    c.v = generic_constant_count_ > 0 ? 1.0 / ndv_ : x_[a];
    if (c.v > kUtilityCeiling) {
      c.above_ceiling = true;
      continue;
    }
    if (c.v < kUtilityFloor) {
      c.v = kUtilityFloor;
      c.floored = true;
    }
    c.e = std::exp(c.v);
  }
  pattern_ = kNoPattern;
}

bool LikelihoodEvaluator::ConstantsOnlyObservation(const double* record) {
  ObservationArrays& o = obs_;
  const double* choice = record + shape_.choice_offset();
  const double w = shape_.has_weight() ? record[0] : 1.0;
  o.w = w;
  unsigned pattern = 0;  // bit k: alternative k is available
  double d_sum = 0;
  for (int k = 0; k < ndv_; ++k) {
    const double d = choice[k];
    o.d[k] = d;
    if (d >= 0) {
      pattern |= 1u << k;
      d_sum += d;
    }
  }
  if (pattern != pattern_ && !NewChoiceSet(pattern)) return false;

  // The choice values vary from one observation to the next without a pattern, so
  // every term is added rather than the zero ones branched around: the logarithms of
  // the set are finite (N(k) >= exp(floor) > 0, S < 10 exp(ceiling)), so a term with
  // w d = 0 is a zero, and adding a zero leaves a sum that starts at +0 as it is.
  double log_likelihood = log_likelihood_;
  for (int i = 0; i < available_count_; ++i) {
    const int k = available_[i];
    const double p = o.p[k];
    o.r[k] = o.d[k] - p;
    log_likelihood += w * o.d[k] * pattern_log_[k];
  }
  log_likelihood_ = log_likelihood;
  if (mode_ == kValueOnlyMode) return true;
  for (int i = 0; i < available_count_; ++i) {
    const int k = available_[i];
    const int a = constant_column_[k];
    if (a == kNoColumn || o.utility_floored[k]) continue;
    gradient_accumulator_[a] += w * (o.d[k] - d_sum * o.p[k]);
  }
  return true;
}

// The working arrays of a choice set that differs from the last observation's; false
// when one of its constants is above the ceiling.
bool LikelihoodEvaluator::NewChoiceSet(unsigned pattern) {
  ObservationArrays& o = obs_;
  pattern_ = pattern;
  available_count_ = 0;
  o.s = 0;
  o.t = 0;
  for (int k = 0; k < ndv_; ++k) {
    o.ClearAlternative(k);
    if ((pattern >> k & 1u) == 0) continue;
    available_[available_count_++] = k;
    const int a = constant_column_[k];
    if (a != kNoColumn && generic_constant_count_ > 0) x_[a] = 1.0 / ndv_;
    const ConstantUtility& c = constant_utility_[k];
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

bool LikelihoodEvaluator::FullModelObservation(const double* record, double d_sum) {
  LoadColumns(record);
  if (n_lambda_ > 0 && !TransformEstimatedColumns()) return false;
  if (!ComputeUtilities()) return false;
  if (!ChoiceNumerators(variant_, ndv_, niv_, *tables_, x_, obs_, &refusal_)) {
    refusal_.observation = observation_;
    return false;
  }
  AddProbabilities();
  if (mode_ == kValueOnlyMode) return true;
  AddDerivatives(d_sum);
  if (final_entry_) {
    if (observer_ != nullptr) observer_->OnObservation(observation_, obs_, columns_);
    // LOGIT keeps the outer products apart from its exact second derivatives: the
    // two make the robust covariance. The other variants' second moments are them.
    if (variant_ == Variant::kLogit) {
      AddLogitSecondDerivatives(d_sum);
      AddOuterProduct(gradient_products_);
    } else {
      AddOuterProduct(second_moments_);
    }
  }
  return true;
}

// LOGIT outside the final entry, without estimated lambdas: the whole observation in
// one place, the column values used where they lie in the record against the betas in
// the same order. The arithmetic is that of the general path step for step (the same
// operations on the same values in the same order), so both give the same bits.
bool LikelihoodEvaluator::LogitObservation(const double* record) {
  ObservationArrays& o = obs_;
  const double d_sum = StartObservation(record);
  const double w = o.w;
  const int available_count = available_count_;

  // All utilities first: their dot products are independent of each other.
  std::array<double, kMaxAlternatives> v;
  for (int a = 0; a < available_count; ++a) {
    const int k = available_[a];
    const double* column = record + shape_.column_offset(k);
    const double* beta = record_beta_[k].data();
    const int count = active_count_[k];
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += column[i] * beta[i];  // V(k) = sum_j X(k, j) x(j)
    v[a] = sum;
  }
  std::array<double, kMaxAlternatives> e;
  double s = 0;
  for (int a = 0; a < available_count; ++a) {
    const int k = available_[a];
    if (v[a] > kUtilityCeiling) return Refuse(UnallowedTest::kUtilityAboveCeiling, k, v[a]);
    if (v[a] < kUtilityFloor) {
      v[a] = kUtilityFloor;
      o.utility_floored[k] = true;
    }
    o.v[k] = v[a];
    e[a] = std::exp(v[a]);
    o.e[k] = e[a];
    o.n[k] = e[a];
    s += e[a];
  }
  o.s = s;

  std::array<double, kMaxAlternatives> p;
  double log_likelihood = log_likelihood_;
  for (int a = 0; a < available_count; ++a) {
    const int k = available_[a];
    p[a] = e[a] / s;  // P(k) = N(k) / S
    o.p[k] = p[a];
    o.r[k] = o.d[k] - p[a];
    const double wd = w * o.d[k];
    if (wd != 0) log_likelihood += wd * LogProbability(e[a], s, p[a]);
  }
  log_likelihood_ = log_likelihood;
  if (mode_ == kValueOnlyMode) return true;

  double* gradient = gradient_accumulator_.data();
  for (int a = 0; a < available_count; ++a) {
    const int k = available_[a];
    if (o.utility_floored[k]) continue;                // a floored utility does not move
    const double alpha = w * (o.d[k] - d_sum * p[a]);  // dLL/dV(k)
    const double* column = record + shape_.column_offset(k);
    const int* index = active_[k].data();
    const int count = active_count_[k];
    for (int i = 0; i < count; ++i) gradient[index[i]] += alpha * column[i];
  }
  return true;
}

void LikelihoodEvaluator::LoadColumns(const double* record) {
  const ModelStructure& s = *structure_;
  if (final_entry_) {
    // The observer sees zeros for the alternatives that are not available.
    for (int k = 0; k < ndv_; ++k) {
      if (obs_.d[k] >= 0) continue;
      for (int i = 0; i < active_count_[k]; ++i) columns_[k][active_[k][i]] = 0;
    }
  }
  if (!raw_units_) {
    for (int a = 0; a < available_count_; ++a) {
      const int k = available_[a];
      const double* prepared = record + shape_.column_offset(k);
      double* row = columns_[k].data();
      for (int i = 0; i < active_count_[k]; ++i) row[active_[k][i]] = prepared[i];
    }
    return;
  }
  // Final entry of a scaled run: each value is rebuilt in raw units, from X(k, j) or from
  // the raw value the record keeps beside it, and fixed lambdas are applied to the raw
  // value; estimated lambdas follow in TransformEstimatedColumns.
  for (int a = 0; a < available_count_; ++a) {
    const int k = available_[a];
    const double* prepared = record + shape_.column_offset(k);
    double* row = columns_[k].data();
    for (int i = 0; i < active_count_[k]; ++i) {
      const int j = active_[k][i];
      const int raw_index = shape_.RawIndex(k, j);
      if (raw_index == PreparedRecordShape::kFromColumn) {
        // A fixed-lambda column whose factors are 1 holds its raw-unit value already.
        row[j] = fixed_lambda_column_[j] ? prepared[i] : prepared[i] / scale_factor_[j];
        continue;
      }
      double value = record[raw_index];
      if (fixed_lambda_column_[j]) value = BoxCoxValue(value, s.lambda_value[s.lambda_group[j] - 1]);
      row[j] = value;
    }
  }
}

bool LikelihoodEvaluator::TransformEstimatedColumns() {
  for (int a = 0; a < available_count_; ++a) {
    const int k = available_[a];
    for (int i = 0; i < lambda_count_[k]; ++i) {
      const int j = lambda_column_[k][i];
      const int c = lambda_slot_[k][i];
      const double lambda = estimated_lambda_[c];
      if (std::fabs(lambda) > kLargestEstimatedLambda) {
        refusal_.lambda_group = estimated_group_[c];
        return Refuse(UnallowedTest::kLambdaAboveLimit, k, lambda);
      }
      BoxCoxTransform(columns_[k][j], lambda, columns_[k][j], first_[k][j], second_[k][j], mode_);
    }
  }
  return true;
}

bool LikelihoodEvaluator::ComputeUtilities() {
  ObservationArrays& o = obs_;
  const double* beta = x_.data();
  for (int a = 0; a < available_count_; ++a) {
    const int k = available_[a];
    const double* row = columns_[k].data();
    double v = 0;
    for (int i = 0; i < active_count_[k]; ++i) {
      const int j = active_[k][i];
      v += row[j] * beta[j];
    }
    if (v > kUtilityCeiling) return Refuse(UnallowedTest::kUtilityAboveCeiling, k, v);
    if (v < kUtilityFloor) {
      v = kUtilityFloor;
      o.utility_floored[k] = true;
    }
    o.v[k] = v;
    o.e[k] = std::exp(v);
  }
  return true;
}

void LikelihoodEvaluator::AddProbabilities() {
  ObservationArrays& o = obs_;
  for (int a = 0; a < available_count_; ++a) {
    const int k = available_[a];
    const double p = o.n[k] / o.s;
    o.p[k] = p;
    o.r[k] = o.d[k] - p;
    const double wd = o.w * o.d[k];
    if (wd != 0) log_likelihood_ += wd * LogProbability(o.n[k], o.s, p);
  }
}

// dLL/dp = w [sum_k d(k) dN(k)/N(k) - (sum_k d(k)) dS/S] = sum_k gamma(k) dN(k), with
// gamma(k) = w (d(k)/N(k) - sum d / S). For a beta or a lambda dN(k) depends on the
// utility derivatives u(m) linearly, so the observation's gradient is
// sum_k alpha(k) u(k) with alpha(k) = dLL/dV(k), computed once per observation.
void LikelihoodEvaluator::AddDerivatives(double d_sum) {
  const ObservationArrays& o = obs_;
  const ExtraParameterTables& t = *tables_;
  const double w = o.w;
  double* target = final_entry_ ? observation_gradient_.data() : gradient_accumulator_.data();
  if (final_entry_) std::fill_n(observation_gradient_.begin(), n_, 0.0);

  if (variant_ == Variant::kLogit) {
    for (int a = 0; a < available_count_; ++a) {
      const int k = available_[a];
      alpha_[k] = w * (o.d[k] - d_sum * o.p[k]);
    }
  } else {
    const double share = d_sum / o.s;
    for (int a = 0; a < available_count_; ++a) {
      const int k = available_[a];
      gamma_[k] = w * o.d[k] != 0 ? w * (o.d[k] / o.n[k] - share) : -w * share;
    }
    switch (variant_) {
      case Variant::kStandardDogit: {
        // dN(k) = E(k) u(k) + theta(k) sum_m E(m) u(m)
        double tied = 0;
        for (int a = 0; a < available_count_; ++a) tied += t.theta[available_[a]] * gamma_[available_[a]];
        for (int a = 0; a < available_count_; ++a) {
          const int m = available_[a];
          alpha_[m] = o.e[m] * (gamma_[m] + tied);
        }
        break;
      }
      case Variant::kGeneralizedDogit:
        // dN(k) = E(k) u(k) + sum_m theta(k, m) E(m) u(m)
        for (int a = 0; a < available_count_; ++a) {
          const int m = available_[a];
          double tied = 0;
          for (int b = 0; b < available_count_; ++b) tied += t.theta_pair[available_[b]][m] * gamma_[available_[b]];
          alpha_[m] = o.e[m] * (gamma_[m] + tied);
        }
        break;
      case Variant::kLinIptLogit:
        // dN(k) = D(k) u(k), D = E Y / G
        for (int a = 0; a < available_count_; ++a) {
          const int k = available_[a];
          alpha_[k] = gamma_[k] * o.e[k] * o.y[k] / o.g[k];
        }
        break;
      case Variant::kBtIptLogit:
        // dN(k) = N(k) D(k) u(k), D = G^phi E / G; nothing moves a floored exponent
        for (int a = 0; a < available_count_; ++a) {
          const int k = available_[a];
          alpha_[k] = o.exponent_floored[k] ? 0 : gamma_[k] * o.n[k] * o.q[k] * o.e[k] / o.g[k];
        }
        break;
      case Variant::kLogit:
        break;
    }
  }

  // Betas and lambdas: u(k) = X(k, j), or U_c(k) = sum over the group's columns of x(j) X'(k, j).
  const double* beta = x_.data();
  double* lambda_target = target + lambda_offset_;
  for (int a = 0; a < available_count_; ++a) {
    const int k = available_[a];
    if (o.utility_floored[k]) continue;  // a floored utility does not move
    const double alpha = alpha_[k];
    const double* row = columns_[k].data();
    for (int i = 0; i < active_count_[k]; ++i) {
      const int j = active_[k][i];
      target[j] += alpha * row[j];
    }
    for (int i = 0; i < lambda_count_[k]; ++i) {
      const int j = lambda_column_[k][i];
      lambda_target[lambda_slot_[k][i]] += alpha * beta[j] * first_[k][j];
    }
  }

  // Extra parameters: g(p) += gamma(k) dN(k)/dp over the alternatives tied to p.
  double* extra = target + niv_;
  switch (variant_) {
    case Variant::kStandardDogit:
      for (int a = 0; a < available_count_; ++a) {
        const int k = available_[a];
        if (t.theta_index[k] > 0) extra[t.theta_index[k] - 1] += gamma_[k] * o.t;  // dN(k)/dtheta(k) = T
      }
      break;
    case Variant::kGeneralizedDogit:
      for (int a = 0; a < available_count_; ++a) {
        const int k = available_[a];
        for (int b = 0; b < available_count_; ++b) {
          const int m = available_[b];
          const int index = t.theta_pair_index[k][m];
          if (index > 0) extra[index - 1] += gamma_[k] * o.e[m];  // dN(k)/dtheta(k, m) = E(m)
        }
      }
      break;
    case Variant::kLinIptLogit: {
      double* mu_target = extra + t.n_phi;
      for (int a = 0; a < available_count_; ++a) {
        const int k = available_[a];
        if (t.phi_index[k] > 0) {
          const double phi = t.phi[k];
          const double d_factor = o.e[k] * o.y[k] / o.g[k];
          // Limit of (D - Y ln Y)/phi as phi -> 0, with ln Y = ln G / phi.
          const double dn = phi <= kExtraParameterTolerance ? -0.5 * d_factor * o.e[k]
                                                            : (d_factor - o.y[k] * std::log(o.g[k]) / phi) / phi;
          extra[t.phi_index[k] - 1] += gamma_[k] * dn;
        }
        if (t.mu_index[k] > 0) mu_target[t.mu_index[k] - 1] -= gamma_[k];  // dN(k)/dmu(k) = -1
      }
      break;
    }
    case Variant::kBtIptLogit: {
      double* mu_target = extra + t.n_phi;
      for (int a = 0; a < available_count_; ++a) {
        const int k = available_[a];
        if (o.exponent_floored[k]) continue;
        if (t.phi_index[k] > 0) {
          const double phi = t.phi[k];
          const double log_g = std::log(o.g[k]);
          double dn;
          if (std::fabs(phi) <= kExtraParameterTolerance) {
            dn = 0.5 * o.n[k] * log_g * log_g;
          } else {
            const double b = (o.q[k] - 1) / phi;
            dn = (o.q[k] * log_g - b) * o.n[k] / phi;
          }
          extra[t.phi_index[k] - 1] += gamma_[k] * dn;
        }
        // dN(k)/dmu(k) = N G^(phi - 1)
        if (t.mu_index[k] > 0) mu_target[t.mu_index[k] - 1] += gamma_[k] * o.n[k] * o.q[k] / o.g[k];
      }
      break;
    }
    case Variant::kLogit:
      break;
  }

  if (final_entry_) {
    for (int p = 0; p < n_; ++p) gradient_accumulator_[p] += observation_gradient_[p];
  }
}

// LOGIT: -LL of the observation is w [sum d ln S - sum d V], so its Hessian is
// w (sum d) Cov_P(V_a, V_b) - w sum_k (d(k) - (sum d) P(k)) V_ab(k), where V_a is the
// derivative of the utility in parameter a (X(k, j) or U_c(k)) and V_ab is non-zero
// only for lambda-beta (X'(k, j)) and lambda-lambda (x(j) X''(k, j)) pairs.
void LikelihoodEvaluator::AddLogitSecondDerivatives(double d_sum) {
  const ObservationArrays& o = obs_;
  const double* beta = x_.data();
  double* h = second_moments_.data();
  const double wd = o.w * d_sum;

  std::fill_n(column_mean_.begin(), niv_, 0.0);
  std::fill_n(lambda_utility_mean_.begin(), n_lambda_, 0.0);
  for (int a = 0; a < available_count_; ++a) {
    const int k = available_[a];
    std::fill_n(lambda_utility_[k].begin(), n_lambda_, 0.0);
    if (o.utility_floored[k]) continue;
    const double p = o.p[k];
    for (int i = 0; i < active_count_[k]; ++i) {
      const int j = active_[k][i];
      column_mean_[j] += p * columns_[k][j];
    }
    for (int i = 0; i < lambda_count_[k]; ++i) {
      const int j = lambda_column_[k][i];
      lambda_utility_[k][lambda_slot_[k][i]] += beta[j] * first_[k][j];
    }
    for (int c = 0; c < n_lambda_; ++c) lambda_utility_mean_[c] += p * lambda_utility_[k][c];
  }

  for (int a = 0; a < available_count_; ++a) {
    const int k = available_[a];
    const double weight = wd * o.p[k];
    const bool moves = !o.utility_floored[k];
    for (int j = 0; j < niv_; ++j) column_deviation_[j] = -column_mean_[j];
    if (moves) {
      for (int i = 0; i < active_count_[k]; ++i) {
        const int j = active_[k][i];
        column_deviation_[j] += columns_[k][j];
      }
    }
    for (int j = 0; j < niv_; ++j) {
      const double dj = weight * column_deviation_[j];
      if (dj == 0) continue;
      double* row = PackedRow(h, j);
      for (int i = 0; i <= j; ++i) row[i] += dj * column_deviation_[i];
    }
    for (int c = 0; c < n_lambda_; ++c) {
      const double dc = weight * (lambda_utility_[k][c] - lambda_utility_mean_[c]);
      double* row = PackedRow(h, lambda_offset_ + c);
      for (int i = 0; i < niv_; ++i) row[i] += dc * column_deviation_[i];
      for (int c2 = 0; c2 <= c; ++c2)
        row[lambda_offset_ + c2] += dc * (lambda_utility_[k][c2] - lambda_utility_mean_[c2]);
    }
    if (!moves) continue;
    const double residual = o.w * (o.d[k] - d_sum * o.p[k]);
    for (int i = 0; i < lambda_count_[k]; ++i) {
      const int j = lambda_column_[k][i];
      const int c = lambda_slot_[k][i];
      double* row = PackedRow(h, lambda_offset_ + c);
      row[j] -= residual * first_[k][j];
      row[lambda_offset_ + c] -= residual * beta[j] * second_[k][j];
    }
  }
}

void LikelihoodEvaluator::AddOuterProduct(std::array<double, kMaxPacked>& sum) {
  double* h = sum.data();
  const double* g = observation_gradient_.data();
  for (int a = 0; a < n_; ++a) {
    const double ga = g[a];
    if (ga == 0) continue;
    double* row = PackedRow(h, a);
    for (int b = 0; b <= a; ++b) row[b] += ga * g[b];
  }
}

UnallowedPoint LikelihoodEvaluator::Finish(std::span<double> gradient, double& f) {
  if (refusal_.allowed() && !std::isfinite(log_likelihood_)) {
    refusal_.test = UnallowedTest::kNonFiniteLikelihood;
    refusal_.value = log_likelihood_;
  }
  if (!refusal_.allowed()) {
    f = 2 * f;
    return refusal_;
  }
  if (pass_ == 1 && (!constants_only_evaluated_ || -log_likelihood_ < lowest_constants_only_f_)) {
    constants_only_evaluated_ = true;
    lowest_constants_only_f_ = -log_likelihood_;
  }
  if (mode_ == kFirstEntryMode && pass_ == 2) {
    recorded_.finit = log_likelihood_;
    recorded_.finit_recorded = true;
    if (init_ == 0) {
      // The constants-only model's maximum, which the ratio test and rho-squared compare with.
      recorded_.fzero = constants_only_evaluated_ ? -lowest_constants_only_f_ : log_likelihood_;
      recorded_.fzero_recorded = true;
    }
  }
  f = -log_likelihood_;
  if (mode_ == kValueOnlyMode) return refusal_;
  for (int p = 0; p < n_; ++p) gradient[p] = -gradient_accumulator_[p];
  if (variant_ == Variant::kStandardDogit || variant_ == Variant::kGeneralizedDogit) {
    // theta = x^2: dtheta/dx = 2x, and a small factor at x = 0 so that the entry still moves.
    const int end = niv_ + tables_->n_theta;
    for (int p = niv_; p < end; ++p) gradient[p] *= x_[p] == 0 ? kSingleTwoThousandths : 2 * x_[p];
  }
  return refusal_;
}

void LikelihoodEvaluator::EndBlock() {
  if (observation_ == block_start_) return;
  block_start_ = observation_;
  const bool gradient = mode_ != kValueOnlyMode;  // mode 4 leaves the last gradient as it was
  if (!block_totals_started_) {
    // The first block's sums are the totals as they are (so a sample of one block
    // sums exactly as a single running sum).
    block_totals_started_ = true;
    total_log_likelihood_ = log_likelihood_;
    if (gradient) std::copy_n(gradient_accumulator_.begin(), n_, total_gradient_.begin());
  } else {
    total_log_likelihood_ += log_likelihood_;
    if (gradient) {
      for (int p = 0; p < n_; ++p) total_gradient_[p] += gradient_accumulator_[p];
    }
  }
  log_likelihood_ = 0;
  if (gradient) std::fill_n(gradient_accumulator_.begin(), n_, 0.0);
}

void LikelihoodEvaluator::TakeBlockTotals() {
  if (!block_totals_started_) return;
  log_likelihood_ = total_log_likelihood_;
  if (mode_ != kValueOnlyMode) std::copy_n(total_gradient_.begin(), n_, gradient_accumulator_.begin());
}

void LikelihoodEvaluator::EvaluateBlocks(const ScratchFile& channel2, int nobs, BlockRunner& runner) {
  const int blocks = BlockCount(nobs);
  const bool leading = pass_ == 1 && channel2.leading_part() == leading_length();
  const ScratchFile& source = leading ? channel2.leading() : channel2;
  const std::size_t length = leading ? leading_length() : record_length();
  SetRecordStride(length);

  // Storage for the workers and the block sums, kept from one entry to the next.
  std::vector<Worker>& workers = workers_.workers;
  if (workers.size() < static_cast<std::size_t>(runner.threads())) {
    workers.resize(static_cast<std::size_t>(runner.threads()));
  }
  if (workers_.blocks.size() < static_cast<std::size_t>(blocks)) workers_.blocks.resize(static_cast<std::size_t>(blocks));
  for (Worker& w : workers) {
    if (!w.evaluator) w.evaluator = std::make_unique<LikelihoodEvaluator>();
    const std::size_t doubles = static_cast<std::size_t>(kObservationsPerBlock) * length;
    if (w.records.size() < doubles) w.records.resize(doubles);
    // The plan of this entry, with a parameter vector and tables of the worker's own:
    // an observation may write both (a phi at its limit), which the pass merges after.
    LikelihoodEvaluator& e = *w.evaluator;
    e = *this;
    std::copy_n(x_.begin(), n_, w.x.begin());
    w.tables = *tables_;
    e.x_ = std::span<double>(w.x.data(), static_cast<std::size_t>(n_));
    e.tables_ = &w.tables;
  }

  // Two pointers, so that the task fits the function object without an allocation.
  struct Pass {
    const ScratchFile* source;
    std::size_t length;
    int nobs;
  } const pass{&source, length, nobs};
  const auto run_block = [this, &pass](int worker, int block) {
    const ScratchFile& source = *pass.source;
    const std::size_t length = pass.length;
    const int nobs = pass.nobs;
    Worker& w = workers_.workers[static_cast<std::size_t>(worker)];
    LikelihoodEvaluator& e = *w.evaluator;
    BlockSum& sum = workers_.blocks[static_cast<std::size_t>(block)];
    const int first = block * kObservationsPerBlock;
    const int count = std::min(kObservationsPerBlock, nobs - first);
    const std::size_t got = source.ReadRecordsAt(static_cast<std::size_t>(first), static_cast<std::size_t>(count),
                                                 length, w.records.data());
    e.observation_ = first;
    e.log_likelihood_ = 0;
    if (mode_ != kValueOnlyMode) std::fill_n(e.gradient_accumulator_.begin(), n_, 0.0);
    e.refusal_ = {};
    sum.short_at = -1;
    for (std::size_t i = 0; i < got; ++i) {
      if (!e.AddObservation(w.records.data() + i * length)) break;
    }
    if (e.refusal_.allowed() && got < static_cast<std::size_t>(count)) sum.short_at = first + static_cast<int>(got);
    sum.log_likelihood = e.log_likelihood_;
    if (mode_ != kValueOnlyMode) std::copy_n(e.gradient_accumulator_.begin(), n_, sum.gradient.begin());
    sum.refusal = e.refusal_;
  };
  const BlockRunner::Task task = run_block;
  runner.Run(blocks, task);

  // The block sums in block order; the first block that refuses the point, or whose
  // records end early, ends the entry as it would have ended it in one thread.
  const bool gradient = mode_ != kValueOnlyMode;
  for (int b = 0; b < blocks; ++b) {
    const BlockSum& sum = workers_.blocks[static_cast<std::size_t>(b)];
    if (!sum.refusal.allowed()) {
      refusal_ = sum.refusal;
      return;
    }
    if (sum.short_at >= 0) ThrowShortChannel(sum.short_at, nobs);
    if (b == 0) {
      log_likelihood_ = sum.log_likelihood;
      if (gradient) std::copy_n(sum.gradient.begin(), n_, gradient_accumulator_.begin());
    } else {
      log_likelihood_ += sum.log_likelihood;
      if (gradient) {
        for (int p = 0; p < n_; ++p) gradient_accumulator_[p] += sum.gradient[p];
      }
    }
  }
  observation_ = nobs;
  // What observations wrote into the parameter vector and the tables (the same
  // values whichever observation wrote them).
  for (Worker& w : workers) {
    for (int p = 0; p < n_; ++p) {
      if (w.x[p] != x_[p]) x_[p] = w.x[p];
    }
    for (int k = 0; k < ndv_; ++k) {
      if (w.tables.phi[k] != tables_->phi[k]) tables_->phi[k] = w.tables.phi[k];
    }
  }
}

void LikelihoodEvaluator::ThrowShortChannel(int read, int nobs) {
  throw IoError({"channel 2", "", 0, 0}, "the prepared records end after " + std::to_string(read) + " of " +
                                             std::to_string(nobs) + " observations");
}

}  // namespace choicefit
