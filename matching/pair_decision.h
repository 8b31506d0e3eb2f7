// The decision on one image pair: the similarity test first, and where it
// rejects, the test of a turning camera.
#pragma once

#include <ostream>
#include <vector>

#include "features/match_table.h"
#include "image/image.h"
#include "matching/random_generator.h"
#include "matching/ransac_options.h"
#include "matching/similarity.h"

namespace sw {

struct PairDecision {
  // The similarity test.
  int nInliers = 0;
  int nOverlap = 0;
  int minNInliers = 0;
  bool similarityAccepts = false;
  // The turning-camera test, tried only when the similarity rejects, the
  // pair has at least four candidates and turnCheck is set.
  bool turnTried = false;
  int turnInliers = 0;
  int turnOverlap = 0;
  int turnMinInliers = 0;
  bool turnAccepts = false;
  // Column indices of the accepting test's inliers, ascending; empty when
  // the pair is rejected.
  std::vector<int> inliers;

  bool accepted() const { return similarityAccepts || turnAccepts; }
};

// Verifies the first m correspondences of a pair whose feature images have
// the given sizes: decideBySimilarity, then decideAsTurn when
// turnTestFollows.
PairDecision decidePair(const ImageMatch& match, int m, const ImageSize& sizeI, const ImageSize& sizeJ,
                        const RansacOptions& options, RandomGenerator& random);

// The two halves of decidePair, for work that needs to know after the first
// how many draws the second takes (turnDraws): the similarity test, whose
// best hypothesis goes to best; whether the turning-camera test follows;
// and that test, started from best.
PairDecision decideBySimilarity(const ImageMatch& match, int m, const ImageSize& sizeI, const ImageSize& sizeJ,
                                const RansacOptions& options, RandomGenerator& random, Similarity& best);
bool turnTestFollows(const PairDecision& d, int m, const RansacOptions& options);
void decideAsTurn(PairDecision& d, const ImageMatch& match, int m, const ImageSize& sizeI, const ImageSize& sizeJ,
                  const RansacOptions& options, RandomGenerator& random, const Similarity& best);

// The similarity test's line, then the turning test's line when it was
// tried.
void logDecision(const PairDecision& d, std::ostream& log);

}  // namespace sw
