#include "image/tap_sums.h"

namespace sw {
namespace {

// Vectors of floats; they are copied from and to the rows (which are
// neither aligned for them nor of their type).
template <int kLaneBytes>
struct LanesOf;
template <>
struct LanesOf<16> {
  typedef float Type __attribute__((vector_size(16)));
};
template <>
struct LanesOf<32> {
  typedef float Type __attribute__((vector_size(32)));
};
template <>
struct LanesOf<64> {
  typedef float Type __attribute__((vector_size(64)));
};

// The samples x .. x + kVectors x lanes - 1, each one plain chain; the
// chains of neighbouring samples are kept side by side in registers, so
// each sample's products are read once and its sum written once. Element
// by element the vector operations are the scalar ones.
template <typename Lanes, int kVectors>
[[gnu::always_inline]] inline void sumTapsRun(const float* const* sources, const float* weights, int count, int x,
                                              float* o) {
  const Lanes zero = {};
  // v - 0 is v for every float v, -0 included: a broadcast.
  const Lanes w0 = weights[0] - zero;
  constexpr int kLanes = static_cast<int>(sizeof(Lanes) / sizeof(float));
  Lanes sums[kVectors];
#pragma GCC unroll 16
  for (int v = 0; v < kVectors; ++v) {
    Lanes s;
    __builtin_memcpy(&s, sources[0] + x + v * kLanes, sizeof(Lanes));
    sums[v] = zero + w0 * s;
  }
  for (int t = 1; t < count; ++t) {
    const Lanes w = weights[t] - zero;
    const float* row = sources[t] + x;
#pragma GCC unroll 16
    for (int v = 0; v < kVectors; ++v) {
      Lanes s;
      __builtin_memcpy(&s, row + v * kLanes, sizeof(Lanes));
      sums[v] += w * s;
    }
  }
#pragma GCC unroll 16
  for (int v = 0; v < kVectors; ++v) __builtin_memcpy(o + x + v * kLanes, &sums[v], sizeof(Lanes));
}

// Runs of several vectors while they last (enough chains in flight to hide
// the latency of an addition), then single vectors, then single samples.
template <int kLaneBytes, int kVectors>
[[gnu::always_inline]] inline void sumTapsIn(const float* const* sources, const float* weights, int count, int n,
                                             float* o) {
  using Lanes = typename LanesOf<kLaneBytes>::Type;
  constexpr int kLanes = kLaneBytes / static_cast<int>(sizeof(float));
  int x = 0;
  for (; x + kVectors * kLanes <= n; x += kVectors * kLanes) sumTapsRun<Lanes, kVectors>(sources, weights, count, x, o);
  for (; x + kLanes <= n; x += kLanes) sumTapsRun<Lanes, 1>(sources, weights, count, x, o);
  for (; x < n; ++x) {
    float sum = 0.0f + weights[0] * sources[0][x];
    for (int t = 1; t < count; ++t) sum += weights[t] * sources[t][x];
    o[x] = sum;
  }
}

using SumTaps = void (*)(const float* const*, const float*, int, int, float*);

void sumTapsBase(const float* const* sources, const float* weights, int count, int n, float* o) {
  sumTapsIn<16, 8>(sources, weights, count, n, o);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SW_X86_LANES 1
__attribute__((target("avx2"))) void sumTapsAvx2(const float* const* sources, const float* weights, int count, int n,
                                                 float* o) {
  sumTapsIn<32, 4>(sources, weights, count, n, o);
}
__attribute__((target("avx512f"))) void sumTapsAvx512(const float* const* sources, const float* weights, int count,
                                                      int n, float* o) {
  sumTapsIn<64, 4>(sources, weights, count, n, o);
}
#endif

SumTaps loopFor(TapLanes lanes) {
  switch (lanes) {
#ifdef SW_X86_LANES
    case TapLanes::Avx2:
      return sumTapsAvx2;
    case TapLanes::Avx512:
      return sumTapsAvx512;
#endif
    default:
      return sumTapsBase;
  }
}

SumTaps widestLoop() {
  if (tapLanesSupported(TapLanes::Avx512)) return loopFor(TapLanes::Avx512);
  if (tapLanesSupported(TapLanes::Avx2)) return loopFor(TapLanes::Avx2);
  return loopFor(TapLanes::Base);
}

}  // namespace

bool tapLanesSupported(TapLanes lanes) {
  switch (lanes) {
    case TapLanes::Base:
      return true;
#ifdef SW_X86_LANES
    case TapLanes::Avx2:
      return __builtin_cpu_supports("avx2");
    case TapLanes::Avx512:
      return __builtin_cpu_supports("avx512f");
#endif
    default:
      return false;
  }
}

void sumTapsWith(TapLanes lanes, const float* const* sources, const float* weights, int count, int n, float* o) {
  loopFor(tapLanesSupported(lanes) ? lanes : TapLanes::Base)(sources, weights, count, n, o);
}

void sumTaps(const float* const* sources, const float* weights, int count, int n, float* o) {
  static const SumTaps chosen = widestLoop();
  chosen(sources, weights, count, n, o);
}

}  // namespace sw
