// The image operations of the scale-space pyramid: fixed-kernel blurs,
// doubling, the 2/3 reduction between levels and gradients at odd pixels.
#pragma once

#include <cstddef>

#include "features/feature_pool.h"
#include "features/level_image.h"

namespace sw {

// Column buffers of the vertical blur pass, kept in the scratch slot and
// grown (to twice their length, or to what is needed if more) when a longer
// column comes. Lives as long as the pool's scratch slot.
struct BlurScratch {
  float* samples = nullptr;  // kBlurColumns interleaved columns
  size_t capacity = 0;       // floats per column
};

// Columns filtered together by the vertical pass, so that the image is read
// along rows.
constexpr int kBlurColumns = 8;

// Number of taps of fixed kernel 0, 1 or 2 (5, 7, 9) and its taps, full
// width, left to right; they add up to 1.
int blurKernelTaps(int kernel);
const float* blurKernel(int kernel);

// Blurs in place with fixed kernel 0, 1 or 2: every row, then every column,
// extended at both ends by copies of its first and last sample; sample j is
// the sum over t of tap t times extended sample j + t, in that order.
// With threads above 1 the rows and columns are shared out among up to as
// many threads (each with a buffer of its own, the scratch unused); every
// sample comes out the same.
void blurLevelImage(LevelImage& image, int kernel, FeaturePool& pool, BlurScratch& scratch, int threads = 1);

// The same blur of source written to destination (of the same size), which
// saves copying the image first when the source must be kept.
void blurLevelImage(const LevelImage& source, LevelImage& destination, int kernel, FeaturePool& pool,
                    BlurScratch& scratch, int threads = 1);

// (2H - 2) x (2W - 2) image: the input at even positions, means of two or
// four neighbours between them.
LevelImage* doubleLevelImage(const LevelImage& in, FeaturePool& pool, int slot);

// floor(2H / 3) x floor(2W / 3) image: bilinear samples at input position
// 1.5 i + 0.25 (and 1.5 j + 0.25).
LevelImage* reduceLevelImage(const LevelImage& in, FeaturePool& pool, int slot);

// image -= other, sample by sample; both of the same size.
void subtractLevelImage(LevelImage& image, const LevelImage& other);

// Gradient magnitude and table orientation of g at every odd row r and odd
// column c with r + 1 < rows and c + 1 < cols: dx = g(r, c + 1) - g(r, c - 1),
// dy = g(r - 1, c) - g(r + 1, c). Other samples of magnitude and angle are
// left untouched. The rows may be shared out among up to `threads` threads.
void computeGradients(const LevelImage& g, LevelImage& magnitude, LevelImage& angle, int threads = 1);

}  // namespace sw
