/*
 * Computes the exponentials of a short array with glibc, SLEEF and xsimd in vectors of two
 * doubles, and asks the processor which wider instructions it has. The padded candidates hand
 * Padded a body that turns one aligned vector into another; the direct one works on the caller's
 * arrays.
 */
#include "vector_exp_candidates.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <xsimd/xsimd.hpp>

#include <sleef.h>

namespace choicefit::bench {

namespace {

constexpr int kPadded = 16;

// Copies the values into a buffer of whole vectors padded with zeros, so every
// lane runs the same code whatever the count.
template <int kLanes, class Body>
void Padded(const double* in, double* out, int count, Body body) {
  alignas(64) double x[kPadded] = {};
  alignas(64) double y[kPadded];
  std::memcpy(x, in, sizeof(double) * count);
  // The last vector may run past count: 5 values in pairs compute 6 lanes, the sixth from a
  // padding zero, and only 5 results are copied out.
  for (int i = 0; i < count; i += kLanes) body(x + i, y + i);
  std::memcpy(out, y, sizeof(double) * count);
}

}  // namespace

bool HasAvx2Fma() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
bool HasAvx512f() { return __builtin_cpu_supports("avx512f"); }

void ScalarExp(const double* in, double* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = std::exp(in[i]);
}

void SleefExpd2(const double* in, double* out, int count) {
  Padded<2>(in, out, count, [](const double* x, double* y) { _mm_store_pd(y, Sleef_expd2_u10(_mm_load_pd(x))); });
}

void SleefExpd2Sse2Direct(const double* in, double* out, int count) {
  int i = 0;
  for (; i + 2 <= count; i += 2) _mm_storeu_pd(out + i, Sleef_expd2_u10sse2(_mm_loadu_pd(in + i)));
  // An odd last value is loaded with a zero beside it and stored alone, so neither array is
  // touched past count.
  if (i < count) _mm_store_sd(out + i, Sleef_expd2_u10sse2(_mm_load_sd(in + i)));
}

void XsimdExpSse2(const double* in, double* out, int count) {
  using Batch = xsimd::batch<double, xsimd::sse2>;
  Padded<Batch::size>(in, out, count, [](const double* x, double* y) {
    xsimd::exp(Batch::load_aligned(x)).store_aligned(y);
  });
}

}  // namespace choicefit::bench
