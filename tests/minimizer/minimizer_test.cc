#include "minimizer/minimizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "common/exact_constants.h"
#include "test_objective.h"

namespace choicefit {
namespace {

using testing::LoggedCall;
using testing::RecordedEvents;
using testing::TestObjective;

using Span = std::span<const double>;
using Grad = std::span<double>;

// Runs one pass on a fresh minimizer.
struct PassRun {
  RecordedEvents events;
  std::unique_ptr<Minimizer> minimizer;
  PassSummary summary;

  PassRun(TestObjective& objective, MinimizerSettings settings, int pass = 2) {
    minimizer = std::make_unique<Minimizer>(settings, events);
    summary = minimizer->RunPass(objective, pass);
  }
};

// The calling protocol and the bookkeeping that every pass must keep: f_in is
// 1e300 at the first entry and afterwards the value the previous call returned;
// one call per entry; the best point and value are those of call best_entry.
void ExpectProtocolKept(const TestObjective& objective, const Minimizer& minimizer, std::size_t first_call = 0) {
  const auto& calls = objective.calls;
  ASSERT_EQ(calls.size() - first_call, static_cast<std::size_t>(minimizer.entries()));
  EXPECT_EQ(calls[first_call].mode, kFirstEntry);
  EXPECT_EQ(calls[first_call].f_in, 1e300);
  for (std::size_t k = first_call + 1; k < calls.size(); ++k) {
    const bool both_nan = std::isnan(calls[k].f_in) && std::isnan(calls[k - 1].f_out);
    if (!both_nan) {
      ASSERT_EQ(calls[k].f_in, calls[k - 1].f_out) << "call " << k;
    }
    EXPECT_TRUE(calls[k].mode == kValueAndGradient || calls[k].mode == kValueOnly);
  }
  const LoggedCall& best = calls[first_call + minimizer.best_entry() - 1];
  EXPECT_EQ(best.f_out, minimizer.f_best());
  for (int i = 0; i < minimizer.n(); ++i) EXPECT_EQ(best.x[i], minimizer.x()[i]) << "x" << i;
}

TestObjective::GradientFn NoGradient() {
  return [](Span, Grad g) {
    for (double& v : g) v = 0;
  };
}

// ---------------------------------------------------------------------------
// Gradient search

// f = x^2 + 1 from x = 1 with WGHT = 1, worked by hand in exact binary arithmetic:
// g = 2, T = 1/4, v = -2, s0 = -4. Trial 1 at t = 1/4 (x = 1/2, f = 5/4, s1 = -2):
// u = -3, B = -4, A = 0, so the cubic's minimum is t = 0.5 s0 / B = 1/2; accepted,
// the next step from the new base is 1/4. Trial 2 at x = 0 (f = 1, s1 = 0): again
// A = 0 and B = -4, accepted with t - t_try = 0, so the line search ends and the
// Davidon-Fletcher-Powell update gives H = 1 + (1/2)/4 * 4 - 4/4 = 1/2, the inverse
// of f''. The next iteration has s0 = 0: no improvement.
TEST(GradientSearch, OneDimensionalQuadraticByHand) {
  TestObjective objective({1.0}, [](Span x) { return x[0] * x[0] + 1; }, [](Span x, Grad g) { g[0] = 2 * x[0]; });
  PassRun run(objective, {100, 0.0, 1.0});
  ASSERT_EQ(objective.calls.size(), 3u);
  EXPECT_EQ(objective.calls[1].x[0], 0.5);
  EXPECT_EQ(objective.calls[2].x[0], 0.0);
  EXPECT_EQ(run.summary.termination, Termination::kNoImprovement);
  EXPECT_EQ(run.summary.method, SearchMethod::kGradient);
  EXPECT_EQ(run.summary.entries, 3);
  EXPECT_EQ(run.summary.steps, 1);
  EXPECT_EQ(run.summary.best_entry, 3);
  EXPECT_EQ(run.minimizer->f_best(), 1.0);
  EXPECT_EQ(run.minimizer->x()[0], 0.0);
  EXPECT_EQ(run.minimizer->variance(0, 0), 0.5);
  EXPECT_EQ(run.events.no_improvement, 1);
  ExpectProtocolKept(objective, *run.minimizer);
}

// On a quadratic the fitted cubic is the function itself along the line, so the
// line searches are exact up to rounding and the Davidon-Fletcher-Powell method
// reaches the minimum in n iterations with H equal to the inverse of the Hessian.
// Left to run, it then needs three iterations without progress to stop.
TEST(GradientSearch, QuadraticConvergesInNIterations) {
  // f = 0.5 x'Ax - b'x + 5 with A = [[4,1,0],[1,3,1],[0,1,2]], b = (1,2,3).
  const double a[3][3] = {{4, 1, 0}, {1, 3, 1}, {0, 1, 2}};
  const double b[3] = {1, 2, 3};
  auto value = [&](Span x) {
    double f = 5;
    for (int i = 0; i < 3; ++i) {
      f -= b[i] * x[i];
      for (int j = 0; j < 3; ++j) f += 0.5 * x[i] * a[i][j] * x[j];
    }
    return f;
  };
  auto gradient = [&](Span x, Grad g) {
    for (int i = 0; i < 3; ++i) {
      g[i] = -b[i];
      for (int j = 0; j < 3; ++j) g[i] += a[i][j] * x[j];
    }
  };
  // A^-1 = (1/18) [[5,-2,1],[-2,8,-4],[1,-4,11]]; the minimum is A^-1 b = (4, 2, 26)/18.
  const double inverse[3][3] = {{5, -2, 1}, {-2, 8, -4}, {1, -4, 11}};
  const double minimum[3] = {4.0 / 18, 2.0 / 18, 26.0 / 18};

  TestObjective objective({0.5, -1.0, 2.0}, value, gradient);
  PassRun run(objective, {3, 0.0, 0.3});
  EXPECT_EQ(run.summary.termination, Termination::kStepLimit);
  EXPECT_EQ(run.summary.steps, 3);
  EXPECT_LE(run.summary.entries, 1 + 3 * 4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(run.minimizer->x()[i], minimum[i], 1e-6) << i;
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(run.minimizer->variance(i, j), inverse[i][j] / 18, 1e-7) << i << j;
  }
  ExpectProtocolKept(objective, *run.minimizer);

  TestObjective free_run({0.5, -1.0, 2.0}, value, gradient);
  PassRun full(free_run, {1000, 1e-12, 0.3});
  EXPECT_EQ(full.summary.termination, Termination::kTolerance);
  EXPECT_EQ(full.summary.steps, 3 + 3);
  EXPECT_LE(full.summary.entries, 1 + 3 * full.summary.steps);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(full.minimizer->x()[i], minimum[i], 1e-6) << i;
  ExpectProtocolKept(free_run, *full.minimizer);
}

TEST(GradientSearch, Rosenbrock) {
  auto value = [](Span x) { return 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2); };
  auto gradient = [](Span x, Grad g) {
    g[0] = -400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]);
    g[1] = 200 * (x[1] - x[0] * x[0]);
  };
  TestObjective objective({-1.2, 1.0}, value, gradient);
  PassRun run(objective, {1000, 1e-14, 1.0});
  EXPECT_NE(run.summary.termination, Termination::kStepLimit);
  EXPECT_FALSE(run.summary.switched_to_direction);
  EXPECT_NEAR(run.minimizer->x()[0], 1.0, 1e-5);
  EXPECT_NEAR(run.minimizer->x()[1], 1.0, 1e-5);
  EXPECT_LT(run.minimizer->f_best(), 1e-10);
  ExpectProtocolKept(objective, *run.minimizer);
}

// f = (x - 3)^2 + 1 with everything beyond x = 2 outside the admissible region,
// signalled either by the doubled incoming value or by a NaN.
TEST(GradientSearch, UnallowedRegionIsNeverAccepted) {
  for (const bool as_nan : {false, true}) {
    SCOPED_TRACE(as_nan ? "NaN" : "doubled f");
    auto value = [as_nan](Span x) {
      if (as_nan && x[0] > 2) return std::numeric_limits<double>::quiet_NaN();
      return (x[0] - 3) * (x[0] - 3) + 1;
    };
    TestObjective objective({0.0}, value, [](Span x, Grad g) { g[0] = 2 * (x[0] - 3); });
    if (!as_nan) objective.unallowed = [](Span x, int) { return x[0] > 2; };
    PassRun run(objective, {200, 1e-10, 1.0});
    int rejected = 0;
    for (const LoggedCall& call : objective.calls) rejected += call.x[0] > 2;
    EXPECT_GT(rejected, 0);
    EXPECT_LE(run.minimizer->x()[0], 2.0);
    EXPECT_GT(run.minimizer->x()[0], 1.99);
    EXPECT_EQ(run.minimizer->f_best(), value(run.minimizer->x()));
    ExpectProtocolKept(objective, *run.minimizer);
  }
}

// Every trial rejected: each iteration halves its step through four failed trials
// (T = 1/36, v = 6: x = 1/6, 1/12, 1/24, 1/48), the next iteration starts from
// t = -1/s0, and the eleventh rejection in a row, in the third iteration, moves the
// pass to the direction search without counting that iteration; its first trial is
// rejected too, which reaches the unallowed limit at once.
TEST(GradientSearch, ElevenRejectionsSwitchToDirectionSearch) {
  TestObjective objective({0.0}, [](Span x) { return (x[0] - 3) * (x[0] - 3) + 1; },
                          [](Span x, Grad g) { g[0] = 2 * (x[0] - 3); });
  objective.unallowed = [](Span, int) { return true; };
  PassRun run(objective, {100, 0.0, 1.0});
  ASSERT_EQ(objective.calls.size(), 13u);
  const double expected[4] = {1.0 / 6, 1.0 / 12, 1.0 / 24, 1.0 / 48};
  for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(objective.calls[1 + k].x[0], expected[k]);
  for (int k = 1; k <= 11; ++k) EXPECT_EQ(objective.calls[k].mode, kValueAndGradient) << k;
  EXPECT_EQ(objective.calls[12].mode, kValueOnly);
  EXPECT_EQ(objective.calls[12].x[0], 1.0);  // first direction step WGHT from the start
  EXPECT_TRUE(run.summary.switched_to_direction);
  EXPECT_EQ(run.summary.method, SearchMethod::kDirection);
  EXPECT_EQ(run.summary.termination, Termination::kUnallowedLimit);
  EXPECT_EQ(run.summary.steps, 2);
  EXPECT_EQ(run.minimizer->unallowed_run(), 12);
  EXPECT_EQ(run.summary.best_entry, 1);
  EXPECT_EQ(run.minimizer->x()[0], 0.0);
  EXPECT_EQ(run.events.unallowed_limit, 1);
  EXPECT_EQ(run.events.pass_ends, 1);
  EXPECT_EQ(run.events.last_end.best_entry, 1);
  EXPECT_EQ(run.events.last_end.entries, 13);
  ExpectProtocolKept(objective, *run.minimizer);
}

// After the switch the direction search finishes the job; the no-progress count of
// the two gradient iterations carries over, so with a tolerance no decrease meets,
// the first cycle is the third step in a row without progress.
TEST(GradientSearch, SwitchKeepsNoProgressCount) {
  // A quartic, so that the second direction of the first cycle still gains.
  TestObjective objective({0.0}, [](Span x) { return std::pow(x[0] - 3, 4) + 1; },
                          [](Span x, Grad g) { g[0] = 4 * std::pow(x[0] - 3, 3); });
  objective.unallowed = [](Span, int mode) { return mode == kValueAndGradient; };
  PassRun run(objective, {100, 1e6, 1.0});
  EXPECT_TRUE(run.summary.switched_to_direction);
  EXPECT_EQ(run.summary.termination, Termination::kTolerance);
  EXPECT_EQ(run.summary.steps, 2 + 2);  // two iterations, then one cycle of m + 1 = 2 directions
  EXPECT_EQ(run.minimizer->no_progress(), 3);
  for (std::size_t k = 12; k < objective.calls.size(); ++k) EXPECT_EQ(objective.calls[k].mode, kValueOnly);
  EXPECT_LT(run.minimizer->f_best(), 1.01);
  EXPECT_EQ(run.events.tolerance, 1);
  EXPECT_EQ(run.events.tolerance_epsi, 1e6);
  ExpectProtocolKept(objective, *run.minimizer);
}

// A reported gradient that points uphill: no trial is ever better, each iteration
// spends its four failed trials, and with EPSI = 0 three iterations without any
// decrease end the pass.
TEST(GradientSearch, ZeroToleranceStopsAfterThreeIterationsWithoutDecrease) {
  TestObjective objective({0.0}, [](Span x) { return x[0] * x[0] + 10; }, [](Span, Grad g) { g[0] = 1; });
  PassRun run(objective, {100, 0.0, 1.0});
  EXPECT_EQ(run.summary.termination, Termination::kTolerance);
  EXPECT_EQ(run.summary.steps, 3);
  EXPECT_EQ(run.summary.entries, 1 + 3 * 4);
  EXPECT_EQ(run.minimizer->x()[0], 0.0);
  EXPECT_EQ(run.summary.best_entry, 1);
  EXPECT_EQ(run.events.tolerance, 1);
  EXPECT_EQ(run.events.tolerance_epsi, 0.0);
  // Every iteration starts the same way: T = 0 after a failed one, so t = -1/s0 = 1.
  EXPECT_EQ(objective.calls[1].x[0], -1.0);
  EXPECT_EQ(objective.calls[5].x[0], -1.0);
  EXPECT_EQ(objective.calls[9].x[0], -1.0);
  ExpectProtocolKept(objective, *run.minimizer);
}

// The first trial overshoots so far that the slope there is 1e10 times the slope at
// the base: the step shrinks by 0.2 (the single-precision value) without using a
// failed trial. From x = -2 the first step is WGHT / |g| = 45 / 0.8647, to x = 50.
TEST(GradientSearch, SteepSlopeShrinksStep) {
  // f = exp(x) - x: slope 0 at x = 0, huge at the first trial point.
  TestObjective objective({-2.0}, [](Span x) { return std::exp(x[0]) - x[0]; },
                          [](Span x, Grad g) { g[0] = std::exp(x[0]) - 1; });
  PassRun run(objective, {200, 1e-14, 45.0});
  ASSERT_GE(objective.calls.size(), 3u);
  const double step1 = objective.calls[1].x[0] - (-2.0);
  const double step2 = objective.calls[2].x[0] - (-2.0);
  EXPECT_DOUBLE_EQ(step2, step1 * kSingleFifth);
  EXPECT_NEAR(run.minimizer->x()[0], 0.0, 1e-6);
  ExpectProtocolKept(objective, *run.minimizer);
}

// ---------------------------------------------------------------------------
// Direction search

// f = (x^2 - 1)^2 has a zero gradient at x = 0, so the pass searches with function
// values only and finds the minimum at x = 1.
TEST(DirectionSearch, ZeroGradientAtStart) {
  auto value = [](Span x) { return std::pow(x[0] * x[0] - 1, 2) + 0.5; };
  TestObjective objective({0.0}, value, [](Span x, Grad g) { g[0] = 4 * x[0] * (x[0] * x[0] - 1); });
  PassRun run(objective, {500, 1e-12, 0.5});
  EXPECT_EQ(run.summary.method, SearchMethod::kDirection);
  EXPECT_FALSE(run.summary.switched_to_direction);
  for (std::size_t k = 1; k < objective.calls.size(); ++k) EXPECT_EQ(objective.calls[k].mode, kValueOnly);
  EXPECT_EQ(objective.calls[1].x[0], 0.5);  // first step WGHT
  EXPECT_EQ(objective.calls[2].x[0], 2.0);  // tripled
  EXPECT_NEAR(run.minimizer->x()[0], 1.0, 1e-4);
  EXPECT_NE(run.summary.termination, Termination::kStepLimit);
  ExpectProtocolKept(objective, *run.minimizer);
}

// A constant f: along every direction the first equal value counts as a success
// (the point moves by the step, which triples), the second equal value in a row
// ends the direction. Directions: axis 1, axis 2, then axis 1 again with the step
// it had at the start of the cycle. The cycle gains nothing: no improvement.
TEST(DirectionSearch, EqualValueAcceptedOnceAlongEachDirection) {
  TestObjective objective({0.0, 0.0}, [](Span) { return 5.0; }, NoGradient());
  PassRun run(objective, {100, 0.0, 0.5});
  const double expected[6][2] = {{0.5, 0}, {2, 0}, {0.5, 0.5}, {0.5, 2}, {1, 0.5}, {2.5, 0.5}};
  ASSERT_EQ(objective.calls.size(), 7u);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(objective.calls[1 + k].x[0], expected[k][0]) << k;
    EXPECT_EQ(objective.calls[1 + k].x[1], expected[k][1]) << k;
  }
  EXPECT_EQ(run.summary.termination, Termination::kNoImprovement);
  EXPECT_EQ(run.summary.steps, 3);
  EXPECT_EQ(run.summary.best_entry, 6);
  EXPECT_EQ(run.minimizer->x()[0], 1.0);
  EXPECT_EQ(run.minimizer->x()[1], 0.5);
  ExpectProtocolKept(objective, *run.minimizer);
}

// A rejected trial after a success ends the direction at once: the rejected point
// has no function value to fit a parabola through. f = (x - 3)^2 + 1, beyond x = 2
// unallowed: 1 succeeds, 4 is rejected; the repeated direction from 1 with step 1
// succeeds at 2, and 5 is rejected.
TEST(DirectionSearch, RejectionAfterSuccessEndsTheDirection) {
  TestObjective objective({0.0}, [](Span x) { return (x[0] - 3) * (x[0] - 3) + 1; }, NoGradient());
  objective.unallowed = [](Span x, int) { return x[0] > 2; };
  PassRun run(objective, {2, 0.0, 1.0});
  const double expected[] = {0, 1, 4, 2, 5};
  ASSERT_EQ(objective.calls.size(), 5u);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(objective.calls[k].x[0], expected[k]) << k;
  EXPECT_EQ(run.summary.termination, Termination::kStepLimit);
  EXPECT_EQ(run.minimizer->x()[0], 2.0);
  EXPECT_EQ(run.minimizer->unallowed_run(), 1);
  ExpectProtocolKept(objective, *run.minimizer);
}

// f = |x| + 1 from its minimum: every trial is worse, so the step reverses and
// shrinks by the single-precision 0.4 until x + s rounds to x and f equals f_best.
TEST(DirectionSearch, UphillDirectionShrinksAndAlternates) {
  TestObjective objective({0.0}, [](Span x) { return std::fabs(x[0]) + 1; }, NoGradient());
  PassRun run(objective, {1, 0.0, 1.0});  // NSTEP = 1: only the first direction
  ASSERT_GE(objective.calls.size(), 4u);
  double s = 1.0;
  std::size_t k = 1;
  for (; k < objective.calls.size() && objective.calls[k].f_out != 1.0; ++k) {
    EXPECT_EQ(objective.calls[k].x[0], s) << k;
    s *= kSingleMinusFourTenths;
  }
  ASSERT_LT(k, objective.calls.size());
  EXPECT_EQ(run.summary.termination, Termination::kStepLimit);
  EXPECT_EQ(run.summary.steps, 1);
  EXPECT_LE(std::fabs(run.minimizer->x()[0]), 1e-15);
  EXPECT_EQ(run.minimizer->f_best(), 1.0);
  ExpectProtocolKept(objective, *run.minimizer);
}

// f = (x - 3)^2 + 1 from 0, WGHT = 1: successes at 1 and 4 (gains 5 and 3), a
// failure at 13, then the parabola through 1, 4 and 13 lands on 3 exactly up to
// rounding: t* = h (9 g + D) / (6 (3 g - D)) with h = 9, g = 3, D = -99 is -1.
TEST(DirectionSearch, ParabolaStep) {
  TestObjective objective({0.0}, [](Span x) { return (x[0] - 3) * (x[0] - 3) + 1; }, NoGradient());
  PassRun run(objective, {1, 0.0, 1.0});
  ASSERT_EQ(objective.calls.size(), 5u);
  EXPECT_EQ(objective.calls[1].x[0], 1.0);
  EXPECT_EQ(objective.calls[2].x[0], 4.0);
  EXPECT_EQ(objective.calls[3].x[0], 13.0);
  EXPECT_NEAR(objective.calls[4].x[0], 3.0, 1e-12);
  EXPECT_EQ(run.summary.best_entry, 5);
  EXPECT_NEAR(run.minimizer->f_best(), 1.0, 1e-20);
  ExpectProtocolKept(objective, *run.minimizer);
}

// A narrow valley across the axes: the search has to turn its directions along
// the cycle displacements to get anywhere.
TEST(DirectionSearch, CorrelatedQuadraticConverges) {
  auto value = [](Span x) {
    const double u = x[0] - 1, w = x[1] + 2;
    return u * u + w * w + 1.9 * u * w + 3;
  };
  TestObjective objective({3.0, 1.0}, value, NoGradient());
  PassRun run(objective, {5000, 1e-14, 0.5});
  EXPECT_NE(run.summary.termination, Termination::kStepLimit);
  EXPECT_NE(run.summary.termination, Termination::kUnallowedLimit);
  EXPECT_NEAR(run.minimizer->x()[0], 1.0, 1e-4);
  EXPECT_NEAR(run.minimizer->x()[1], -2.0, 1e-4);
  ExpectProtocolKept(objective, *run.minimizer);
}

// f = 100 + |x - 10| from 0, WGHT = 1, followed call by call through the first
// cycle and its extrapolation.
//  Direction 1: successes at 1, 4, 13 (gains 1, 3, 3), a failure at 40; the
//   parabola step h (9 g + D) / (6 (3 g - D)) with h = 27, g = 3,
//   D = -27 is 0, so the direction ends at 13 after four calls.
//  Direction 2 repeats direction 1 with the step it had at the start of the cycle:
//   14 fails, then 13 + c, 13 + 4c succeed and 13 + 13c fails (c = -0.4 in single
//   precision), and the parabola through the last three points gives the fifth call.
//  Extrapolation: P = a_2, the progress of direction 2, tried at x + P; that point
//   is worse but the curvature there is below the best decrease, so direction 1
//   becomes P / |P| with step |P| and the next cycle starts by trying x + P again.
TEST(DirectionSearch, CycleExtrapolationByHand) {
  TestObjective objective({0.0}, [](Span x) { return 100 + std::fabs(x[0] - 10); }, NoGradient());
  PassRun run(objective, {3, 0.0, 1.0});
  const auto& calls = objective.calls;
  ASSERT_GE(calls.size(), 12u);
  const double c = kSingleMinusFourTenths;
  const double first[] = {1, 4, 13, 40, 14};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(calls[1 + k].x[0], first[k]) << k;
  EXPECT_NEAR(calls[6].x[0], 13 + c, 1e-12);
  EXPECT_NEAR(calls[7].x[0], 13 + 4 * c, 1e-12);
  EXPECT_NEAR(calls[8].x[0], 13 + 13 * c, 1e-12);
  const double h = 9 * c;
  const double gain = calls[6].f_out - calls[7].f_out;
  const double failed = calls[7].f_out - calls[8].f_out;
  const double t_star = h * (9 * gain + failed) / (6 * (3 * gain - failed));
  EXPECT_NEAR(calls[9].x[0], calls[7].x[0] + t_star, 1e-12);
  const double end_of_cycle = calls[9].x[0];
  const double p = end_of_cycle - 13;
  EXPECT_NEAR(calls[10].x[0], end_of_cycle + p, 1e-12);
  EXPECT_NEAR(calls[11].x[0], end_of_cycle + p, 1e-12);
  EXPECT_EQ(run.summary.termination, Termination::kStepLimit);
  EXPECT_LT(run.minimizer->f_best(), calls[9].f_out);
  ExpectProtocolKept(objective, *run.minimizer);
}

// In a valley across the axes, the first cycle (x axis, y axis, x axis again)
// gains most along y; the extrapolation then removes y from the set, keeps the
// repeated x axis with its step, and puts the cycle's displacement first. The
// decreases and points come from runs stopped after each direction.
TEST(DirectionSearch, ReplacementRemovesTheBestDirection) {
  auto value = [](Span x) {
    const double u = x[0] - 1, w = x[1] + 2;
    return u * u + w * w + 1.9 * u * w + 103;
  };
  struct Stop {
    double f;
    std::vector<double> x;
    double repeat_step;
  };
  std::vector<Stop> stops;
  std::unique_ptr<Minimizer> after_replacement;
  RecordedEvents events;
  for (int nstep = 1; nstep <= 4; ++nstep) {
    TestObjective objective({3.0, 1.0}, value, NoGradient());
    auto minimizer = std::make_unique<Minimizer>(MinimizerSettings{nstep, 0.0, 0.5}, events);
    minimizer->RunPass(objective, 1);
    ASSERT_EQ(minimizer->steps(), nstep);
    stops.push_back({minimizer->f_best(), {minimizer->x().begin(), minimizer->x().end()}, minimizer->direction_step(2)});
    if (nstep == 4) after_replacement = std::move(minimizer);
  }
  const double decrease_y = stops[0].f - stops[1].f;
  const double decrease_x_again = stops[1].f - stops[2].f;
  ASSERT_GT(decrease_y, decrease_x_again);
  const Minimizer& m = *after_replacement;
  ASSERT_EQ(m.direction_count(), 2);
  const double px = stops[2].x[0] - stops[0].x[0], py = stops[2].x[1] - stops[0].x[1];
  const double length = std::hypot(px, py);
  EXPECT_NEAR(m.direction(0)[0], px / length, 1e-12);
  EXPECT_NEAR(m.direction(0)[1], py / length, 1e-12);
  EXPECT_EQ(m.direction(1)[0], 1.0);
  EXPECT_EQ(m.direction(1)[1], 0.0);
  EXPECT_EQ(m.direction_step(1), stops[2].repeat_step);
}

// Ten rejected trials in a row end the pass at the starting point.
TEST(DirectionSearch, TenRejectionsEndThePass) {
  TestObjective objective({1.0, 2.0}, [](Span x) { return x[0] * x[0] + x[1] * x[1] + 1; }, NoGradient());
  objective.unallowed = [](Span, int) { return true; };
  PassRun run(objective, {100, 0.0, 1.0});
  EXPECT_EQ(run.summary.termination, Termination::kUnallowedLimit);
  EXPECT_EQ(run.summary.entries, 11);
  EXPECT_EQ(run.summary.steps, 0);
  EXPECT_EQ(run.summary.best_entry, 1);
  EXPECT_EQ(run.minimizer->x()[0], 1.0);
  EXPECT_EQ(run.minimizer->x()[1], 2.0);
  // Rejections before any success reverse and shorten the step.
  EXPECT_EQ(objective.calls[1].x[0], 2.0);
  EXPECT_EQ(objective.calls[2].x[0], 1.0 + kSingleMinusFourTenths);
  EXPECT_EQ(run.events.unallowed_limit, 1);
  EXPECT_EQ(run.events.end_x, (std::vector<double>{1.0, 2.0}));
  ExpectProtocolKept(objective, *run.minimizer);
}

// ---------------------------------------------------------------------------
// Stopping rules at the start and the step limit

TEST(StoppingRules, ZeroWeightStopsAtOnce) {
  for (const bool with_gradient : {true, false}) {
    SCOPED_TRACE(with_gradient ? "gradient search" : "direction search");
    TestObjective objective({1.0, -1.0}, [](Span x) { return x[0] * x[0] + x[1] * x[1] + 1; },
                            with_gradient ? TestObjective::GradientFn([](Span x, Grad g) {
                              g[0] = 2 * x[0];
                              g[1] = 2 * x[1];
                            })
                                          : NoGradient());
    PassRun run(objective, {100, 0.0, 0.0});
    EXPECT_EQ(run.summary.termination, Termination::kNoImprovement);
    EXPECT_EQ(run.summary.entries, 1);
    EXPECT_EQ(run.summary.steps, 0);
    EXPECT_EQ(run.summary.method, with_gradient ? SearchMethod::kGradient : SearchMethod::kDirection);
    EXPECT_EQ(run.events.no_improvement, 1);
    EXPECT_EQ(run.minimizer->x()[0], 1.0);
  }
}

TEST(StoppingRules, StepLimitZeroAndOneAllowOneStep) {
  for (const int nstep : {0, 1}) {
    for (const bool with_gradient : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "NSTEP " << nstep << (with_gradient ? " gradient" : " direction"));
      TestObjective objective({0.0, 0.0}, [](Span x) { return std::pow(x[0] - 1, 2) + std::pow(x[1] - 2, 2) + 1; },
                              with_gradient ? TestObjective::GradientFn([](Span x, Grad g) {
                                g[0] = 2 * (x[0] - 1);
                                g[1] = 2 * (x[1] - 2);
                              })
                                            : NoGradient());
      PassRun run(objective, {nstep, 0.0, 0.5});
      EXPECT_EQ(run.summary.termination, Termination::kStepLimit);
      EXPECT_EQ(run.summary.steps, 1);
      EXPECT_EQ(run.events.no_improvement + run.events.tolerance + run.events.unallowed_limit, 0);
      EXPECT_EQ(run.events.pass_ends, 1);
      if (!with_gradient) {
        // Only the first direction, the axis of parameter 1, was searched.
        for (const LoggedCall& call : objective.calls) EXPECT_EQ(call.x[1], 0.0);
      }
      ExpectProtocolKept(objective, *run.minimizer);
    }
  }
}

TEST(StoppingRules, NonFiniteStartEndsThePass) {
  TestObjective objective({-1.0}, [](Span x) { return std::log(x[0]); }, [](Span x, Grad g) { g[0] = 1 / x[0]; });
  PassRun run(objective, {100, 0.0, 1.0});
  EXPECT_EQ(run.summary.termination, Termination::kNoImprovement);
  EXPECT_EQ(run.summary.entries, 1);
}

TEST(StoppingRules, ParameterCountBeyondCapacityIsRefused) {
  TestObjective objective({0.0}, [](Span) { return 1.0; }, NoGradient());
  objective.n_override = Minimizer::kCapacity + 1;
  RecordedEvents events;
  Minimizer minimizer({10, 0.0, 1.0}, events);
  EXPECT_THROW(minimizer.RunPass(objective, 1), std::length_error);
  EXPECT_THROW(minimizer.RunPass(objective, 3), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Passes

// Pass 1 moves only the entries the model function marks movable (the constants);
// the others keep their starting values exactly, even where f depends on them.
// Pass 2 starts from where pass 1 ended and moves everything.
TEST(Passes, FirstPassMovesOnlyMarkedParameters) {
  auto value = [](Span x) { return std::pow(x[0] - 1, 2) + std::pow(x[1] - 2, 2) + 0.5 * x[0] * x[1] + 1; };
  auto gradient = [](Span x, Grad g) {
    g[0] = 2 * (x[0] - 1) + 0.5 * x[1];
    g[1] = 2 * (x[1] - 2) + 0.5 * x[0];
  };
  for (const bool with_gradient : {true, false}) {
    SCOPED_TRACE(with_gradient ? "gradient search" : "direction search");
    TestObjective objective({0.0, 0.25}, value, with_gradient ? TestObjective::GradientFn(gradient) : NoGradient());
    objective.masks = {{true, false}, {true, true}};
    RecordedEvents events;
    Minimizer minimizer({500, 1e-12, 0.5}, events);

    const PassSummary first = minimizer.RunPass(objective, 1);
    for (const LoggedCall& call : objective.calls) EXPECT_EQ(call.x[1], 0.25);
    // The minimum over x0 with x1 = 0.25: 2 (x0 - 1) + 0.125 = 0.
    EXPECT_NEAR(minimizer.x()[0], 1 - 0.0625, 1e-5);
    EXPECT_EQ(minimizer.x()[1], 0.25);
    ExpectProtocolKept(objective, minimizer);
    EXPECT_EQ(events.echoes + events.first_entries + events.pass_ends, 0);

    const std::size_t pass2_start = objective.calls.size();
    const PassSummary second = minimizer.RunPass(objective, 2);
    EXPECT_NEAR(objective.calls[pass2_start].x[0], 1 - 0.0625, 1e-5);  // where pass 1 ended
    EXPECT_EQ(objective.calls[pass2_start].x[1], 0.25);
    // Minimum of the full function: solve [[2, .5], [.5, 2]] x = (2, 4).
    EXPECT_NEAR(minimizer.x()[0], (4 - 2) / 3.75, 1e-4);
    EXPECT_NEAR(minimizer.x()[1], (8 - 1) / 3.75, 1e-4);
    EXPECT_EQ(second.entries, static_cast<int>(objective.calls.size() - pass2_start));
    EXPECT_LE(second.best_entry, second.entries);
    EXPECT_GT(first.entries, 1);
    ExpectProtocolKept(objective, minimizer, pass2_start);
    EXPECT_EQ(events.echoes, 1);
    EXPECT_EQ(events.first_entries, 1);
    EXPECT_EQ(events.pass_ends, 1);
  }
}

TEST(Passes, NothingMovableStopsAtOnce) {
  TestObjective objective({0.0, 0.0}, [](Span x) { return x[0] * x[0] + 1 + x[1]; },
                          [](Span x, Grad g) {
                            g[0] = 2 * x[0];
                            g[1] = 1;
                          });
  objective.masks = {{false, false}};
  PassRun run(objective, {100, 0.0, 1.0}, 1);
  EXPECT_EQ(run.summary.termination, Termination::kNoImprovement);
  EXPECT_EQ(run.summary.entries, 1);
}

// Which report events each pass raises: pass 1 only the messages of the
// no-improvement and unallowed rules; pass 2 the echo, the first-entry line, every
// message and the end-of-pass report.
TEST(Passes, ReportEventsPerPass) {
  auto value = [](Span x) { return x[0] * x[0] + 10; };
  auto uphill = [](Span, Grad g) { g[0] = 1; };
  for (const int pass : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << "pass " << pass);
    TestObjective tolerance_case({0.0}, value, uphill);
    PassRun tolerance(tolerance_case, {100, 0.0, 1.0}, pass);
    EXPECT_EQ(tolerance.summary.termination, Termination::kTolerance);
    EXPECT_EQ(tolerance.events.tolerance, pass == 2 ? 1 : 0);
    EXPECT_EQ(tolerance.events.echoes, pass == 2 ? 1 : 0);
    EXPECT_EQ(tolerance.events.first_entries, pass == 2 ? 1 : 0);
    EXPECT_EQ(tolerance.events.pass_ends, pass == 2 ? 1 : 0);

    TestObjective flat_case({0.0}, value, [](Span, Grad g) { g[0] = 0; });
    PassRun flat(flat_case, {100, 0.0, 0.0}, pass);
    EXPECT_EQ(flat.events.no_improvement, 1);
  }

  TestObjective objective({0.5, 1.5}, value, uphill);
  PassRun run(objective, {7, 0.25, -2.0});
  EXPECT_EQ(run.events.last_echo.n, 2);
  EXPECT_EQ(run.events.last_echo.nstep, 7);
  EXPECT_EQ(run.events.last_echo.step_size, 1.0);
  EXPECT_EQ(run.events.last_echo.epsi, 0.25);
  EXPECT_EQ(run.events.echo_x, (std::vector<double>{0.5, 1.5}));
  EXPECT_EQ(run.events.echo_e, (std::vector<double>{-2.0, -2.0}));
  EXPECT_EQ(run.events.echo_d, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(run.events.last_end.entries, run.summary.entries);
  EXPECT_EQ(run.events.last_end.steps, run.summary.steps);
}

}  // namespace
}  // namespace choicefit

