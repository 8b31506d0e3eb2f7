// Pairwise verification: decides which ordered image pairs overlap and
// strips every pair of the MatchTable down to the correspondences that agree
// with one 2-D similarity or, where no similarity is enough, with the map of
// a turning camera (pair_decision.h).
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "features/match_table.h"
#include "image/image.h"
#include "matching/random_generator.h"
#include "matching/ransac_options.h"
#include "matching/similarity.h"
#include "progress/progress_reporter.h"

namespace sw {

// The outcome of the hypothesis search over one pair.
struct PairVerification {
  // Column indices of the best hypothesis' inliers, ascending.
  std::vector<int> inliers;
  // The best hypothesis; all zero when none was scored or none found an
  // inlier.
  Similarity transform;
};

// Marks in flags (resized to m) the correspondences whose symmetric transfer
// error under t is at most inlierDistance in both directions, and returns
// their number. A distance exactly equal to inlierDistance is an inlier.
// Only the first m columns of the match are read. With mustExceed of 0 or
// more, the count gives up and returns -1 (flags then mean nothing) as soon
// as it can no longer exceed mustExceed: the hypothesis search keeps only a
// hypothesis that beats the best so far, so giving up never changes which
// one wins, and most are given up after a fraction of the points.
int countInliers(const ImageMatch& match, int m, const Similarity& t, float inlierDistance,
                 std::vector<unsigned char>& flags, int mustExceed = -1);

// Number of the m correspondences that t maps strictly inside image j and
// whose partner the inverse of t maps strictly inside image i: both
// coordinates must lie in the open interval (0, size).
int countOverlap(const ImageMatch& match, int m, const Similarity& t, const ImageSize& sizeI,
                 const ImageSize& sizeJ);

// RANSAC over the first m correspondences: ransacMaxIterations two-point
// samples drawn from random (two draws each, even when m is 1), each fitted
// by fitSimilarity and scored when its scale is within maxScaleChange
// (both bounds strict); the first hypothesis with the most inliers wins.
// A pair with m = 0 draws nothing.
PairVerification verifyPair(const ImageMatch& match, int m, const RansacOptions& options, RandomGenerator& random);

// The draws verifyPair makes for a pair of m correspondences: two per
// iteration, none when m is 0.
uint64_t similarityDraws(int m, const RansacOptions& options);

// The acceptance floor trunc(ransacAlpha + ransacBeta x nOverlap), computed
// in single precision and truncated toward zero; values beyond the int range
// saturate.
int minInlierCount(int nOverlap, const RansacOptions& options);

// The images whose pairs (i, j) are verified for one image i, given row i of
// the count table: the first limit indices after a stable sort by count,
// largest first. The image itself (count 0) takes part in the sort.
std::vector<int> candidateImages(const std::vector<int>& countsRow, int limit);

// Verifies, for every image i, its min(candidatesPerImage, n - 1) best
// supported pairs with decidePair and logs each decision (logDecision).
// Accepted pairs keep exactly the accepting test's inlier columns, in their former order, and their count becomes the inlier
// count; every other entry (rejected, never tried, the diagonal) ends with
// count 0 and two empty matrices. sizes holds the feature-image size of
// every image. The table's points must be in feature-image pixels
// (MatchFrame::FeaturePixels); std::logic_error otherwise.
//
// With threads above 1 the pairs are decided on that many threads; every
// pair draws what it draws on one, and the log, the table and the
// generator's final state are those of one thread.
void verifyMatches(MatchTable& table, const std::vector<ImageSize>& sizes, const RansacOptions& options,
                   RandomGenerator& random, ProgressReporter& progress, std::ostream& log, int threads = 1);

}  // namespace sw
