// The Newton refinement on functions whose minimum is known in closed form, the
// rules that end it, and its report lines column for column.
#include "driver/newton_refinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/packed_matrix.h"

namespace choicefit {
namespace {

// f, its gradient and its packed Hessian given as functions of x; points with
// allowed(x) false are refused.
struct FunctionObjective : NewtonObjective {
  std::function<double(std::span<const double>)> f;
  std::function<void(std::span<const double>, std::span<double>)> gradient;
  std::function<void(std::span<const double>, std::span<double>)> hessian;
  std::function<bool(std::span<const double>)> allowed = [](std::span<const double>) { return true; };
  int hessian_calls = 0;

  bool ValueAndGradient(std::span<double> x, std::span<double> g, double& value) override {
    if (!allowed(x)) {
      value = 2 * value;
      return false;
    }
    value = f(x);
    gradient(x, g);
    return true;
  }
  bool Hessian(std::span<const double> x, std::span<double> packed) override {
    ++hessian_calls;
    hessian(x, packed);
    return true;
  }
};

// f = sum_i (exp(x_i) - c_i x_i) + k (x_0 - x_1 - ln c_0 + ln c_1)^2: minimum at
// x_i = ln c_i, with a Hessian that is not diagonal.
FunctionObjective CoupledExponentials(std::vector<double> c, double k) {
  FunctionObjective o;
  const double shift = std::log(c[0]) - std::log(c[1]);
  o.f = [=](std::span<const double> x) {
    double sum = k * (x[0] - x[1] - shift) * (x[0] - x[1] - shift);
    for (std::size_t i = 0; i < c.size(); ++i) sum += std::exp(x[i]) - c[i] * x[i];
    return sum;
  };
  o.gradient = [=](std::span<const double> x, std::span<double> g) {
    for (std::size_t i = 0; i < c.size(); ++i) g[i] = std::exp(x[i]) - c[i];
    g[0] += 2 * k * (x[0] - x[1] - shift);
    g[1] -= 2 * k * (x[0] - x[1] - shift);
  };
  o.hessian = [=](std::span<const double> x, std::span<double> h) {
    for (int a = 0; a < static_cast<int>(c.size()); ++a) {
      for (int b = 0; b <= a; ++b) h[static_cast<std::size_t>(PackedOffset(a, b))] = a == b ? std::exp(x[a]) : 0;
    }
    h[static_cast<std::size_t>(PackedOffset(0, 0))] += 2 * k;
    h[static_cast<std::size_t>(PackedOffset(1, 1))] += 2 * k;
    h[static_cast<std::size_t>(PackedOffset(1, 0))] -= 2 * k;
  };
  return o;
}

// f = q (x - a)^2 / 2 + level in one dimension.
FunctionObjective Parabola(double a, double q, double level) {
  FunctionObjective o;
  o.f = [=](std::span<const double> x) { return 0.5 * q * (x[0] - a) * (x[0] - a) + level; };
  o.gradient = [=](std::span<const double> x, std::span<double> g) { g[0] = q * (x[0] - a); };
  o.hessian = [=](std::span<const double>, std::span<double> h) { h[0] = q; };
  return o;
}

TEST(NewtonRefinement, ReachesTheMinimumToTheLastDigitsFromAFarStart) {
  const std::vector<double> c = {2.0, 0.5, 7.0};
  FunctionObjective o = CoupledExponentials(c, 3.0);
  std::vector<double> x = {0.0, 0.0, 0.0};
  double f = o.f(x);
  const double f_start = f;
  const NewtonSummary s = RefineByNewton(x, f, o);
  EXPECT_EQ(s.ending, NewtonEnding::kConverged);
  EXPECT_GE(s.steps, 3);
  EXPECT_LE(s.steps, 10);
  EXPECT_EQ(s.hessians, s.steps);
  EXPECT_LT(s.gradient_after, 1e-12);
  EXPECT_GT(s.gradient_before, 0.1);
  EXPECT_LE(f, f_start);
  EXPECT_EQ(s.f_after, f);
  EXPECT_EQ(s.f_before, f_start);
  for (std::size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(x[i], std::log(c[i]), 1e-14) << i;
}

TEST(NewtonRefinement, ConvergesQuadraticallyNearTheMinimum) {
  const std::vector<double> c = {2.0, 0.5, 7.0};
  FunctionObjective o = CoupledExponentials(c, 3.0);
  // The error of a search that stops on the change of f: about 1e-4 in x.
  std::vector<double> x = {std::log(2.0) + 1e-4, std::log(0.5) - 2e-4, std::log(7.0) + 1e-4};
  double f = o.f(x);
  const NewtonSummary s = RefineByNewton(x, f, o);
  EXPECT_EQ(s.ending, NewtonEnding::kConverged);
  EXPECT_LE(s.steps, 3);
  EXPECT_EQ(s.evaluations, s.steps + 1);  // every full step accepted
  for (std::size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(x[i], std::log(c[i]), 1e-15) << i;
}

TEST(NewtonRefinement, AStartBelowTheThresholdTakesNoStep) {
  FunctionObjective o = Parabola(0.25, 2.0, 0.0);
  std::vector<double> x = {0.25};
  double f = o.f(x);
  const NewtonSummary s = RefineByNewton(x, f, o);
  EXPECT_EQ(s.ending, NewtonEnding::kConverged);
  EXPECT_EQ(s.steps, 0);
  EXPECT_EQ(s.hessians, 0);
  EXPECT_EQ(s.gradient_before, 0);
  EXPECT_EQ(x[0], 0.25);
}

// Hessians that are not positive definite stop the refinement at once, x unchanged.
TEST(NewtonRefinement, AHessianThatIsNotPositiveDefiniteStopsAtOnce) {
  struct Case {
    const char* what;
    std::vector<double> packed;  // (0,0), (1,0), (1,1)
  };
  const Case cases[] = {
      {"saddle", {2.0, 0.0, -2.0}},
      {"singular: two identical columns", {2.0, 2.0, 2.0}},
      {"singular to rounding", {1.0, 1.0, 1.0 + 1e-12}},
      {"maximum", {-1.0, 0.0, -1.0}},
      {"not a number", {1.0, NAN, 1.0}},
  };
  for (const Case& c : cases) {
    FunctionObjective o;
    o.f = [](std::span<const double> x) { return x[0] + x[1]; };
    o.gradient = [](std::span<const double>, std::span<double> g) { g[0] = g[1] = 1; };
    o.hessian = [&](std::span<const double>, std::span<double> h) {
      std::copy(c.packed.begin(), c.packed.end(), h.begin());
    };
    std::vector<double> x = {0.5, 0.25};
    double f = 0.75;
    const NewtonSummary s = RefineByNewton(x, f, o);
    EXPECT_EQ(s.ending, NewtonEnding::kNotPositiveDefinite) << c.what;
    EXPECT_EQ(s.steps, 0) << c.what;
    EXPECT_EQ(s.evaluations, 1) << c.what;  // the start only: no trial step
    EXPECT_EQ(x, (std::vector<double>{0.5, 0.25})) << c.what;
    EXPECT_EQ(s.gradient_after, s.gradient_before) << c.what;
  }
}

TEST(NewtonRefinement, StopsAtTheStepLimit) {
  FunctionObjective o = CoupledExponentials({2.0, 0.5, 7.0}, 3.0);
  std::vector<double> x = {0.0, 0.0, 0.0};
  double f = o.f(x);
  const double f_start = f;
  NewtonSettings settings;
  settings.max_steps = 1;
  const NewtonSummary s = RefineByNewton(x, f, o, settings);
  EXPECT_EQ(s.ending, NewtonEnding::kStepLimit);
  EXPECT_EQ(s.steps, 1);
  EXPECT_GT(s.gradient_after, 1e-12);
  EXPECT_LT(f, f_start);
}

TEST(NewtonRefinement, HalvesAStepThatLeavesTheAllowedRegion) {
  FunctionObjective o = Parabola(1.0, 2.0, 0.0);
  o.allowed = [](std::span<const double> x) { return x[0] <= 0.6; };
  std::vector<double> x = {0.0};
  double f = o.f(x);
  NewtonSettings settings;
  settings.max_steps = 1;
  const NewtonSummary s = RefineByNewton(x, f, o, settings);
  EXPECT_EQ(s.steps, 1);
  EXPECT_DOUBLE_EQ(x[0], 0.5);  // the full step to 1 refused, the half step kept
  EXPECT_EQ(s.evaluations, 3);
  EXPECT_DOUBLE_EQ(f, 0.25);
}

TEST(NewtonRefinement, EndsWhenEveryHalvedStepRaisesF) {
  // A Hessian 1e6 times too small: the step overshoots beyond five halvings.
  FunctionObjective o = Parabola(1.0, 2.0, 0.0);
  o.hessian = [](std::span<const double>, std::span<double> h) { h[0] = 2e-6; };
  std::vector<double> x = {0.0};
  double f = o.f(x);
  const NewtonSummary s = RefineByNewton(x, f, o);
  EXPECT_EQ(s.ending, NewtonEnding::kNoAcceptableStep);
  EXPECT_EQ(s.steps, 0);
  EXPECT_EQ(s.evaluations, 1 + 6);  // the start, then steps 1 .. 1/32
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(f, 1.0);
}

// Near the minimum the gain of a step is below the rounding of f: a rise of f
// within its rounding is accepted when the gradient falls, a larger one is not.
TEST(NewtonRefinement, ARiseOfFWithinItsRoundingPassesOnlyWithAFallingGradient) {
  struct Case {
    double rise;  // added to f away from the start
    bool accepted;
  };
  for (const Case c : {Case{2e-13, true}, Case{1e-8, false}}) {
    FunctionObjective o = Parabola(1e-9, 2.0, 1000.0);
    const auto exact = o.f;
    o.f = [=](std::span<const double> x) { return exact(x) + (x[0] == 0 ? 0.0 : c.rise); };
    std::vector<double> x = {0.0};
    double f = o.f(x);
    NewtonSettings settings;
    settings.max_halvings = 0;
    const NewtonSummary s = RefineByNewton(x, f, o, settings);
    EXPECT_EQ(s.steps, c.accepted ? 1 : 0) << c.rise;
    EXPECT_EQ(s.ending, c.accepted ? NewtonEnding::kConverged : NewtonEnding::kNoAcceptableStep) << c.rise;
  }
}

// The objective's own failures: no Hessian at the point, or a refused start.
TEST(NewtonRefinement, AMissingHessianOrARefusedStartEndsIt) {
  struct NoHessian : NewtonObjective {
    bool ValueAndGradient(std::span<double> x, std::span<double> g, double& f) override {
      f = x[0] * x[0];
      g[0] = 2 * x[0];
      return x[0] < 5;
    }
    bool Hessian(std::span<const double>, std::span<double>) override { return false; }
  } objective;
  std::vector<double> x = {1.0};
  double f = 1.0;
  NewtonSummary s = RefineByNewton(x, f, objective);
  EXPECT_EQ(s.ending, NewtonEnding::kHessianUnavailable);
  EXPECT_EQ(s.steps, 0);
  EXPECT_EQ(x[0], 1.0);

  x = {6.0};
  f = 36.0;
  s = RefineByNewton(x, f, objective);
  EXPECT_EQ(s.ending, NewtonEnding::kStartUnallowed);
  EXPECT_EQ(x[0], 6.0);
  EXPECT_EQ(f, 36.0);
  EXPECT_TRUE(std::isnan(s.gradient_after));
}

TEST(NewtonRefinement, LargestScaledGradientFreeOfUnits) {
  const std::vector<double> x = {0.5, -4.0};
  const std::vector<double> g = {2.0, 0.25};
  // max(2 * 1 / 8, 0.25 * 4 / 8) and, with |f| < 1, max(2 * 1, 0.25 * 4).
  EXPECT_EQ(LargestScaledGradient(x, g, -8.0), 0.25);
  EXPECT_EQ(LargestScaledGradient(x, g, 0.5), 2.0);
  EXPECT_TRUE(std::isnan(LargestScaledGradient(x, std::vector<double>{NAN, 0.0}, 1.0)));
}

// A text channel on a temporary file whose contents can be read back.
std::string WrittenReport(const NewtonSummary& summary) {
  std::FILE* file = std::tmpfile();
  {
    TextChannel channel(file, "standard output");
    WriteNewtonRefinement(channel, summary);
    channel.Flush();
  }
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

TEST(NewtonRefinement, ReportLinesColumnForColumn) {
  NewtonSummary s;
  s.steps = 2;
  s.gradient_before = 1.6586799398794687e-07;
  s.gradient_after = 1.1097303324800238e-14;
  s.ending = NewtonEnding::kConverged;
  // (/,1x,'estimates refined by newton steps:',i4,' steps',/,
  //  1x,'largest scaled gradient before',d12.4,'  after',d12.4,/,1x,'refinement ended: ',a)
  EXPECT_EQ(WrittenReport(s),
            "\n"
            " estimates refined by newton steps:   2 steps\n"
            " largest scaled gradient before  0.1659D-06  after  0.1110D-13\n"
            " refinement ended: the largest scaled gradient is below its threshold\n");
  s.steps = 0;
  s.gradient_after = s.gradient_before;
  s.ending = NewtonEnding::kNotPositiveDefinite;
  EXPECT_EQ(WrittenReport(s),
            "\n"
            " estimates refined by newton steps:   0 steps\n"
            " largest scaled gradient before  0.1659D-06  after  0.1659D-06\n"
            " refinement ended: the hessian of the log likelihood is not negative definite\n");
}

}  // namespace
}  // namespace choicefit
