// The candidates that need AVX2 and FMA: this file is compiled with -mavx2 -mfma
// (sleef.h declares its 4-lane functions only then) and called only where the
// processor has both.
#include <immintrin.h>
#include <sleef.h>

#include <cstring>
#include <xsimd/xsimd.hpp>

#include "vector_exp_candidates.h"

namespace choicefit::bench {

void SleefExpd4(const double* in, double* out, int count) {
  alignas(64) double x[16] = {};
  alignas(64) double y[16];
  // The buffers hold 16 values, so count must not exceed that.
  std::memcpy(x, in, sizeof(double) * count);
  // The aligned load and store need 32-byte addresses; steps of 4 doubles from a 64-byte boundary
  // keep to them.
  for (int i = 0; i < count; i += 4) _mm256_store_pd(y + i, Sleef_expd4_u10(_mm256_load_pd(x + i)));
  std::memcpy(out, y, sizeof(double) * count);
}

void SleefExpd4Avx2(const double* in, double* out, int count) {
  alignas(64) double x[16] = {};
  alignas(64) double y[16];
  std::memcpy(x, in, sizeof(double) * count);
  for (int i = 0; i < count; i += 4) _mm256_store_pd(y + i, Sleef_expd4_u10avx2(_mm256_load_pd(x + i)));
  std::memcpy(out, y, sizeof(double) * count);
}

void SleefExpd4Avx2Masked(const double* in, double* out, int count) {
  const __m256i lane = _mm256_setr_epi64x(0, 1, 2, 3);
  for (int i = 0; i < count; i += 4) {
    // A lane is on while its number is below the values left. With count 10, the pass at i = 8
    // compares 2 with 0, 1, 2, 3 and turns on the first two lanes; earlier passes turn on all
    // four.
    const __m256i mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(count - i), lane);
    // Lanes that are off load as zero and are not stored, so out keeps its contents past count.
    _mm256_maskstore_pd(out + i, mask, Sleef_expd4_u10avx2(_mm256_maskload_pd(in + i, mask)));
  }
}

void XsimdExpAvx2(const double* in, double* out, int count) {
  using Batch = xsimd::batch<double, xsimd::fma3<xsimd::avx2>>;
  alignas(64) double x[16] = {};
  alignas(64) double y[16];
  std::memcpy(x, in, sizeof(double) * count);
  // The step follows the batch type, so changing the architecture changes the stride too; it must
  // still divide 16.
  for (int i = 0; i < count; i += static_cast<int>(Batch::size)) {
    xsimd::exp(Batch::load_aligned(x + i)).store_aligned(y + i);
  }
  std::memcpy(out, y, sizeof(double) * count);
}

}  // namespace choicefit::bench
