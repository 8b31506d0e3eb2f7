/*
 * Accepts or rejects an image pair by comparing its inliers with a minimum derived from the
 * overlap. A similarity is tried first; if it falls short, its best transform starts the
 * turning-camera test, which fills the remaining fields of the same PairDecision. Both tests take
 * the same generator, so the second continues where the first left it.
 */
#include "matching/pair_decision.h"

#include <utility>

#include "matching/ransac.h"
#include "matching/turn_verification.h"

namespace sw {

PairDecision decideBySimilarity(const ImageMatch& match, int m, const ImageSize& sizeI, const ImageSize& sizeJ,
                                const RansacOptions& options, RandomGenerator& random, Similarity& best) {
  PairDecision d;
  PairVerification verdict = verifyPair(match, m, options, random);
  // Handed out before the verdict, because it is a rejected pair that needs it later.
  best = verdict.transform;
  d.nOverlap = countOverlap(match, m, verdict.transform, sizeI, sizeJ);
  d.minNInliers = minInlierCount(d.nOverlap, options);
  d.nInliers = static_cast<int>(verdict.inliers.size());
  // Strictly more is required: with a minimum of 12, 12 inliers reject and 13 accept.
  d.similarityAccepts = d.nInliers > d.minNInliers;
  // The count was taken before this move; on rejection it remains for the log while the list stays
  // empty.
  if (d.similarityAccepts) d.inliers = std::move(verdict.inliers);
  return d;
}

bool turnTestFollows(const PairDecision& d, int m, const RansacOptions& options) {
  // Four correspondences are the least that determine the map.
  return !d.similarityAccepts && options.turnCheck && m >= 4;
}

void decideAsTurn(PairDecision& d, const ImageMatch& match, int m, const ImageSize& sizeI, const ImageSize& sizeJ,
                  const RansacOptions& options, RandomGenerator& random, const Similarity& best) {
  d.turnTried = true;
  TurnVerification turn = verifyPairAsTurn(match, m, sizeI, sizeJ, options, random, best);
  d.turnOverlap = countTurnOverlap(match, m, turn.transform, sizeI, sizeJ);
  d.turnMinInliers = minTurnInlierCount(d.turnOverlap, options);
  d.turnInliers = static_cast<int>(turn.inliers.size());
  d.turnAccepts = d.turnInliers > d.turnMinInliers;
  // In decidePair this runs only after the similarity was rejected, so no earlier inliers are
  // overwritten.
  if (d.turnAccepts) d.inliers = std::move(turn.inliers);
}

PairDecision decidePair(const ImageMatch& match, int m, const ImageSize& sizeI, const ImageSize& sizeJ,
                        const RansacOptions& options, RandomGenerator& random) {
  Similarity best;
  PairDecision d = decideBySimilarity(match, m, sizeI, sizeJ, options, random, best);
  if (turnTestFollows(d, m, options)) decideAsTurn(d, match, m, sizeI, sizeJ, options, random, best);
  return d;
}

void logDecision(const PairDecision& d, std::ostream& log) {
  log << " nInliers = " << d.nInliers << ", nOverlap = " << d.nOverlap << ", minNInliers = " << d.minNInliers
      << (d.similarityAccepts ? " - ACCEPT" : " - REJECT") << std::endl;
  // Without this return, the untouched zero fields would be logged as a rejection by a test that
  // never ran.
  if (!d.turnTried) return;
  log << " turning camera: nInliers = " << d.turnInliers << ", nOverlap = " << d.turnOverlap
      << ", minNInliers = " << d.turnMinInliers << (d.turnAccepts ? " - ACCEPT" : " - REJECT") << std::endl;
}

}  // namespace sw
