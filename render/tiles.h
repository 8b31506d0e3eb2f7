// Cutting one panorama into tiles that separate processes (or machines)
// render on their own. A tile is a horizontal strip of whole rows of render
// blocks, so it reproduces exactly the blocks a full render makes, and
// joining the strips top to bottom gives the full picture.
#pragma once

namespace sw {

// Rows of blocks first .. end - 1.
struct BlockRowRange {
  int first = 0;
  int end = 0;
};

// The rows of blocks of tile index (1..count) when rowsOfBlocks rows are cut
// into count strips as even as possible: tile i gets rows
// floor((i - 1) x rowsOfBlocks / count) up to floor(i x rowsOfBlocks /
// count) - 1. Throws std::runtime_error naming the numbers when the tile is
// not one of 1..count or the panorama has fewer rows of blocks than tiles.
BlockRowRange tileBlockRows(int rowsOfBlocks, int index, int count);

}  // namespace sw
