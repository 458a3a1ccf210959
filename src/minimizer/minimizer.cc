// The two searches follow a fixed recipe whose every model-function call counts
// (each one is a pass over the whole sample), so the code mirrors the recipe step
// by step rather than restructuring it. Every loop ends through a counter or a
// strict decrease of f, never through a comparison that a NaN would keep false:
// non-finite trial values count as unallowed, and a non-finite starting value ends
// the pass at once.
#include "minimizer/minimizer.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "common/exact_constants.h"

namespace choicefit {
namespace {

constexpr double kFirstEntryValue = 1e300;
constexpr double kNegligibleChange = 1e-10;  // |t * s0 / f| below it ends a line search
constexpr double kSteepSlopeRatio = 1e10;    // |s1 / s0| at least this shrinks the step

}  // namespace

Minimizer::Minimizer(const MinimizerSettings& settings, MinimizerEvents& events)
    : settings_(settings),
      events_(events),
      h_(static_cast<std::size_t>(kCapacity) * kCapacity, 0.0),
      dirs_(static_cast<std::size_t>(kDirectionSlots) * kCapacity, 0.0) {}

PassSummary Minimizer::RunPass(Objective& objective, int pass) {
  if (pass != 1 && pass != 2) {
    throw std::invalid_argument("minimizer: pass " + std::to_string(pass) + " asked for; passes are 1 and 2");
  }
  objective_ = &objective;
  pass_ = pass;

  f_best_ = kFirstEntryValue;
  unallowed_run_ = 0;
  no_progress_ = 0;
  int n = n_;
  objective.Evaluate(n, g_, f_best_, x_, kFirstEntry, pass);
  if (n < 0 || n > kCapacity) {
    throw std::length_error("minimizer: the model function set " + std::to_string(n) +
                            " free parameters; the minimizer holds at most " + std::to_string(kCapacity));
  }
  n_ = n;
  f_call_ = f_best_;
  entries_ = 1;
  steps_ = 0;
  best_entry_ = 1;
  for (int i = 0; i < n_; ++i) {
    d_[i] = 0;
    e_[i] = settings_.wght;
  }

  movable_.fill(false);
  objective.MarkMovable(n_, pass, movable_);
  free_count_ = 0;
  for (int i = 0; i < n_; ++i) {
    if (movable_[i]) free_[free_count_++] = i;
  }

  if (pass == 2) {
    events_.InitializationEchoed(InitializationEcho{n_, settings_.nstep, 1.0, settings_.epsi, x(),
                                                    std::span<const double>(e_).first(n_),
                                                    std::span<const double>(d_).first(n_)});
    events_.FirstEntryMade(PointReport{f_best_, x()});
  }

  PassSummary summary;
  Termination termination = Termination::kNoImprovement;
  if (!std::isfinite(f_best_)) {
    // Nothing can be compared with a starting value that is not a number.
    method_ = SearchMethod::kGradient;
  } else if (Dot(g_.data(), g_.data()) != 0) {
    method_ = SearchMethod::kGradient;
    if (GradientSearch(termination) == GradientEnd::kSwitched) {
      summary.switched_to_direction = true;
      method_ = SearchMethod::kDirection;
      termination = DirectionSearch();
    }
  } else {
    method_ = SearchMethod::kDirection;
    termination = DirectionSearch();
  }

  Announce(termination);
  summary.termination = termination;
  summary.method = method_;
  summary.entries = entries_;
  summary.steps = steps_;
  summary.best_entry = best_entry_;
  summary.f_best = f_best_;
  return summary;
}

void Minimizer::Announce(Termination termination) {
  switch (termination) {
    case Termination::kNoImprovement:
      events_.NoImprovementStop(PointReport{f_best_, x()});
      break;
    case Termination::kUnallowedLimit:
      events_.UnallowedLimitStop();
      break;
    case Termination::kTolerance:
      if (pass_ == 2) events_.ToleranceStop(settings_.epsi, PointReport{f_best_, x()});
      break;
    case Termination::kStepLimit:
      break;
  }
  if (pass_ == 2) events_.PassEnded(EndOfPassReport{f_best_, best_entry_, x(), entries_, steps_});
}

bool Minimizer::Call(int mode, std::span<double> point, std::span<double> grad, double& f_out) {
  const double f_in = f_call_;
  int n = n_;
  objective_->Evaluate(n, grad, f_call_, point, mode, pass_);
  ++entries_;
  f_out = f_call_;
  if (!std::isfinite(f_out)) return false;
  // The explicit status also catches a doubled f_in of 0, which the ratio cannot.
  if (objective_->LastEntryUnallowed()) return false;
  return !(std::fabs(f_out / f_in - 2.0) < kSingleOneMillionth);
}

double Minimizer::Dot(const double* a, const double* b) const {
  double sum = 0;
  for (int k = 0; k < free_count_; ++k) {
    const int i = free_[k];
    sum += a[i] * b[i];
  }
  return sum;
}

void Minimizer::TakeTrialPoint() {
  best_entry_ = entries_;
  for (int i = 0; i < n_; ++i) x_[i] = x_try_[i];
}

void Minimizer::AcceptTrial(double f_try) {
  f_best_ = f_try;
  TakeTrialPoint();
}

void Minimizer::TrialPoint(const double* direction, double step) {
  for (int i = 0; i < n_; ++i) x_try_[i] = x_[i];
  for (int k = 0; k < free_count_; ++k) {
    const int i = free_[k];
    x_try_[i] = x_[i] + step * direction[i];
  }
}

bool Minimizer::ToleranceStops(double decrease) {
  if (decrease > settings_.epsi) {
    no_progress_ = 0;
    return false;
  }
  ++no_progress_;
  return no_progress_ >= kNoProgressLimit;
}

// ---------------------------------------------------------------------------
// Gradient search

Minimizer::GradientEnd Minimizer::GradientSearch(Termination& termination) {
  total_step_ = 1.0 / Dot(g_.data(), g_.data());
  for (int i = 0; i < n_; ++i) {
    for (int j = 0; j < n_; ++j) h_[static_cast<std::size_t>(i) * kCapacity + j] = 0;
  }
  for (int k = 0; k < free_count_; ++k) {
    const int i = free_[k];
    h_[static_cast<std::size_t>(i) * kCapacity + i] = std::fabs(e_[i]);
  }

  while (true) {
    f_ref_ = f_best_;
    const double s0 = DescentDirection();
    if (s0 == 0) {
      termination = Termination::kNoImprovement;
      return GradientEnd::kStopped;
    }
    const LineSearchEnd end = LineSearch(s0);
    if (end == LineSearchEnd::kSwitched) return GradientEnd::kSwitched;
    if (end == LineSearchEnd::kConverged) UpdateVariance();
    ++steps_;
    events_.StepEnded(StepProgress{pass_, steps_, entries_, f_best_});
    if (steps_ >= settings_.nstep) {
      termination = Termination::kStepLimit;
      return GradientEnd::kStopped;
    }
    if (ToleranceStops(f_ref_ - f_best_)) {
      termination = Termination::kTolerance;
      return GradientEnd::kStopped;
    }
  }
}

double Minimizer::DescentDirection() {
  for (int i = 0; i < n_; ++i) {
    g_old_[i] = g_[i];
    v_[i] = 0;
  }
  // v = -H g over the movable parameters; the others stay at 0.
  for (int a = 0; a < free_count_; ++a) {
    const int i = free_[a];
    const double* row = &h_[static_cast<std::size_t>(i) * kCapacity];
    double sum = 0;
    for (int b = 0; b < free_count_; ++b) sum += row[free_[b]] * g_[free_[b]];
    v_[i] = -sum;
  }
  return Dot(v_.data(), g_.data());
}

namespace {

// Cubic through f and slope at both ends of [0, t] (df the change of f over it): its
// derivative is s0 - 2 B tau + A tau^2, so the minimum is the root where A tau - B > 0.
// False when it has no finite minimum.
bool CubicMinimum(double df, double s0, double s1, double t, double& t_min) {
  if (t == 0) return false;
  const double u = df / t;
  const double b = (s1 + 2 * s0 - 3 * u) / t;
  const double a = 3 * (s0 + s1 - 2 * u) / (t * t);
  bool has_minimum = false;
  if (a == 0) {
    if (b < 0) {
      t_min = 0.5 * s0 / b;
      has_minimum = true;
    }
  } else {
    const double h = b * b - s0 * a;
    if (h >= 0) {
      t_min = (std::sqrt(h) + b) / a;
      has_minimum = true;
    }
  }
  return has_minimum && std::isfinite(t_min);
}

}  // namespace

Minimizer::LineSearchEnd Minimizer::LineSearch(double s0) {
  double t = total_step_ != 0 ? total_step_ : -1.0 / s0;
  total_step_ = 0;
  int failed_left = kFailedTrialsPerIteration;
  bool accepted = false;
  while (true) {
    if (accepted && std::fabs(t * s0 / f_best_) < kNegligibleChange) return LineSearchEnd::kConverged;
    const double t_try = t;
    TrialPoint(v_.data(), t_try);
    double f_try = 0;
    if (!Call(kValueAndGradient, x_try_, g_try_, f_try)) {
      ++unallowed_run_;
      t = t / 2;
      if (unallowed_run_ > kUnallowedSwitch) return LineSearchEnd::kSwitched;
      if (--failed_left > 0) continue;
      return LineSearchEnd::kGaveUp;
    }
    unallowed_run_ = 0;
    const double s1 = Dot(v_.data(), g_try_.data());
    if (std::fabs(s1 / s0) >= kSteepSlopeRatio) {
      t = t * kSingleFifth;
      continue;
    }

    const double df = f_try - f_best_;
    double t_new = 0;
    bool accept = false;
    if (CubicMinimum(df, s0, s1, t_try, t_new)) {
      t = t_new;
      accept = df < 0;
    } else if (df < 0) {
      t = 4 * t_try;
      accept = true;
    } else {
      t = -t_try;
    }
    if (accept) {
      AcceptTrial(f_try);
      for (int i = 0; i < n_; ++i) g_[i] = g_try_[i];
      s0 = s1;
      total_step_ += t_try;
      t -= t_try;
      accepted = true;
      continue;
    }
    if (--failed_left > 0) continue;
    return LineSearchEnd::kGaveUp;
  }
}

void Minimizer::UpdateVariance() {
  // Davidon-Fletcher-Powell for the step delta = T v actually taken:
  //   H += delta delta' / (delta' y) - H y y' H / (y' H y),  y = g - g_old,
  // i.e. H_ij += c v_i v_j - w_i w_j / q with w = H y, c = T / (v' y), q = y' w.
  std::array<double, kCapacity>& y = g_try_;  // free again once the iteration has ended
  for (int i = 0; i < n_; ++i) y[i] = g_[i] - g_old_[i];
  for (int a = 0; a < free_count_; ++a) {
    const int i = free_[a];
    const double* row = &h_[static_cast<std::size_t>(i) * kCapacity];
    double sum = 0;
    for (int b = 0; b < free_count_; ++b) sum += row[free_[b]] * y[free_[b]];
    w_[i] = sum;
  }
  const double vy = Dot(v_.data(), y.data());
  const double q = Dot(y.data(), w_.data());
  if (vy == 0 || q == 0 || !std::isfinite(vy) || !std::isfinite(q)) return;
  const double c = total_step_ / vy;
  for (int a = 0; a < free_count_; ++a) {
    const int i = free_[a];
    for (int b = a; b < free_count_; ++b) {
      const int j = free_[b];
      double& hij = h_[static_cast<std::size_t>(i) * kCapacity + j];
      hij = hij + c * v_[i] * v_[j] - w_[i] * w_[j] / q;
      h_[static_cast<std::size_t>(j) * kCapacity + i] = hij;
    }
  }
}

// ---------------------------------------------------------------------------
// Direction search

Termination Minimizer::DirectionSearch() {
  m_ = 0;
  for (int k = 0; k < free_count_; ++k) {
    const int i = free_[k];
    if (e_[i] == 0) continue;
    double* dir = Direction(m_);
    for (int j = 0; j < n_; ++j) dir[j] = 0;
    dir[i] = 1;
    if (d_[i] == 0) d_[i] = e_[i];
    step_[m_] = d_[i];
    ++m_;
  }
  if (m_ == 0) return Termination::kNoImprovement;

  while (true) {
    // Slot m repeats direction 1 at the end of the cycle.
    const double* first = Direction(0);
    double* extra = Direction(m_);
    for (int j = 0; j < n_; ++j) extra[j] = first[j];
    step_[m_] = step_[0];
    best_decrease_ = 0;
    best_direction_ = -1;

    for (int k = 0; k <= m_; ++k) {
      const double f_start = f_best_;
      if (!SearchAlong(k)) return Termination::kUnallowedLimit;
      ++steps_;
      events_.StepEnded(StepProgress{pass_, steps_, entries_, f_best_});
      const double decrease = f_start - f_best_;
      if (k == 0) {
        f_ref_ = f_best_;
      } else if (decrease > best_decrease_) {
        best_decrease_ = decrease;
        best_direction_ = k;
      }
      if (steps_ >= settings_.nstep) return Termination::kStepLimit;
    }

    const double cycle_decrease = f_ref_ - f_best_;
    if (!(cycle_decrease > 0)) return Termination::kNoImprovement;
    if (ToleranceStops(cycle_decrease)) return Termination::kTolerance;
    if (!Extrapolate()) return Termination::kUnallowedLimit;
  }
}

bool Minimizer::SearchAlong(int k) {
  const double* dir = Direction(k);
  double& s = step_[k];
  double& progress = progress_[k];
  progress = 0;
  double last_gain = 1.0;
  bool success = false;
  bool retried = false;

  while (true) {
    TrialPoint(dir, s);
    double f_try = 0;
    if (!Call(kValueOnly, x_try_, g_try_, f_try)) {
      ++unallowed_run_;
      if (unallowed_run_ >= kUnallowedLimit) return false;
      s = s * kSingleMinusFourTenths;
      // After a success the rejected trial has no value to fit a parabola to.
      if (!success) continue;
      return true;
    }
    unallowed_run_ = 0;
    const double gain = f_best_ - f_try;
    if (gain > 0 || (gain == 0 && last_gain != 0)) {
      if (gain > 0) {
        AcceptTrial(f_try);
        retried = false;
      } else {
        TakeTrialPoint();  // an equal value: the point moves, f stays
      }
      last_gain = gain;
      progress += s;
      s = 3 * s;
      success = true;
      continue;
    }
    if (gain == 0) return true;  // a second equal value in a row

    s = s * kSingleMinusFourTenths;
    if (!success) continue;
    if (last_gain == 0) {
      if (retried) return true;
      retried = true;
      s = s * kSingleFiveThirds;
      continue;
    }

    // Parabola through x - h/3 (f_best + last_gain), x (f_best) and x + h
    // (f_best - gain); t* is the step from x to its minimum.
    const double h = s / kSingleMinusFourTenths;
    const double h3 = h / 3;
    const double denominator = h * last_gain - h3 * gain;
    if (denominator == 0) return true;
    const double t_star = 0.5 * (h3 * h3 * gain + h * h * last_gain) / denominator;
    if (t_star == 0 || !std::isfinite(t_star)) return true;
    TrialPoint(dir, t_star);
    double f_fit = 0;
    // A rejected interpolated point is skipped without touching the unallowed run.
    const bool allowed = Call(kValueOnly, x_try_, g_try_, f_fit);
    if (allowed && f_fit < f_best_) {
      AcceptTrial(f_fit);
      progress += t_star;
    }
    return true;
  }
}

bool Minimizer::Extrapolate() {
  for (int i = 0; i < n_; ++i) displacement_[i] = 0;
  for (int k = 1; k <= m_; ++k) {
    const double* dir = Direction(k);
    for (int a = 0; a < free_count_; ++a) {
      const int i = free_[a];
      displacement_[i] += progress_[k] * dir[i];
    }
  }

  double t = 1;
  while (true) {
    TrialPoint(displacement_.data(), 1.0);
    double f_try = 0;
    if (!Call(kValueOnly, x_try_, g_try_, f_try)) {
      ++unallowed_run_;
      return unallowed_run_ < kUnallowedLimit;
    }
    unallowed_run_ = 0;
    if (f_try < f_best_) {
      AcceptTrial(f_try);
      for (int a = 0; a < free_count_; ++a) displacement_[free_[a]] *= 2;
      t = 2 * t;
      continue;
    }

    const double curvature = (f_try + f_ref_ - 2 * f_best_) * 0.5 / (t * t);
    if (curvature > best_decrease_) return true;
    const double length = std::sqrt(Dot(displacement_.data(), displacement_.data()));
    if (!(length > 0) || !std::isfinite(length)) return true;
    if (best_direction_ >= 0 && best_direction_ < m_) {
      for (int k = best_direction_; k < m_; ++k) {
        const double* from = Direction(k + 1);
        double* to = Direction(k);
        for (int j = 0; j < n_; ++j) to[j] = from[j];
        step_[k] = step_[k + 1];
      }
    }
    double* first = Direction(0);
    for (int j = 0; j < n_; ++j) first[j] = 0;
    for (int a = 0; a < free_count_; ++a) {
      const int i = free_[a];
      first[i] = displacement_[i] / length;
    }
    step_[0] = length;
    return true;
  }
}

}  // namespace choicefit
