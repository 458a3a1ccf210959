// Vectorised exponentials against glibc's std::exp on the shape of the LOGIT kernel:
// one observation's utilities (2 to 10 values, mostly within +-20, some anywhere in
// [-700, 700]) per call. Prints the accuracy of each candidate over a sweep first
// (largest distance from std::exp in ulps, and largest error against long double),
// then times one call per observation. The plain candidates copy the values into a
// zero-padded buffer of whole vectors; the "direct" and "masked" ones load them where
// they lie (masked loads give zeros past the count), which turned out to matter more
// than the library.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "vector_exp_candidates.h"

namespace choicefit::bench {
namespace {

struct Candidate {
  const char* name;
  ExpOfEachFunction function;
  bool (*available)();
};

bool Always() { return true; }

const Candidate kCandidates[] = {
    {"std_exp", ScalarExp, Always},
    {"sleef_expd2_u10", SleefExpd2, Always},
    {"sleef_expd4_u10", SleefExpd4, HasAvx2Fma},
    {"sleef_expd4_u10avx2", SleefExpd4Avx2, HasAvx2Fma},
    {"sleef_expd8_u10", SleefExpd8, HasAvx512f},
    {"highway_exp", HighwayExp, Always},
    {"xsimd_exp_sse2", XsimdExpSse2, Always},
    {"xsimd_exp_avx2", XsimdExpAvx2, HasAvx2Fma},
    {"sleef_expd2_u10sse2_direct", SleefExpd2Sse2Direct, Always},
    {"sleef_expd4_u10avx2_masked", SleefExpd4Avx2Masked, HasAvx2Fma},
    {"sleef_expd8_u10_masked", SleefExpd8Masked, HasAvx512f},
    {"highway_exp_masked", HighwayExpMasked, Always},
};

// Ordered integer image of a double: adjacent doubles differ by one.
std::int64_t Ordered(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
}

double UlpsApart(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) == std::isnan(b) ? 0 : INFINITY;
  return std::fabs(static_cast<double>(Ordered(a) - Ordered(b)));
}

// Error of y against the exact value in units of the last place of the double nearest to it.
double UlpError(double y, long double exact) {
  const double nearest = static_cast<double>(exact);
  if (std::isinf(nearest) || nearest == 0) return y == nearest ? 0 : UlpsApart(y, nearest);
  const double ulp = std::nextafter(std::fabs(nearest), INFINITY) - std::fabs(nearest);
  return static_cast<double>(std::fabs(static_cast<long double>(y) - exact) / ulp);
}

void PrintAccuracy() {
  // A dense even sweep over the whole finite range of results and a random one over
  // the utilities' usual range.
  std::vector<double> points;
  const int kSweep = 4'000'000;
  for (int i = 0; i <= kSweep; ++i) points.push_back(-746.0 + 1456.0 * i / kSweep);
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> typical(-20.0, 20.0);
  for (int i = 0; i < 2'000'000; ++i) points.push_back(typical(random));
  std::printf("%-28s %14s %14s   (%zu points in [-746, 710] and [-20, 20])\n", "candidate", "max ulp vs exp",
              "max ulp exact", points.size());
  std::vector<long double> exact(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) exact[i] = std::exp(static_cast<long double>(points[i]));
  for (const Candidate& c : kCandidates) {
    if (!c.available()) continue;
    double worst_vs_exp = 0, worst_exact = 0;
    double out[16];
    for (std::size_t i = 0; i + 10 <= points.size(); i += 10) {
      c.function(&points[i], out, 10);
      for (int j = 0; j < 10; ++j) {
        worst_vs_exp = std::max(worst_vs_exp, UlpsApart(out[j], std::exp(points[i + j])));
        worst_exact = std::max(worst_exact, UlpError(out[j], exact[i + j]));
      }
    }
    std::printf("%-28s %14.0f %14.3f\n", c.name, worst_vs_exp, worst_exact);
  }
  std::fflush(stdout);
}

constexpr int kObservations = 4096;

std::vector<double> Utilities(int count) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> typical(-20.0, 20.0), wide(-700.0, 700.0), unit(0.0, 1.0);
  std::vector<double> values(static_cast<std::size_t>(kObservations) * count);
  for (double& v : values) v = unit(random) < 0.01 ? wide(random) : typical(random);
  return values;
}

void Run(benchmark::State& state, ExpOfEachFunction function) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<double> values = Utilities(count);
  double out[16];
  int observation = 0;
  for (auto _ : state) {
    function(&values[static_cast<std::size_t>(observation) * count], out, count);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    observation = observation + 1 == kObservations ? 0 : observation + 1;
  }
  state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace
}  // namespace choicefit::bench

int main(int argc, char** argv) {
  using namespace choicefit::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PrintAccuracy();
  for (const Candidate& c : kCandidates) {
    if (!c.available()) continue;
    benchmark::RegisterBenchmark(c.name, Run, c.function)->Arg(2)->Arg(4)->Arg(10)->Arg(16);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
