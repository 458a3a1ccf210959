#pragma once
// The exponentials compared by vector_exp_benchmark: each takes `count` (1..16)
// values and writes their exponentials, padding to whole vectors.
namespace choicefit::bench {

using ExpOfEachFunction = void (*)(const double* in, double* out, int count);

void ScalarExp(const double* in, double* out, int count);       // glibc std::exp, one at a time
void SleefExpd2(const double* in, double* out, int count);      // Sleef_expd2_u10 (run-time dispatch, 2 lanes)
void SleefExpd4(const double* in, double* out, int count);      // Sleef_expd4_u10 (run-time dispatch, 4 lanes)
void SleefExpd8(const double* in, double* out, int count);      // Sleef_expd8_u10 (AVX-512F only)
void SleefExpd4Avx2(const double* in, double* out, int count);  // Sleef_expd4_u10avx2 (fixed)
void HighwayExp(const double* in, double* out, int count);      // hwy::HWY_NAMESPACE::Exp, dynamic dispatch
void XsimdExpSse2(const double* in, double* out, int count);    // xsimd::exp on the baseline (SSE2)
void XsimdExpAvx2(const double* in, double* out, int count);    // xsimd::exp on AVX2+FMA (own file)
// Without the copy into a padded buffer:
void SleefExpd2Sse2Direct(const double* in, double* out, int count);  // pairs loaded in place, a last one alone
void SleefExpd4Avx2Masked(const double* in, double* out, int count);  // masked loads and stores
void SleefExpd8Masked(const double* in, double* out, int count);      // AVX-512 masked loads and stores
void HighwayExpMasked(const double* in, double* out, int count);      // MaskedLoad / BlendedStore

bool HasAvx2Fma();
bool HasAvx512f();

}  // namespace choicefit::bench
