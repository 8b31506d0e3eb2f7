// Where a photograph lands on the panorama: one rectangle on the
// longitude/latitude plane, two when it crosses the +-pi seam, and the images
// a blender fills for one block.
#pragma once

#include <vector>

#include "image/image.h"

namespace sw {

struct FootprintPiece {
  // In a block copy: the piece takes part in the block.
  bool active = false;
  // The angular rectangle; after snapping, the angles of the centres of its
  // first and last output columns and rows.
  float thetaMin = 0.0f;
  float thetaMax = 0.0f;
  float phiMin = 0.0f;
  float phiMax = 0.0f;
  // Inclusive output pixel range; in a block copy relative to the block's
  // top-left corner including its margin.
  int firstRow = 0;
  int lastRow = -1;
  int firstCol = 0;
  int lastCol = -1;
  // Multi-band blending: warped samples, sampling weights, maximum-weight
  // mask and the valid region of the weights.
  Image colour;
  Image weight;
  Image mask;
  ValidSpans spans;

  int rows() const { return lastRow - firstRow + 1; }
  int cols() const { return lastCol - firstCol + 1; }
};

struct ImageFootprint {
  std::vector<FootprintPiece> pieces;
  // In a block copy: at least one piece takes part in the block.
  bool active = false;
  // Angular differences between pixel (0, 0) and the ends of the image's
  // first column (rows) and first row (cols).
  float thetaSpanRows = 0.0f;
  float phiSpanRows = 0.0f;
  float thetaSpanCols = 0.0f;
  float phiSpanCols = 0.0f;
  // Length in output pixels of the image's row and column axes.
  float projectedRows = 0.0f;
  float projectedCols = 0.0f;
};

// Per image index three channel gains, or empty when gain compensation is off.
using ChannelGains = std::vector<std::vector<float>>;

}  // namespace sw
