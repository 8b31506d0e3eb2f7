/*
 * Builds each image in one pool slot from a header, an array of row pointers and one block of
 * samples, so the three share that slot's lifetime. Copying allocates the same layout first and
 * then moves the samples in one go.
 */
#include "features/level_image.h"

#include <cstring>
#include <new>

namespace sw {

float** allocateRowArray(FeaturePool& pool, int rows, int cols, int slot) {
  float** rowPointers = pool.allocateArray<float*>(static_cast<size_t>(rows), slot);
  float* samples = pool.allocateArray<float>(static_cast<size_t>(rows) * static_cast<size_t>(cols), slot);
  for (int r = 0; r < rows; ++r) rowPointers[r] = samples + static_cast<size_t>(r) * cols;
  return rowPointers;
}

LevelImage* allocateLevelImage(FeaturePool& pool, int rows, int cols, int slot) {
  auto* image = new (pool.allocate(sizeof(LevelImage), slot)) LevelImage{rows, cols, nullptr};
  image->row = allocateRowArray(pool, rows, cols, slot);
  return image;
}

LevelImage* copyLevelImage(FeaturePool& pool, const LevelImage& image, int slot) {
  LevelImage* copy = allocateLevelImage(pool, image.rows, image.cols, slot);
  // With no rows there is no row[0] to read, so an empty image is returned without a copy.
  if (image.rows > 0 && image.cols > 0)
    std::memcpy(copy->row[0], image.row[0],
                static_cast<size_t>(image.rows) * static_cast<size_t>(image.cols) * sizeof(float));
  return copy;
}

}  // namespace sw
