// The two simple block blenders: no blending (the last image that reaches a
// pixel wins) and linear blending (tent-weighted average), both with
// nearest-neighbour sampling (or a resampling kernel) and no block margin.
#pragma once

#include <vector>

#include "image/image.h"
#include "numerics/matrix.h"
#include "render/block_context.h"
#include "render/footprint.h"
#include "render/resampling.h"
#include "render/seam_finder.h"

namespace sw {

// Fills block with blockRows x blockCols x 3 samples: where images overlap,
// the image that comes last in the panorama list wins.
void blendNone(Image& block, BlockContext& context, std::vector<ImageFootprint>& blockFootprints,
               int blockRows, int blockCols);
// Fills block with blockRows x blockCols x 3 samples: the tent-weighted
// average of every image that reaches a pixel. A pixel reached only through
// the outermost rows or columns of its images has weight 0 and stays 0.
void blendLinear(Image& block, BlockContext& context, std::vector<ImageFootprint>& blockFootprints,
                 int blockRows, int blockCols);

// Overwrites the block pixels of one piece with the nearest source samples
// at the positions that projection gives; pixels without a sample keep
// their value. With a kernel the value is the kernel's at the position
// (pixels reached stay the same).
void sampleImageNearest(Image& block, const WindowedImage& source, const FootprintPiece& piece, const Matrix& projection,
                        float thetaStep, float phiStep, const KernelSampler* kernel = nullptr);
// Adds tentWeight x the nearest source sample (or the kernel's value) to
// the block pixels of one piece, and the weight to weightSum. With a share
// the weight is scaled by the photograph's share of the pixel from the
// seams, so that the average stays on its side of them.
void accumulateLinear(Image& block, Image& weightSum, const WindowedImage& source, const FootprintPiece& piece,
                      const Matrix& projection, float thetaStep, float phiStep,
                      const KernelSampler* kernel = nullptr, const BlockShare* share = nullptr);

}  // namespace sw
