#pragma once
// The search for the parameter vector that minimises f, minus the log-likelihood.
//
// One Minimizer lives for the whole run and owns every piece of search state: the
// point x (which survives from pass 1 into pass 2), the gradient, the error
// estimates, the variance matrix of the gradient search, the direction set of the
// direction search and the counters. RunPass(objective, pass) makes the first
// entry (mode 1), chooses the gradient search (a quasi-Newton method with the
// Davidon-Fletcher-Powell update) or, when the starting gradient is exactly zero,
// the direction search (function values only), and runs it until a stopping rule
// fires. Afterwards x(), f_best(), gradient() and the counters describe the best
// point; the caller makes the final entry (mode 3) itself.
//
// Report lines go through the MinimizerEvents given at construction; pass 2 gets
// the initialization echo, the first-entry line and the end-of-pass report, both
// passes the no-improvement and unallowed-limit messages, pass 2 only the
// tolerance message.
#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "minimizer/minimizer_events.h"
#include "minimizer/objective.h"

namespace choicefit {

struct MinimizerSettings {
  int nstep = 0;    // NSTEP: most steps of one pass (iterations of the gradient
                    // search, directions of the direction search); the pass stops
                    // once the step count is at least NSTEP, so 0 and 1 both allow one
  double epsi = 0;  // EPSI: least decrease of f per iteration or cycle that counts
                    // as an improvement; three in a row at most EPSI end the pass
  double wght = 0;  // WGHT: initial error estimate of every parameter; the starting
                    // variance matrix is |WGHT| times the identity and the first step
                    // along each axis of the direction search is WGHT
};

enum class SearchMethod { kGradient, kDirection };

// The stopping rule that ended a pass.
enum class Termination {
  kNoImprovement,   // zero slope, a cycle without gain, no direction, or a non-finite start
  kUnallowedLimit,  // ten or more unallowed trial points in a row (direction search)
  kStepLimit,       // NSTEP reached
  kTolerance,       // three iterations or cycles in a row with a decrease of at most EPSI
};

struct PassSummary {
  Termination termination = Termination::kNoImprovement;
  SearchMethod method = SearchMethod::kGradient;  // method in use when the pass ended
  bool switched_to_direction = false;  // the gradient search gave way after the unallowed run
  int entries = 0;                     // model-function calls of the pass, first entry included
  int steps = 0;
  int best_entry = 0;
  double f_best = 0;
};

class Minimizer {
 public:
  static constexpr int kCapacity = kMinimizerCapacity;  // parameters
  static constexpr int kDirectionSlots = kCapacity + 1;
  static constexpr int kUnallowedLimit = 10;        // stops the direction search
  static constexpr int kUnallowedSwitch = 10;       // more than this moves to the direction search
  static constexpr int kFailedTrialsPerIteration = 4;
  static constexpr int kNoProgressLimit = 3;

  // events must outlive the Minimizer.
  Minimizer(const MinimizerSettings& settings, MinimizerEvents& events);

  // Runs pass 1 (constants only) or pass 2 (full model) to its end. Throws
  // std::invalid_argument for another pass number, std::length_error when the first
  // entry sets n outside 0..kCapacity.
  PassSummary RunPass(Objective& objective, int pass);

  int n() const { return n_; }
  double f_best() const { return f_best_; }
  std::span<const double> x() const { return std::span<const double>(x_).first(n_); }
  std::span<const double> gradient() const { return std::span<const double>(g_).first(n_); }
  int entries() const { return entries_; }
  int steps() const { return steps_; }
  int best_entry() const { return best_entry_; }
  int unallowed_run() const { return unallowed_run_; }
  int no_progress() const { return no_progress_; }
  SearchMethod method() const { return method_; }
  // Element (i, j), 0-based, of the gradient search's variance matrix.
  double variance(int i, int j) const { return h_[static_cast<std::size_t>(i) * kCapacity + j]; }
  // The direction search's set: m directions in slots 0..m-1 (slot m holds the
  // copy of slot 0 made at the start of each cycle), with their current steps.
  int direction_count() const { return m_; }
  std::span<const double> direction(int slot) const {
    return std::span<const double>(dirs_).subspan(static_cast<std::size_t>(slot) * kCapacity, n_);
  }
  double direction_step(int slot) const { return step_[slot]; }

 private:
  enum class GradientEnd { kStopped, kSwitched };
  // How the line search of one gradient iteration ended: with a negligible change
  // after an accepted trial (the variance matrix is then updated), out of failed
  // trials, or switching to the direction search after too many unallowed points.
  enum class LineSearchEnd { kConverged, kGaveUp, kSwitched };

  // One model-function call at point (mode 2 or 4); f_out receives the value.
  // Returns false for an unallowed point: f came back as twice the value passed in,
  // or not finite.
  bool Call(int mode, std::span<double> point, std::span<double> grad, double& f_out);

  GradientEnd GradientSearch(Termination& termination);
  // Keeps g as g_old and sets v = -H g; returns the slope s0 = v'g.
  double DescentDirection();
  // Trials along v from the best point, starting from the last iteration's total
  // step T; accepted trials move the best point and add to T.
  LineSearchEnd LineSearch(double s0);
  void UpdateVariance();
  Termination DirectionSearch();
  // Searches along direction slot k (0-based); false when the unallowed limit stops the pass.
  bool SearchAlong(int k);
  // The cycle's extrapolation and direction replacement; false when the unallowed limit stops the pass.
  bool Extrapolate();
  // The tolerance rule on the decrease of an iteration or cycle; true when it stops the pass.
  bool ToleranceStops(double decrease);
  void Announce(Termination termination);

  double Dot(const double* a, const double* b) const;
  void TrialPoint(const double* direction, double step);  // x_try = x + step * direction
  void TakeTrialPoint();             // x := x_try, made at this entry; f_best stays
  void AcceptTrial(double f_try);    // the same with f_best := f_try
  double* Direction(int k) { return &dirs_[static_cast<std::size_t>(k) * kCapacity]; }

  MinimizerSettings settings_;
  MinimizerEvents& events_;
  Objective* objective_ = nullptr;
  int pass_ = 0;

  int n_ = 0;
  std::array<double, kCapacity> x_{};
  double f_best_ = 0;
  double f_call_ = 0;  // the value received from the previous call, passed as f_in
  std::array<double, kCapacity> g_{};
  std::array<double, kCapacity> e_{};
  std::array<double, kCapacity> d_{};
  std::array<bool, kCapacity> movable_{};
  std::array<int, kCapacity> free_{};  // indices of the movable parameters
  int free_count_ = 0;

  // Gradient search.
  std::vector<double> h_;  // kCapacity x kCapacity, row-major, symmetric
  std::array<double, kCapacity> v_{};
  std::array<double, kCapacity> g_old_{};
  std::array<double, kCapacity> w_{};
  double total_step_ = 0;  // T
  double f_ref_ = 0;

  // Direction search.
  std::vector<double> dirs_;  // kDirectionSlots unit vectors of kCapacity components
  std::array<double, kDirectionSlots> step_{};
  std::array<double, kDirectionSlots> progress_{};
  std::array<double, kCapacity> displacement_{};
  int m_ = 0;
  double best_decrease_ = 0;
  int best_direction_ = -1;  // 0-based slot of the cycle's largest decrease, -1 when none

  // Trial points.
  std::array<double, kCapacity> x_try_{};
  std::array<double, kCapacity> g_try_{};

  int entries_ = 0;
  int steps_ = 0;
  int best_entry_ = 0;
  int unallowed_run_ = 0;
  int no_progress_ = 0;
  SearchMethod method_ = SearchMethod::kGradient;
};

}  // namespace choicefit
