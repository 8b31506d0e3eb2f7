// Correspondences between every ordered pair of images.
//
// The feature stage fills the table with candidate matches, verification
// prunes accepted pairs to their inliers and empties all others, camera
// registration shifts the points to image-centred coordinates and bundle
// adjustment reads them. The table says which of the two frames its points
// are in; whoever converts them sets it, and the stages that read points
// check it (requireMatchFrame).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "numerics/matrix.h"

namespace sw {

// Where a table's points are.
enum class MatchFrame {
  // Pixels of the respective feature images: (0, 0) is the centre of the
  // top-left pixel. The feature stage writes these; verification reads them.
  FeaturePixels,
  // The same pixels shifted so that the feature image's centre,
  // ((rows - 1) / 2, (cols - 1) / 2), is the origin. Camera registration
  // converts the table (centreMatchCoordinates); bundle adjustment, outlier
  // removal and match refinement read these.
  Centred,
};

// The correspondences of one ordered pair (i, j): column k of pointsI and of
// pointsJ is correspondence k, row 0 the row coordinate and row 1 the column
// coordinate, in the table's frame of the respective feature images.
struct ImageMatch {
  Matrix pointsI;  // 2 x m
  Matrix pointsJ;  // 2 x m
  // How precisely each point in j is known, when it was measured so that
  // this is known: column k is the symmetric 2 x 2 inverse covariance of
  // pointsJ's column k up to a factor common to the table (rows: row-row,
  // row-column, column-column). Empty: every point weighs alike.
  Matrix precision{};  // 3 x m or empty
};

struct MatchTable {
  MatchTable() = default;
  // n x n entries, every count 0 and every matrix empty.
  explicit MatchTable(int n)
      : matches(n, std::vector<ImageMatch>(n)), counts(n, std::vector<int>(n, 0)) {}
  int size() const { return static_cast<int>(counts.size()); }

  std::vector<std::vector<ImageMatch>> matches;  // [i][j]
  std::vector<std::vector<int>> counts;          // [i][j] = m of matches[i][j]
  // The frame of every point of the table.
  MatchFrame frame = MatchFrame::FeaturePixels;
};

// Throws std::logic_error naming `reader` when the table's points are not in
// `frame`: points of the other frame are off by half an image and would
// give plausible-looking wrong results instead of an error.
inline void requireMatchFrame(const MatchTable& table, MatchFrame frame, const char* reader) {
  if (table.frame == frame) return;
  throw std::logic_error(std::string(reader) + " needs " +
                         (frame == MatchFrame::Centred ? "centred" : "feature-pixel") + " match coordinates");
}

}  // namespace sw
