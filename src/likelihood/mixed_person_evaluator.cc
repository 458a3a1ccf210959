/*
 * Averages a person's likelihood over simulated coefficient draws, using the plain logit kernel as
 * its inner engine. Start builds a private copy of the plan whose parameter vector is a buffer
 * that SetDraw rewrites, so the kernel sees each draw as an ordinary fixed-coefficient point. Add
 * turns uniforms into coefficients, runs the kernel over the person's records once per draw, then
 * combines the draws into a log-likelihood, a gradient and optional second moments. Observation
 * depends on the averaged probabilities left by the latest Add with outputs on, so it must follow
 * the Add of the same person.
 */
#include "likelihood/mixed_person_evaluator.h"

#include <algorithm>
#include <cmath>

#include "likelihood/simulation_draws.h"

namespace choicefit {
namespace {

template <class T>
void Grow(std::vector<T>& v, std::size_t size) {
  // Never shrinks, so a buffer may be longer than the current entry needs; loops must take their
  // bounds from the plan, not from size().
  if (v.size() < size) v.resize(size);
}

// For both codes the derivative of beta in z is beta itself, sign included, which is why the
// gradient step can treat them alike.
bool Lognormal(int distribution) { return distribution == 2 || distribution == 3; }

// beta from the mean b, the spread s and the variate xi.
double Coefficient(int distribution, double b, double s, double xi) {
  const double z = b + s * xi;
  if (distribution == 2) return std::exp(z);
  if (distribution == 3) return -std::exp(z);
  return z;
}

}  // namespace

void MixedPersonEvaluator::Start(const EvaluationPlan& plan, int longest_person, bool outputs) {
  plan_ = &plan;
  refusal_ = {};
  outputs_ = outputs;
  kernel_plan_ = plan;
  EvaluationPlan& k = kernel_plan_;
  k.mixed = false;
  // With this flag set the kernel would write to second moments, which it is not given here; the
  // person-level outer product is formed in Add instead.
  k.final_entry = false;
  k.raw_units = false;
  k.mode = plan.gradient || plan.final_entry ? 2 : EvaluationPlan::kValueOnlyMode;
  // A final entry needs the gradient even when the plan does not ask for one, because the outer
  // product is built from it.
  k.gradient = plan.gradient || plan.final_entry;
  // The observer's columns come from the general path.
  k.in_record = !outputs && plan.n_lambda == 0;
  Grow(beta_, plan.x.size());
  Grow(person_gradient_, static_cast<std::size_t>(plan.n));
  mean_sums_.Reserve(plan.n);
  std::copy(plan.x.begin(), plan.x.end(), beta_.begin());
  // The kernel reads beta_ through this span, so beta_ must not be resized after this point.
  k.x = std::span<const double>(beta_.data(), plan.x.size());
  if (k.in_record) {
    for (int a = 0; a < k.ndv; ++a) {
      // Seeds every coefficient, fixed ones included, since SetDraw later overwrites only the
      // random places.
      for (int i = 0; i < k.active_count[a]; ++i) k.record_beta[a][i] = beta_[k.active[a][i]];
    }
  }
  places_.clear();
  places_.reserve(static_cast<std::size_t>(kMaxAlternatives * kMaxColumns));
  for (int q = 0; q < plan.n_random; ++q) {
    for (int a = 0; a < k.ndv; ++a) {
      for (int i = 0; i < k.active_count[a]; ++i) {
        if (k.active[a][i] == plan.random[q].column) places_.push_back({a, i, q});
      }
    }
  }
  const auto r = static_cast<std::size_t>(plan.draws);
  const auto random = static_cast<std::size_t>(plan.n_random);
  Grow(uniforms_, r);
  Grow(xi_, r * random);
  Grow(beta_draws_, r * random);
  Grow(log_product_, r);
  Grow(gradients_, r * static_cast<std::size_t>(plan.n));
  if (outputs) Grow(mean_p_, static_cast<std::size_t>(longest_person) * static_cast<std::size_t>(plan.ndv));
  draw_sums_.Reset(k.gradient ? plan.n : 0);
  kernel_.Start(kernel_plan_, 0, &draw_sums_);
  for (auto& row : columns_) row.fill(0);
}

void MixedPersonEvaluator::SetDraw(const double* beta_random) {
  for (int q = 0; q < plan_->n_random; ++q) beta_[plan_->random[q].column] = beta_random[q];
  if (!kernel_plan_.in_record) return;
  // The in-record path takes its betas from record_beta rather than x, so the draw has to be
  // written in both.
  for (const RecordPlace& place : places_) kernel_plan_.record_beta[place.k][place.i] = beta_random[place.q];
}

bool MixedPersonEvaluator::Add(const double* records, std::size_t stride, int count, std::uint64_t person,
                               int observations_before, EvaluationSums& sums, SecondMomentSums* moments) {
  const EvaluationPlan& p = *plan_;
  const int r_count = p.draws;
  const int nr = p.n_random;
  const int n = kernel_plan_.gradient ? p.n : 0;
  const std::span<const double> x = p.x;
  // The draws of the person, dimension by dimension, and the coefficients they give.
  for (int q = 0; q < nr; ++q) {
    // Reused for each dimension; only the variates and coefficients derived from it are kept.
    const std::span<double> u(uniforms_.data(), static_cast<std::size_t>(r_count));
    PersonUniforms(p.draw_kind, p.seed, person, q, u);
    const EvaluationPlan::RandomColumn& c = p.random[q];
    for (int r = 0; r < r_count; ++r) {
      const double xi = MixingVariate(c.distribution, u[static_cast<std::size_t>(r)]);
      // One draw's coefficients lie side by side, so SetDraw can take a pointer to the row: with
      // nr = 3, draw 2 and q = 1 land at 7.
      const std::size_t at = static_cast<std::size_t>(r) * nr + q;
      xi_[at] = xi;
      beta_draws_[at] = Coefficient(c.distribution, x[c.column], x[c.spread], xi);
      // Checked before anything is added to sums, so this refusal leaves them untouched.
      if (!std::isfinite(beta_draws_[at])) {
        refusal_.test = UnallowedTest::kRandomCoefficientNotFinite;
        refusal_.observation = observations_before + 1;
        refusal_.parameter = c.spread;
        refusal_.value = beta_draws_[at];
        return false;
      }
    }
  }
  const double w = p.shape.has_weight() ? records[0] : 1.0;
  sums.observations += count;
  if (outputs_) std::fill_n(mean_p_.begin(), static_cast<std::size_t>(count) * p.ndv, 0.0);

  // Every draw over the person's observations: l_r and G_r.
  double largest = -HUGE_VAL;
  for (int r = 0; r < r_count; ++r) {
    SetDraw(beta_draws_.data() + static_cast<std::size_t>(r) * nr);
    draw_sums_.Reset(n);
    kernel_.Restart(observations_before);
    for (int t = 0; t < count; ++t) {
      if (!kernel_.Add(records + static_cast<std::size_t>(t) * stride)) return false;
      if (outputs_) {
        const ObservationArrays& o = kernel_.arrays();
        double* mean = mean_p_.data() + static_cast<std::size_t>(t) * p.ndv;
        for (int k = 0; k < p.ndv; ++k) {
          if (o.d[k] >= 0) mean[k] += o.p[k];
        }
      }
    }
    sums.alternatives_seen |= draw_sums_.alternatives_seen;
    // A weight of 0 leaves the person out; l_r / w is the person's ln of the product.
    const double l = w != 0 ? draw_sums_.log_likelihood / w : 0.0;
    // Dividing by the first record's weight recovers the unweighted log only if all the person's
    // records share that weight.
    log_product_[static_cast<std::size_t>(r)] = l;
    largest = std::max(largest, l);
    std::copy_n(draw_sums_.gradient.begin(), n, gradients_.begin() + static_cast<std::ptrdiff_t>(r) * n);
  }

  // ln P = largest + ln((1/R) sum_r exp(l_r - largest)); q_r = exp(l_r - largest) / sum.
  double total = 0;
  for (int r = 0; r < r_count; ++r) {
    double& e = log_product_[static_cast<std::size_t>(r)];
    // Subtracting the largest keeps long products from underflowing to a zero total. Logs of -1000
    // and -1001 become 1 and 0.368, so ln P = -1000 + ln(1.368 / 2), about -1000.38.
    e = std::exp(e - largest);
    total += e;
  }
  if (w != 0) sums.log_likelihood += w * (largest + std::log(total / r_count));
  if (outputs_) {
    for (int q = 0; q < nr; ++q) conditional_[q] = 0;
    for (int r = 0; r < r_count; ++r) {
      const double share = log_product_[static_cast<std::size_t>(r)] / total;
      // Draws that explain the person's choices better count for more; with weight 0 all shares
      // are 1/R.
      for (int q = 0; q < nr; ++q) conditional_[q] += share * beta_draws_[static_cast<std::size_t>(r) * nr + q];
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(count) * p.ndv; ++i) mean_p_[i] /= r_count;
  }
  if (n == 0) return true;

  std::fill_n(person_gradient_.begin(), n, 0.0);
  for (int r = 0; r < r_count; ++r) {
    const double share = log_product_[static_cast<std::size_t>(r)] / total;
    const double* g = gradients_.data() + static_cast<std::size_t>(r) * n;
    // The kernel's gradients already carry the weight, so w is not applied again.
    for (int i = 0; i < n; ++i) person_gradient_[i] += share * g[i];
    // The random columns: the kernel's dl/dbeta_j becomes dl/db_j and dl/ds_j.
    for (int q = 0; q < nr; ++q) {
      const EvaluationPlan::RandomColumn& c = p.random[q];
      const std::size_t at = static_cast<std::size_t>(r) * nr + q;
      const double d_mean = Lognormal(c.distribution) ? beta_draws_[at] : 1.0;
      const double term = share * g[c.column];
      // The loop above already added term once, hence d_mean - 1. With term 3, beta 2 and xi 0.5,
      // a lognormal's mean entry goes from 3 to 6 and its spread gains 3.
      person_gradient_[c.column] += term * (d_mean - 1);
      person_gradient_[c.spread] += term * d_mean * xi_[at];
    }
  }
  for (int i = 0; i < n; ++i) sums.gradient[i] += person_gradient_[i];
  if (moments != nullptr) {
    // The outer product of the person's gradient: the middle of the errors clustered by person.
    moments->observations += count;
    double* h = moments->second_moments.data();
    for (int a = 0; a < n; ++a) {
      const double ga = person_gradient_[a];
      // h walks the packed lower triangle by rows: (0,0), (1,0), (1,1) and so on.
      for (int b = 0; b <= a; ++b) *h++ += ga * person_gradient_[b];
    }
  }
  return true;
}

const ObservationArrays& MixedPersonEvaluator::Observation(const double* record, int t) {
  const EvaluationPlan& p = *plan_;
  // The coefficients at their means: b, or +-exp(b + s^2 / 2) for the lognormals.
  for (int q = 0; q < p.n_random; ++q) {
    const EvaluationPlan::RandomColumn& c = p.random[q];
    const double b = p.x[c.column];
    const double s = p.x[c.spread];
    mean_beta_[q] = c.distribution == 2   ? std::exp(b + s * s / 2)
                    : c.distribution == 3 ? -std::exp(b + s * s / 2)
                                          : b;
  }
  SetDraw(mean_beta_.data());
  mean_sums_.Reset(p.n);  // cleared like a fresh one: what the kernel adds here is not kept
  kernel_.set_sums(&mean_sums_);
  kernel_.Restart(0);
  kernel_.Add(record);
  // Add reads its results from draw_sums_, so the kernel must point there again before the next
  // person.
  kernel_.set_sums(&draw_sums_);
  obs_ = kernel_.arrays();
  columns_ = kernel_.columns();
  const double* mean = mean_p_.data() + static_cast<std::size_t>(t) * p.ndv;
  for (int k = 0; k < p.ndv; ++k) {
    if (obs_.d[k] < 0) {
      // Outside a final entry the kernel does not clear the columns of unavailable alternatives,
      // so values from an earlier record could remain.
      columns_[k].fill(0);
      continue;
    }
    obs_.p[k] = mean[k];
    obs_.r[k] = obs_.d[k] - mean[k];
  }
  return obs_;
}

}  // namespace choicefit
