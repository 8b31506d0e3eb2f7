// The steps of multi-band blending, exposed so that each can be checked on
// its own. Piece images are as large as the piece's part of the block: piece
// pixel (i - firstRow, j - firstCol) belongs to block pixel (i, j).
#pragma once

#include <vector>

#include "image/image.h"
#include "numerics/matrix.h"
#include "render/block_context.h"
#include "render/footprint.h"
#include "render/multiband.h"
#include "render/resampling.h"
#include "render/seam_finder.h"

namespace sw {

// Warps the source into the piece: colour gets the bilinear samples, weight
// the tent weight of the sampled source position plus 0.000001 (so that a
// sample on the source border still counts), both 0 where no sample exists.
// maxWeight (block-sized, 1 channel) is raised to the piece's weights.
// With a kernel the colour is the kernel's value at the same positions.
// The rows are cut into ranges for up to threads threads.
void samplePiece(Image& maxWeight, const WindowedImage& source, FootprintPiece& piece, const Matrix& projection,
                 float thetaStep, float phiStep, const KernelSampler* kernel = nullptr, int threads = 1);

// The valid region of the piece's weight image. A row or column without any
// positive weight is described as valid in its last pixel only, so that no
// span is empty. Row ranges run on up to threads threads.
void computeValidSpans(FootprintPiece& piece, int threads = 1);

// The piece's mask: 1 where its weight reaches the block's maximum weight
// (ties give 1 to every piece that has it), 0 elsewhere and where no piece
// samples the block pixel. Row ranges run on up to threads threads.
void selectMaxWeight(const Image& maxWeight, FootprintPiece& piece, int threads = 1);

// The piece's mask from the seams: 1 where it has a sample and the seams
// give it at least half of the output pixel (blockRow, blockCol is the
// output pixel of block pixel 0, 0), 0 elsewhere. covered (block-sized)
// counts the masks that are 1.
void selectSeamShare(const SeamLabels& seams, int position, int blockRow, int blockCol, FootprintPiece& piece,
                     Image& covered);
// Where no piece got a pixel from the seams (covered is 0) the piece takes
// it as selectMaxWeight would.
void fillUncovered(const Image& maxWeight, const Image& covered, FootprintPiece& piece);

// The last band of the blend: at every block pixel, each piece's colour x
// weight and its weight, for weights above 0, are added up in list order
// (the weight is the piece's sampling weight, or with seamMasks its mask
// where the sampling weight is above 0), and where the weight sum is above
// 0 the block gets sum / weight sum added (firstBand: block = 0 + sum /
// weight sum, the block holding 0 there before). The sums are made one
// block row at a time, with rows of sums instead of block-sized images;
// row ranges run on up to threads threads.
void addLastBandByRows(Image& block, const std::vector<const FootprintPiece*>& pieces, bool seamMasks,
                       bool firstBand, int threads = 1);

// block += bandSum / weightSum wherever weightSum is above 0 (row ranges
// on up to threads threads).
void addNormalizedBand(Image& block, const Image& bandSum, const Image& weightSum, int threads = 1);

// block = 0 + block / weightSum wherever weightSum is above 0: the first
// band's sums, made in the block itself, normalised as addNormalizedBand
// would add them to a block of zeros.
void normalizeBand(Image& block, const Image& weightSum, int threads = 1);

// Everything after sampling: the maximum-weight masks, the band-pass bands
// and the last band. maxWeight's storage goes on to hold the weight sums
// (its samples are not kept). block becomes blockRows x blockCols x 3.
// Expects the active pieces sampled and their spans computed. The working
// images come from workspace when given, so that they keep their storage
// from one block to the next.
void blendSampledPieces(Image& block, BlockContext& context, std::vector<ImageFootprint>& blockFootprints,
                        Image& maxWeight, int blockRows, int blockCols, BlendWorkspace* workspace = nullptr);

}  // namespace sw
