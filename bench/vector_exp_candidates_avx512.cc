// SLEEF's 8-lane exp: compiled with -mavx512f, called only where the processor has it.
#include <immintrin.h>
#include <sleef.h>

#include <cstring>

#include "vector_exp_candidates.h"

namespace choicefit::bench {

void SleefExpd8(const double* in, double* out, int count) {
  alignas(64) double x[16] = {};
  alignas(64) double y[16];
  std::memcpy(x, in, sizeof(double) * count);
  // One pass covers up to 8 values and two cover 16; the 64-byte alignment of the buffers is what
  // these aligned accesses require.
  for (int i = 0; i < count; i += 8) _mm512_store_pd(y + i, Sleef_expd8_u10(_mm512_load_pd(x + i)));
  std::memcpy(out, y, sizeof(double) * count);
}

void SleefExpd8Masked(const double* in, double* out, int count) {
  for (int i = 0; i < count; i += 8) {
    const int left = count - i;
    // One bit per value left: count 10 gives 0xff, then 2 left gives (1 << 2) - 1 = 3, the two
    // lowest lanes.
    const __mmask8 mask = static_cast<__mmask8>(left >= 8 ? 0xff : (1u << left) - 1);
    _mm512_mask_storeu_pd(out + i, mask, Sleef_expd8_u10(_mm512_maskz_loadu_pd(mask, in + i)));
  }
}

}  // namespace choicefit::bench
