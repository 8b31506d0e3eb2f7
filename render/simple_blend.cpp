/*
 * Fills one output block from the photographs that reach it, either by overwriting or by a
 * weighted average. blendNone and blendLinear let forEachBlockSource hand them each prepared
 * source with its piece of the block, and walkPiece turns block pixels into source positions. The
 * linear path collects weighted colours and weights over all sources first, and divides once at
 * the end.
 */
#include "render/simple_blend.h"

#include <ostream>

#include "render/block_sources.h"
#include "render/tent_weight.h"
#include "render/warping.h"

namespace sw {

namespace {

// Copies a source pixel into a 3-channel block pixel; a single-channel
// source is spread over all three.
inline void copyPixel(float* to, const float* from, int channels) {
  // Channels past the third are ignored.
  if (channels >= 3) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
  } else {
    to[0] = to[1] = to[2] = from[0];
  }
}

}  // namespace

// A null kernel copies the nearest pixel. With a kernel, nearestPixel still decides whether the
// position lies on the source, and the kernel then samples the fractional position. Block pixels
// the source misses keep what they had.
void sampleImageNearest(Image& block, const WindowedImage& source, const FootprintPiece& piece, const Matrix& projection,
                        float thetaStep, float phiStep, const KernelSampler* kernel) {
  const int channels = source.channels;
  walkPiece(piece, projection, thetaStep, phiStep, [&](int i, int j, float row, float col) {
    int r, c;
    if (!nearestPixel(source, row, col, r, c)) return;
    if (kernel) {
      float value[4];
      kernel->sample(source, row, col, value);
      copyPixel(block.pixel(i, j), value, channels);
    } else {
      float value[4];
      copyPixel(block.pixel(i, j), sourcePixel(source, r, c, value), channels);
    }
  });
}

// Adds to both images without normalising, so they must start at 0 and the caller has to divide
// block by weightSum after the last source.
void accumulateLinear(Image& block, Image& weightSum, const WindowedImage& source, const FootprintPiece& piece,
                      const Matrix& projection, float thetaStep, float phiStep, const KernelSampler* kernel,
                      const BlockShare* share) {
  const int channels = source.channels;
  const int nRows = source.rows, nCols = source.cols;
  walkPiece(piece, projection, thetaStep, phiStep, [&](int i, int j, float row, float col) {
    int r, c;
    if (!nearestPixel(source, row, col, r, c)) return;
    // The weight comes from the nearest whole pixel, even when a kernel supplies the colour. With
    // seams, tents 0.5 and 0.25 and shares 1 and 0 give 0.5005 and 0.00025, so the second
    // photograph barely shows.
    float w = tentWeight(r, c, nRows, nCols);
    // A small floor keeps the plain tent average where the seams give a
    // pixel to no photograph that reaches it.
    if (share) w *= share->at(i, j) + 0.001f;
    // Declared outside the branch because s may point to it until the sums below are done.
    float value[4];
    const float* s = sourcePixel(source, r, c, value);
    if (kernel) {
      kernel->sample(source, row, col, value);
      s = value;
    }
    float* b = block.pixel(i, j);
    if (channels >= 3) {
      b[0] += w * s[0];
      b[1] += w * s[1];
      b[2] += w * s[2];
    } else {
      const float v = w * s[0];
      b[0] += v;
      b[1] += v;
      b[2] += v;
    }
    *weightSum.pixel(i, j) += w;
  });
}

// Seam labels are not consulted here: where photographs overlap, the last one to reach a pixel
// wins.
void blendNone(Image& block, BlockContext& context, std::vector<ImageFootprint>& blockFootprints, int blockRows,
               int blockCols) {
  block.resize(blockRows, blockCols, 3);
  // In panorama list order, so later images overwrite earlier ones.
  forEachBlockSource(context, blockFootprints, "  ", [&](const PreparedSource& source, FootprintPiece& piece, int) {
    const KernelSampler kernel(context.options.resample, source.spacing);
    // Bilinear passes no kernel, which here means the nearest pixel is taken.
    sampleImageNearest(block, source.view(), piece, source.projection, context.thetaStep, context.phiStep,
                       context.options.resample == ResampleMethod::Bilinear ? nullptr : &kernel);
  });
}

void blendLinear(Image& block, BlockContext& context, std::vector<ImageFootprint>& blockFootprints,
                 int blockRows, int blockCols) {
  block.resize(blockRows, blockCols, 3);
  Image weightSum(blockRows, blockCols, 1);
  forEachBlockSource(context, blockFootprints, "  ", [&](const PreparedSource& source, FootprintPiece& piece,
                                                        int position) {
    const KernelSampler kernel(context.options.resample, source.spacing);
    // Carries the block's origin, so block pixel (2, 3) of a block at (512, 256) asks for the
    // share at output pixel (514, 259).
    const BlockShare share{context.seams, position, context.blockRow, context.blockCol};
    accumulateLinear(block, weightSum, source.view(), piece, source.projection, context.thetaStep, context.phiStep,
                     context.options.resample == ResampleMethod::Bilinear ? nullptr : &kernel,
                     context.seams ? &share : nullptr);
  });

  context.progress.update(kStageBlendBlock, 1, 2);
  const size_t pixels = static_cast<size_t>(blockRows) * static_cast<size_t>(blockCols);
  float* b = block.data.data();
  const float* w = weightSum.data.data();
  // Colours 100 and 200 with weights 0.6 and 0.2 sum to 100 over 0.8, giving 125. Pixels no source
  // reached have weight 0 and are skipped, avoiding a division by 0.
  for (size_t p = 0; p < pixels; ++p, b += 3)
    if (w[p] > 0.0f) {
      b[0] /= w[p];
      b[1] /= w[p];
      b[2] /= w[p];
    }
  context.progress.update(kStageBlendBlock, 2, 2);
}

}  // namespace sw
