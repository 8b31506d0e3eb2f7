// Re-measuring the verified correspondences of a panorama at a finer
// resolution than the feature images, once the cameras are known. Features
// found on images of about 400 pixels are located to about half a feature
// pixel, and perspective shifts a blob's centre differently in two views;
// together they bound the cameras' accuracy at a few hundredths of a
// degree. A template around each point, warped by the cameras' homography
// and matched in the partner image a few halvings finer, is located to a
// few hundredths of a pixel there.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "camera/image_set.h"
#include "features/match_table.h"

namespace sw {

struct MatchRefinementSummary {
  int measured = 0;  // correspondences tried
  int kept = 0;      // of those, re-measured and kept
  int added = 0;     // places of the overlaps measured besides
  int level = 0;     // the finest level used (halvings below full resolution)
  // The ordered pairs whose lists were replaced by re-measured points.
  std::vector<std::pair<int, int>> refinedPairs;
};

// For every ordered pair (i, j) of panorama images with correspondences,
// re-measures the points of image j from their partners in image i (at
// most maxMatches, evenly taken) and measures up to addedPlaces more
// textured places of their overlap, using the cameras of images, on each
// photograph
// reduced to the level between finerLevels halvings below its feature
// image (full resolution at most) and the feature image itself where its
// detail localises best. Points of image i stay;
// points that cannot be re-measured (too little texture, too little
// correlation, outside the pictures) are dropped, and so is the rest of the
// pair's list. A pair with fewer than 8 or a quarter re-measured keeps its
// feature matches as they were. A replaced list comes with each point's
// precision (ImageMatch::precision), from how sharply its samples pin it
// down, scaled so that the median point weighs 1; the bundle adjustment
// weighs the points' residuals by it, so a place on a faint grain or along
// an edge counts for what it shows. The table must be in, and stays in,
// centred feature-image coordinates (MatchFrame::Centred; std::logic_error
// otherwise). Photographs are decoded again; at
// most memoryBudget bytes of reduced photographs are kept at a time (two
// always). Points are measured on up to `threads` threads, with the same
// results as on one. Throws JpegError naming a photograph that cannot be
// read.
MatchRefinementSummary refineMatches(const ImageSet& images, MatchTable& table, const std::vector<int>& panorama,
                                     int finerLevels, int maxMatches, int addedPlaces, uint64_t memoryBudget,
                                     int threads = 1);

}  // namespace sw
