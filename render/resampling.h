// Sampling a photograph at the scale of the panorama: an area-correct
// reduction by any factor, and interpolation kernels widened to the spacing
// of the output pixels on the source, so that a reduced panorama keeps the
// detail its pixels can hold without the aliasing of plain decimation.
#pragma once

#include "image/image.h"
#include "numerics/matrix.h"
#include "render/render_options.h"

namespace sw {

// The reduction of an image by scale (0 < scale <= 1) in which every output
// pixel is the mean of the input area it covers, fractional pixels counted
// by their covered part: output pixel i covers input [i / scale,
// (i + 1) / scale). The output has round(side x scale) pixels a side, at
// least 1. Channels are kept.
Image areaReduce(const Image& in, float scale);

// Input pixels to output pixels for areaReduce by scale: [[s, 0, (s-1)/2],
// [0, s, (s-1)/2], [0, 0, 1]], so that pixel areas line up.
Matrix scaleTransform(float scale);

// Source pixels between neighbouring output pixels that the interpolation
// kernel is stretched to: areaReduce brings any larger reduction down to
// this, and the stretched kernel does the rest in one filter.
inline constexpr float kKernelReach = 2.0f;

// An interpolation kernel (Keys bicubic with a = -0.5, or Lanczos with three
// lobes) stretched by spacing (at least 1) source pixels per output pixel:
// with spacing 1 it interpolates, above 1 it also low-passes to the output
// grid. Weights are normalised; positions outside the image read the
// nearest edge pixel.
class KernelSampler {
 public:
  KernelSampler(ResampleMethod method, float spacing);

  // The value at source position (row, col), one per source channel. The
  // position must be finite and within a pixel of the image.
  void sample(const WindowedImage& source, float row, float col, float* out) const;

  // Largest number of taps along one axis.
  static constexpr int kMaxTaps = 16;

 private:
  // Weights and clamped indices along one axis; returns the tap count.
  int taps(float x, int n, int* index, float* weight) const;
  float kernel(float x) const;

  ResampleMethod method_;
  float spacing_;
  float support_;
};

}  // namespace sw
