// The re-test of pairs after registration. A low-texture pair can share too
// few correspondences for a hypothesis search to tell it from chance, so
// verification rejects it and a ring of photographs registers as an open
// chain. Once the chain is registered its cameras predict where each
// photograph sees the other: a pair they show overlapping is tested again
// under that prediction, with no search beyond the small turn the chain's
// drift leaves, and the pairs that agree join the adjustment so that the
// ring closes. An image the chain left out (both its pairs rejected) has no
// camera to predict from: it joins only where two rejected pairs agree on
// its place, so that one chance agreement never brings in a photograph.
#pragma once

#include <ostream>
#include <vector>

#include "camera/bundle_options.h"
#include "camera/camera.h"
#include "camera/image_set.h"
#include "features/match_table.h"
#include "image/image.h"

namespace sw {

// The constants of the re-test, chosen by measurement on true and unrelated
// pairs of synthetic hand-held rings (README, Recognition).
struct LoopCheckSettings {
  // Pairs whose cameras show less of either image in the other are not
  // re-tested.
  double minPredictedOverlap = 0.3;
  // How far (feature-image pixels) a candidate may lie from its predicted
  // place to propose the small turn that corrects the chain's drift.
  double searchRadius = 40.0;
  // How close (feature-image pixels, both directions) a candidate must come
  // to its partner under the corrected map to count.
  double inlierDistance = 4.0;
  // Accepted when nInliers > trunc(alpha + beta x nOverlap).
  double alpha = 10.0;
  double beta = 0.02;
  // Fewest inliers of the turning-camera search that place an image from a
  // rejected pair before a second pair is asked to confirm it.
  int minHypothesisInliers = 8;
  // Panorama images, by candidate count, that may place a group image.
  int partnersPerImage = 5;
};

// The re-test of one ordered pair.
struct LoopCheckDecision {
  // Share of the grid of image i that camera j sees and the other way, the
  // smaller of the two.
  double predictedOverlap = 0.0;
  // Candidates that the best corrected map carries within inlierDistance of
  // their partner both ways.
  int nInliers = 0;
  // Candidates that the predicted map carries inside the other image both
  // ways.
  int nOverlap = 0;
  int minNInliers = 0;
  bool accepted = false;
  // Column indices of the inliers, ascending; empty when rejected.
  std::vector<int> inliers;
};

// Fraction of a 20 x 20 grid over image i (feature-image size sizeI) whose
// rays camera j sees inside its image (sizeJ).
double predictedOverlap(const Camera& ci, const Camera& cj, const ImageSize& sizeI, const ImageSize& sizeJ);

// Tests the first m candidates of (i, j), in centred feature-image
// coordinates, against the map the cameras predict: every candidate within
// searchRadius of its predicted place proposes the smallest turn of camera j
// that takes the predicted ray onto its partner's, the prediction itself
// included; the turn with the most inliers wins (the prediction on ties,
// then the lowest candidate). Deterministic: nothing is drawn at random.
LoopCheckDecision checkPairUnderCameras(const ImageMatch& candidates, int m, const Camera& ci, const Camera& cj,
                                        const ImageSize& sizeI, const ImageSize& sizeJ,
                                        const LoopCheckSettings& settings = {});

// The candidates of both orders of a pair as correspondences of (i, j), in
// centred coordinates: those of (i, j), then those of (j, i) swapped that
// (i, j) does not hold already. Matching each order on its own keeps a
// different few of a low-texture pair's true correspondences.
ImageMatch candidatesBothWays(const MatchTable& candidates, int i, int j, const std::vector<ImageSize>& sizes);

// Re-tests every pair of images.panoramaImages that the table holds in
// neither order and whose predicted overlap reaches minPredictedOverlap,
// from candidates (the candidate correspondences of the pairs verification
// did not accept, feature-image pixels; an empty table tests nothing) of
// both orders (candidatesBothWays), as (i, j) where (i, j) has at least as
// many candidates as (j, i). The inliers of the
// accepted pairs go into table (centred). Logs "[ Loop Check ]" and one line
// per tested pair, nothing when no pair is tested. Returns the number of
// pairs accepted.
int closeLoops(const ImageSet& images, MatchTable& table, const MatchTable& candidates,
               const LoopCheckSettings& settings, std::ostream& log);

// Brings in a group of images outside the panorama (one image, or the
// images its accepted pairs join) that a rejected pair ties to it. The
// panorama image r with the most candidates towards a group image u gives,
// through the turning-camera search on their candidates (at least
// minHypothesisInliers inliers), a camera for u; the group's other cameras
// follow along its accepted pairs. The group joins only when a second,
// independent pair confirms that placement: a group image and a panorama
// image other than that pair which the placed cameras show overlapping
// pass checkPairUnderCameras. One weak pair alone never joins anything;
// two that agree on where the group lies do. The confirming pairs and the
// first pair (re-tested under the placed cameras) go into table, the group
// into images.panoramaImages (ascending) with its cameras; repeated while
// a group joins. Logs, only for a group that joins, a line naming the
// placement and one per accepted pair in closeLoops' form. Returns the
// number of images joined.
int joinByTwoPairs(ImageSet& images, MatchTable& table, const MatchTable& candidates,
                   const LoopCheckSettings& settings, std::ostream& log);

}  // namespace sw
