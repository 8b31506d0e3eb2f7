// The inner loop of every separable blur: weighted sums of a few source
// rows, sample by sample, built for several vector widths.
//
// Every width makes the same single-precision multiplications and additions
// in the same order for each sample (no fused multiply-add: the build
// forbids contraction), so the sums are the same bits on any processor; a
// wider register only computes more samples at once.
#pragma once

namespace sw {

enum class TapLanes {
  Base,    // the instruction set every x86-64 (or other) processor has
  Avx2,    // 8 floats per register
  Avx512,  // 16 floats per register
};

// Whether this processor runs the loop built for lanes.
bool tapLanesSupported(TapLanes lanes);

// o[x] for x in 0..n-1: weights[0] x sources[0][x] added to 0 (0 + -0 is
// +0), then weights[t] x sources[t][x] added for t = 1..count-1 in turn,
// rounded after each multiplication and addition.
void sumTapsWith(TapLanes lanes, const float* const* sources, const float* weights, int count, int n, float* o);

// sumTapsWith on the widest lanes the processor supports, chosen once.
void sumTaps(const float* const* sources, const float* weights, int count, int n, float* o);

}  // namespace sw
