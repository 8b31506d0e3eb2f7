// Correspondences between every ordered pair of images.
//
// The feature stage fills the table with candidate matches, verification
// prunes accepted pairs to their inliers and empties all others, camera
// registration shifts the points to image-centred coordinates and bundle
// adjustment reads them.
#pragma once

#include <vector>

#include "numerics/matrix.h"

namespace sw {

// The correspondences of one ordered pair (i, j): column k of pointsI and of
// pointsJ is correspondence k, row 0 the row coordinate and row 1 the column
// coordinate, in pixels of the respective feature images.
struct ImageMatch {
  Matrix pointsI;  // 2 x m
  Matrix pointsJ;  // 2 x m
};

struct MatchTable {
  MatchTable() = default;
  // n x n entries, every count 0 and every matrix empty.
  explicit MatchTable(int n)
      : matches(n, std::vector<ImageMatch>(n)), counts(n, std::vector<int>(n, 0)) {}
  int size() const { return static_cast<int>(counts.size()); }

  std::vector<std::vector<ImageMatch>> matches;  // [i][j]
  std::vector<std::vector<int>> counts;          // [i][j] = m of matches[i][j]
};

}  // namespace sw
