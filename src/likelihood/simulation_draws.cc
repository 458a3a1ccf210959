#include "likelihood/simulation_draws.h"

#include <array>
#include <cmath>
#include <utility>

namespace choicefit {
namespace {

constexpr std::array<int, kMaxHaltonDimensions> kPrimes = {
    2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67,  71,
    73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173,
    179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251, 257, 263, 269, 271, 277, 281,
    283, 293, 307, 311, 313, 317, 331, 337, 347, 349, 353, 359, 367, 373, 379, 383, 389, 397, 401, 409};

std::uint64_t SplitMix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

double Unit(std::uint64_t key) { return (static_cast<double>(key >> 11) + 0.5) * 0x1.0p-53; }

}  // namespace

std::uint64_t DrawKey(std::uint64_t seed, std::uint64_t person, std::uint64_t dimension, std::uint64_t counter) {
  return SplitMix(SplitMix(SplitMix(SplitMix(seed) ^ person) ^ dimension) ^ counter);
}

double HaltonElement(int dimension, std::uint64_t index) {
  const std::uint64_t p = static_cast<std::uint64_t>(kPrimes[static_cast<std::size_t>(dimension)]);
  const double inverse = 1.0 / static_cast<double>(p);
  double f = inverse;
  double h = 0;
  while (index > 0) {
    h += static_cast<double>(index % p) * f;
    index /= p;
    f *= inverse;
  }
  return h;
}

// A rational first guess (relative error below 1.2e-9), then one step of Halley's
// method on Phi(x) - u, with Phi from erfc.
double NormalQuantile(double u) {
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                 1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                 6.680131188771972e+01, -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                 -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                 3.754408661907416e+00};
  constexpr double kLow = 0.02425;
  double x;
  if (u < kLow) {
    const double q = std::sqrt(-2 * std::log(u));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  } else if (u <= 1 - kLow) {
    const double q = u - 0.5;
    const double r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  } else {
    const double q = std::sqrt(-2 * std::log1p(-u));
    x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  }
  // Halley: e = Phi(x) - u, t = e sqrt(2 pi) exp(x^2 / 2), x -= t / (1 + x t / 2); the
  // upper tail from the complement, which keeps its digits.
  constexpr double kSqrtTwoPi = 2.5066282746310002;
  const double e = x <= 0 ? 0.5 * std::erfc(-x / std::sqrt(2.0)) - u : (1 - u) - 0.5 * std::erfc(x / std::sqrt(2.0));
  const double t = e * kSqrtTwoPi * std::exp(x * x / 2);
  return x - t / (1 + x * t / 2);
}

void PersonUniforms(int kind, long long seed, std::uint64_t person, int dimension, std::span<double> out) {
  const std::uint64_t r_count = out.size();
  const auto s = static_cast<std::uint64_t>(seed);
  const auto d = static_cast<std::uint64_t>(dimension);
  if (kind == 1) {
    const std::uint64_t first = kHaltonDiscarded + person * r_count + 1;
    for (std::uint64_t r = 0; r < r_count; ++r) out[r] = HaltonElement(dimension, first + r);
  } else if (kind == 2) {
    const double shift = Unit(DrawKey(s, person, d, r_count));
    for (std::uint64_t r = 0; r < r_count; ++r) out[r] = (static_cast<double>(r) + shift) / static_cast<double>(r_count);
    for (std::uint64_t i = r_count; i-- > 1;) {
      const std::uint64_t j = DrawKey(s, person, d, r_count + 1 + i) % (i + 1);
      std::swap(out[i], out[j]);
    }
  } else {
    for (std::uint64_t r = 0; r < r_count; ++r) out[r] = Unit(DrawKey(s, person, d, r));
  }
}

double MixingVariate(int distribution, double u) {
  switch (distribution) {
    case 4:
      return 2 * u - 1;
    case 5:
      return u < 0.5 ? -1 + std::sqrt(2 * u) : 1 - std::sqrt(2 - 2 * u);
    default:
      return NormalQuantile(u);
  }
}

}  // namespace choicefit
