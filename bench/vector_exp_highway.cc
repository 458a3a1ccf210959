// Highway's exp, compiled for every target Highway knows and chosen at run time.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this file again under this name for each target, so the name must
// follow the file if it is renamed.
#define HWY_TARGET_INCLUDE "vector_exp_highway.cc"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// Then the rest, once per target.
#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include <cstring>

#include "vector_exp_candidates.h"

// Functions between this and HWY_AFTER_NAMESPACE are compiled with the current target's
// instructions enabled.
HWY_BEFORE_NAMESPACE();
namespace choicefit::bench {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void HighwayExpTarget(const double* in, double* out, int count) {
  const hn::ScalableTag<double> d;
  // The lane count differs by target, for example 2 on SSE2 and 4 on AVX2, so the loop cannot fix
  // its step.
  const int lanes = static_cast<int>(hn::Lanes(d));
  alignas(64) double x[16] = {};
  alignas(64) double y[16];
  std::memcpy(x, in, sizeof(double) * count);
  for (int i = 0; i < count; i += lanes) hn::Store(hn::Exp(d, hn::Load(d, x + i)), d, y + i);
  std::memcpy(out, y, sizeof(double) * count);
}

void HighwayExpMaskedTarget(const double* in, double* out, int count) {
  const hn::ScalableTag<double> d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  for (int i = 0; i < count; i += lanes) {
    // With 4 lanes and count 10, the pass at i = 8 gets a mask of two lanes; when at least a full
    // vector remains, all are set.
    const auto mask = hn::FirstN(d, static_cast<std::size_t>(count - i));
    hn::BlendedStore(hn::Exp(d, hn::MaskedLoad(mask, d, in + i)), mask, d, out + i);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace choicefit::bench
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace choicefit::bench {
// The table of per-target versions must be defined once, hence the HWY_ONCE guard;
// HWY_DYNAMIC_DISPATCH picks its entry for the running processor.
HWY_EXPORT(HighwayExpTarget);
HWY_EXPORT(HighwayExpMaskedTarget);
void HighwayExp(const double* in, double* out, int count) { HWY_DYNAMIC_DISPATCH(HighwayExpTarget)(in, out, count); }
void HighwayExpMasked(const double* in, double* out, int count) {
  HWY_DYNAMIC_DISPATCH(HighwayExpMaskedTarget)(in, out, count);
}
}  // namespace choicefit::bench
#endif
