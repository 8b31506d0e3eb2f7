// The second verification of a pair: the candidates tested against the map
// of a camera turning about its centre (a homography) instead of a 2-D
// similarity. It is tried only where the similarity test rejects, so that
// every pair that test accepts keeps its decision and its inliers.
#pragma once

#include <cstdint>
#include <vector>

#include "features/match_table.h"
#include "image/image.h"
#include "matching/homography.h"
#include "matching/random_generator.h"
#include "matching/ransac_options.h"

namespace sw {

struct TurnVerification {
  // Column indices of the best hypothesis' inliers, ascending.
  std::vector<int> inliers;
  // The best hypothesis; all zero when none found an inlier.
  Homography transform;
};

// Marks in flags (resized to m) the correspondences within inlierDistance of
// their partner in both directions under t, and returns their number. A
// point without an image under t or its inverse is no inlier. With
// mustExceed of 0 or more, the count gives up and returns -1 as soon as it
// can no longer exceed mustExceed, as countInliers does (matching/ransac.h).
int countTurnInliers(const ImageMatch& match, int m, const Homography& t, float inlierDistance,
                     std::vector<unsigned char>& flags, int mustExceed = -1);

// Number of the m correspondences that t maps strictly inside image j and
// whose partner the inverse of t maps strictly inside image i.
int countTurnOverlap(const ImageMatch& match, int m, const Homography& t, const ImageSize& sizeI,
                     const ImageSize& sizeJ);

// The map of a camera with one focal length and its principal point at the
// image centre, turned so that p1 -> q1 and p2 -> q2: the focal length is
// the one (over fields of view of 20 to 140 degrees, in steps of 2) that best
// equalises the angle between the two rays in both images. False when the
// points lie closer than minSampleDistance, or no focal length brings the
// two angles within 2 x inlierDistance / f of each other.
bool turnFromTwoPoints(ImagePoint p1, ImagePoint q1, ImagePoint p2, ImagePoint q2, const ImageSize& sizeI,
                       const ImageSize& sizeJ, const RansacOptions& options, Homography& out);

// RANSAC over the first m correspondences, starting from the similarity
// start (skipped when all zero): ransacMaxIterations two-point samples
// fitted by turnFromTwoPoints, then ransacMaxIterations four-point samples
// (four draws each) fitted by fitHomography and scored when the area scale
// at every sample point lies strictly within maxScaleChange^-2 ..
// maxScaleChange^2. Every hypothesis that beats the best so far is refitted
// by least squares to its inliers while that gains inliers. The first map
// with the most inliers wins. A pair with m = 0 draws nothing.
TurnVerification verifyPairAsTurn(const ImageMatch& match, int m, const ImageSize& sizeI, const ImageSize& sizeJ,
                                  const RansacOptions& options, RandomGenerator& random,
                                  const Similarity& start = Similarity{});

// The draws verifyPairAsTurn makes for a pair of m correspondences: two per
// iteration of the two-point search and four of the four-point one, none
// when m is 0.
uint64_t turnDraws(int m, const RansacOptions& options);

// The acceptance floor of the second test, trunc(turnAlpha + turnBeta x
// nOverlap), saturating like minInlierCount.
int minTurnInlierCount(int nOverlap, const RansacOptions& options);

}  // namespace sw
