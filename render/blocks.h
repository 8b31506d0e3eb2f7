// Cutting the output into square blocks that fit the memory budget, and the
// per-block copies of the footprints.
#pragma once

#include <cstdint>

#include "render/footprint.h"
#include "render/render_options.h"

namespace sw {

// Bytes charged per block pixel when the block side is chosen.
constexpr int64_t kBytesPerBlockPixel = 52;

// Side of the square render blocks: the largest power of two whose square
// fits, at kBytesPerBlockPixel bytes a pixel, into what the width x height x 3
// bytes of output leave of the budget, kept between minBlockSize and
// maxBlockSize; minBlockSize when the output alone uses the budget. Throws
// std::runtime_error when a block size limit is below 1.
int renderBlockSide(uint32_t memoryBudget, int width, int height, int minBlockSize, int maxBlockSize);

// Bytes a block of blockRows x blockCols pixels holds at the peak of its
// blending, as the blenders allocate: the block's own images, and for
// multi-band blending the sampled pieces (piecePixels in all, the largest
// of largestPiece) with the blurred copy of one of them. The side chosen by
// renderBlockSide charges a fixed amount per pixel, which the pieces of
// many overlapping photographs exceed.
int64_t blockWorkBytes(const RenderOptions& options, int blockRows, int blockCols, int64_t piecePixels,
                       int64_t largestPiece);

// Pixels every block grows by on each side so that the multi-band blurs see
// their neighbourhood; 0 for the simple blenders or without block overlap.
int blockMargin(const RenderOptions& options);

// A copy of the footprint for the block of output rows rowStart..rowEnd and
// columns colStart..colEnd (inclusive), widened by margin pixels: each piece
// grown by the margin, clipped to the block with its margin, marked active
// when something is left, and given pixel ranges relative to the block's
// top-left corner including the margin. The pieces' images are not copied.
// A piece's starting angles are those that a walk over the whole output
// reaches at the block's first pixel of the piece, step by step in single
// precision, so that the picture does not depend on the block size.
ImageFootprint clipFootprintToBlock(const ImageFootprint& footprint, int rowStart, int rowEnd, int colStart,
                                    int colEnd, float thetaStep, float phiStep, int margin);

}  // namespace sw
