// Single-channel float image of the detector, allocated in a FeaturePool.
#pragma once

#include "features/feature_pool.h"

namespace sw {

// rows x cols samples; row r starts at row[r]. All rows are one contiguous
// block, row r at offset r * cols, so row[0] also addresses the whole image.
struct LevelImage {
  int rows = 0;
  int cols = 0;
  float** row = nullptr;

  float& at(int r, int c) { return row[r][c]; }
  float at(int r, int c) const { return row[r][c]; }
};

// A row-pointer array of rows entries and one uninitialised block of
// rows x cols floats, the pointers set to the starts of the rows.
float** allocateRowArray(FeaturePool& pool, int rows, int cols, int slot);

// A new image in the slot; the samples are not initialised.
LevelImage* allocateLevelImage(FeaturePool& pool, int rows, int cols, int slot);

// A new image of the same size in the slot with all samples copied.
LevelImage* copyLevelImage(FeaturePool& pool, const LevelImage& image, int slot);

}  // namespace sw
