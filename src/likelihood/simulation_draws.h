#pragma once
// MIXED LOGIT: the draws of a person, a pure function of (kind, seed, R, person,
// dimension, draw), so that no draw depends on which thread or block computes it.
//   Halton (kind 1): dimension d (0-based) uses the d-th prime p (2, 3, 5, ...); the
//     radical inverse H_p(i) = sum_k a_k p^-(k+1) of i = sum_k a_k p^k. Person n
//     (0-based, in file order) takes i = kHaltonDiscarded + n R + r + 1, r = 0..R-1.
//   Pseudo-random (kind 3): u = ((Key(seed, n, d, r) >> 11) + 0.5) 2^-53.
//   Modified Latin hypercube (kind 2): u_r = (r + shift) / R with shift =
//     ((Key(seed, n, d, R) >> 11) + 0.5) 2^-53, then shuffled: for i = R-1 down to 1,
//     swap u_i with u_j, j = Key(seed, n, d, R + 1 + i) mod (i + 1).
//   Key(s, n, d, c) = M(M(M(M(s) ^ n) ^ d) ^ c), all unsigned 64-bit, M the SplitMix64
//     step: z += 0x9e3779b97f4a7c15; z = (z ^ z >> 30) * 0xbf58476d1ce4e5b9;
//     z = (z ^ z >> 27) * 0x94d049bb133111eb; z ^ z >> 31.
// A uniform u becomes the variate xi of the column's distribution: the standard normal
// quantile (normal and both lognormals), 2u - 1 (uniform), and the triangular on
// [-1, 1]: -1 + sqrt(2u) below 1/2, 1 - sqrt(2 - 2u) from 1/2.
#include <cstdint>
#include <span>

namespace choicefit {

inline constexpr std::uint64_t kHaltonDiscarded = 10;
inline constexpr int kMaxHaltonDimensions = 80;

std::uint64_t DrawKey(std::uint64_t seed, std::uint64_t person, std::uint64_t dimension, std::uint64_t counter);
// H_p(i), p the prime of `dimension` (0-based, < kMaxHaltonDimensions).
double HaltonElement(int dimension, std::uint64_t index);
// The standard normal quantile of u in (0, 1), to about 1e-15 relative.
double NormalQuantile(double u);

// The R uniforms of person n in one dimension (out.size() = R).
void PersonUniforms(int kind, long long seed, std::uint64_t person, int dimension, std::span<double> out);
// xi from u for distribution code 1..5.
double MixingVariate(int distribution, double u);

}  // namespace choicefit
