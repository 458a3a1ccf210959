#pragma once
// A model function for the minimizer tests: a value and gradient given as lambdas,
// an optional unallowed region, an optional mask per pass, and a log of every call
// (mode, incoming and outgoing f, the point) to check the calling protocol.
#include <functional>
#include <span>
#include <vector>

#include "minimizer/minimizer_events.h"
#include "minimizer/objective.h"

namespace choicefit::testing {

struct LoggedCall {
  int mode = 0;
  int pass = 0;
  double f_in = 0;
  double f_out = 0;
  std::vector<double> x;
};

class TestObjective : public Objective {
 public:
  using ValueFn = std::function<double(std::span<const double>)>;
  using GradientFn = std::function<void(std::span<const double>, std::span<double>)>;
  // Returns true for a point outside the admissible region (f comes back doubled).
  using RegionFn = std::function<bool(std::span<const double>, int mode)>;

  TestObjective(std::vector<double> start, ValueFn value, GradientFn gradient)
      : start_(std::move(start)), value_(std::move(value)), gradient_(std::move(gradient)) {}

  RegionFn unallowed;                      // empty: every point allowed
  std::vector<std::vector<bool>> masks;    // masks[pass - 1]; empty: all movable
  int n_override = -1;                     // when >= 0, the first entry sets this n

  void Evaluate(int& n, std::span<double> gradient, double& f, std::span<double> x, int mode,
                int pass) override {
    LoggedCall call;
    call.mode = mode;
    call.pass = pass;
    call.f_in = f;
    if (mode == kFirstEntry && !started_) {
      // The first entry of the run sets n and the starting point.
      started_ = true;
      n = n_override >= 0 ? n_override : static_cast<int>(start_.size());
      for (std::size_t i = 0; i < start_.size(); ++i) x[i] = start_[i];
    }
    const std::span<const double> point(x.data(), start_.size());
    call.x.assign(point.begin(), point.end());
    if (mode != kFirstEntry && mode != kFinalEntry && unallowed && unallowed(point, mode)) {
      f = 2 * f;
    } else {
      f = value_(point);
      if (mode != kValueOnly) gradient_(point, gradient.first(start_.size()));
    }
    call.f_out = f;
    calls.push_back(std::move(call));
  }

  void MarkMovable(int n, int pass, std::span<bool> movable) const override {
    for (int i = 0; i < n; ++i) {
      movable[i] = masks.size() < static_cast<std::size_t>(pass) ? true : masks[pass - 1][i];
    }
  }

  std::vector<LoggedCall> calls;

 private:
  std::vector<double> start_;
  ValueFn value_;
  GradientFn gradient_;
  bool started_ = false;
};

// Records which events a pass raised, with copies of their numbers.
struct RecordedEvents : MinimizerEvents {
  int echoes = 0, first_entries = 0, no_improvement = 0, unallowed_limit = 0, tolerance = 0, pass_ends = 0;
  InitializationEcho last_echo;
  std::vector<double> echo_x, echo_e, echo_d;
  double tolerance_epsi = -1;
  EndOfPassReport last_end;
  std::vector<double> end_x;

  void InitializationEchoed(const InitializationEcho& echo) override {
    ++echoes;
    last_echo = echo;
    echo_x.assign(echo.x.begin(), echo.x.end());
    echo_e.assign(echo.error.begin(), echo.error.end());
    echo_d.assign(echo.direction.begin(), echo.direction.end());
  }
  void FirstEntryMade(const PointReport&) override { ++first_entries; }
  void NoImprovementStop(const PointReport&) override { ++no_improvement; }
  void UnallowedLimitStop() override { ++unallowed_limit; }
  void ToleranceStop(double epsi, const PointReport&) override {
    ++tolerance;
    tolerance_epsi = epsi;
  }
  void PassEnded(const EndOfPassReport& report) override {
    ++pass_ends;
    last_end = report;
    end_x.assign(report.x.begin(), report.x.end());
  }
};

}  // namespace choicefit::testing
