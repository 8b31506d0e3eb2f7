/*
 * Checks the tile number, then finds both borders of its strip by the same rounding, so
 * neighbouring tiles meet without gap or overlap.
 */
#include "render/tiles.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace sw {

BlockRowRange tileBlockRows(int rowsOfBlocks, int index, int count) {
  if (count < 1 || index < 1 || index > count)
    throw std::runtime_error("Tile " + std::to_string(index) + " of " + std::to_string(count) +
                             " does not exist: tiles are numbered 1.." + std::to_string(count));
  if (rowsOfBlocks < count)
    throw std::runtime_error("The panorama has " + std::to_string(rowsOfBlocks) + " rows of render blocks, fewer than " +
                             std::to_string(count) + " tiles: use at most " + std::to_string(rowsOfBlocks) +
                             " tiles");
  // The products are formed in 64 bits to avoid int overflow. 10 rows in 3 tiles give 0..3, 3..6
  // and 6..10, ends excluded.
  const int64_t rows = rowsOfBlocks;
  return {static_cast<int>((index - 1) * rows / count), static_cast<int>(index * rows / count)};
}

}  // namespace sw
