// Joining the tile files of one panorama, rendered separately (by other
// processes or machines), into the file a render in one piece writes.
#pragma once

#include <string>
#include <vector>

#include "progress/progress_reporter.h"

namespace sw {

// Reads the tile files (any order; each says in its description which tile
// of how many it is and which rows it holds) and writes them top to bottom
// into path as one TIFF, through the same writer and settings as a render,
// so that the file is byte for byte the one the render in one piece makes.
// Only one row of TIFF tiles of each file is in memory at a time. Throws
// std::runtime_error naming the file at fault: no tile file, tiles of
// different panoramas, a tile missing or given twice, rows that do not
// join. Nothing is put at path unless the whole file was written. Stops
// with JobCancelled when cancel is raised.
void assembleTiles(const std::vector<std::string>& tilePaths, const std::string& path,
                   const CancelFlag* cancel = nullptr);

}  // namespace sw
