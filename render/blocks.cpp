#include "render/blocks.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace sw {

namespace {

// The angle at which a block's walk over a piece starts, for output pixel
// `start` of a piece whose first pixel `first` has the angle `angle`.
// Pieces are walked by adding the step once per pixel, in single precision;
// a walk that started at the piece's first pixel inside the output (`lowest`
// is the first output pixel, less the margin) therefore reaches pixel
// `start` with a value that depends on the rounding of every step before it.
// The same additions are made here, so that every block sees exactly the
// angles of a walk over the whole output and the picture does not depend on
// how it is cut into blocks.
float walkStart(float angle, int first, int start, int lowest, float step) {
  const int origin = std::max(first, lowest);
  float value = angle + static_cast<float>(origin - first) * step;
  for (int i = origin; i < start; ++i) value += step;
  return value;
}

}  // namespace

int renderBlockSide(uint32_t memoryBudget, int width, int height, int minBlockSize, int maxBlockSize) {
  if (minBlockSize < 1 || maxBlockSize < 1)
    throw std::runtime_error("The render block size limits " + std::to_string(minBlockSize) + " and " +
                             std::to_string(maxBlockSize) + " must both be at least 1");
  // 64-bit throughout: the output of a large panorama alone can exceed the
  // 32-bit budget, and then nothing is left for the blocks.
  const int64_t outputBytes = static_cast<int64_t>(width) * static_cast<int64_t>(height) * 3;
  const int64_t n = (static_cast<int64_t>(memoryBudget) - outputBytes) / kBytesPerBlockPixel;
  if (n <= 0) return minBlockSize;
  const int64_t root = static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>(n))));
  int64_t b = 1;
  while (b * 2 <= root) b *= 2;
  if (std::max<int64_t>(b, minBlockSize) >= maxBlockSize) return maxBlockSize;
  return static_cast<int>(std::max<int64_t>(b, minBlockSize));
}

int64_t blockWorkBytes(const RenderOptions& options, int blockRows, int blockCols, int64_t piecePixels,
                       int64_t largestPiece) {
  const int64_t area = static_cast<int64_t>(blockRows) * blockCols;
  // Three float channels of the block, and one weight sum.
  const int64_t block = area * 16;
  if (options.blendMode != BlendMode::MultiBand) return block;
  // The band sum, the seams' coverage or the largest weights, each piece's
  // colour, weight and mask, and one piece's low-pass colour and mask.
  return block + area * 16 + piecePixels * 20 + largestPiece * 16;
}

int blockMargin(const RenderOptions& options) {
  if (options.blendMode != BlendMode::MultiBand || !options.blockOverlap) return 0;
  return static_cast<int>(std::floor(options.blendSigma * 3.0f + 0.5f)) * options.blendBands;
}

ImageFootprint clipFootprintToBlock(const ImageFootprint& footprint, int rowStart, int rowEnd, int colStart,
                                    int colEnd, float thetaStep, float phiStep, int margin) {
  const int r0 = rowStart - margin, r1 = rowEnd + margin;
  const int c0 = colStart - margin, c1 = colEnd + margin;
  const float m = static_cast<float>(margin);

  ImageFootprint block;
  block.active = false;
  block.thetaSpanRows = footprint.thetaSpanRows;
  block.phiSpanRows = footprint.phiSpanRows;
  block.thetaSpanCols = footprint.thetaSpanCols;
  block.phiSpanCols = footprint.phiSpanCols;
  block.projectedRows = footprint.projectedRows;
  block.projectedCols = footprint.projectedCols;
  block.pieces.reserve(footprint.pieces.size());
  for (const FootprintPiece& whole : footprint.pieces) {
    // Bounds only: the piece images belong to one block and are made by the
    // blender that needs them.
    FootprintPiece piece;
    piece.active = false;
    piece.firstRow = whole.firstRow - margin;
    piece.lastRow = whole.lastRow + margin;
    piece.firstCol = whole.firstCol - margin;
    piece.lastCol = whole.lastCol + margin;
    piece.thetaMin = whole.thetaMin - m * thetaStep;
    piece.thetaMax = whole.thetaMax + m * thetaStep;
    piece.phiMin = whole.phiMin + m * phiStep;
    piece.phiMax = whole.phiMax - m * phiStep;

    const int top = std::max(piece.firstRow, r0);
    const int bottom = std::min(piece.lastRow, r1);
    const int left = std::max(piece.firstCol, c0);
    const int right = std::min(piece.lastCol, c1);
    if (top <= bottom && left <= right) {
      piece.active = true;
      block.active = true;
      piece.thetaMin = walkStart(piece.thetaMin, piece.firstCol, left, -margin, thetaStep);
      piece.thetaMax += static_cast<float>(right - piece.lastCol) * thetaStep;
      piece.phiMin += static_cast<float>(bottom - piece.lastRow) * phiStep;
      piece.phiMax = walkStart(piece.phiMax, piece.firstRow, top, -margin, phiStep);
      piece.firstRow = top - r0;
      piece.lastRow = bottom - r0;
      piece.firstCol = left - c0;
      piece.lastCol = right - c0;
    }
    block.pieces.push_back(std::move(piece));
  }
  return block;
}

}  // namespace sw
