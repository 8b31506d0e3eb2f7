// The matching stage of one full run: feature extraction and candidate
// matching, pairwise RANSAC verification and panorama recognition, in that
// order. The matcher owns the MatchTable and the component list that camera
// registration and bundle adjustment read afterwards.
#pragma once

#include <ostream>
#include <vector>

#include "features/feature_options.h"
#include "features/feature_stage.h"
#include "features/match_table.h"
#include "features/photographs.h"
#include "matching/random_generator.h"
#include "matching/ransac_options.h"
#include "progress/progress_reporter.h"

namespace sw {

class ImageMatcher {
 public:
  // Copies of the run's option records; tables and components start empty.
  ImageMatcher(FeatureOptions featureOptions, RansacOptions ransacOptions);

  // Fills the photographs' data of photos (through the feature stage; the
  // names and prefix are read from it), the MatchTable and the component
  // list. Every call starts from an empty n x n table. With
  // autoAlpha set, ransacOptions.ransacAlpha is replaced by the value derived
  // from the number of features and logged as " alpha = <value>". Throws
  // JpegError (from the feature stage) naming a photograph that cannot be
  // decoded.
  FeatureSummary run(Photographs& photos, ProgressReporter& progress, std::ostream& log);

  // Number of images of the last run; 0 before the first.
  int n = 0;
  // Verified correspondences: accepted pairs hold their inliers, all other
  // entries are empty with count 0.
  MatchTable table;
  // Panoramas as ascending image-index lists of at least two images, largest
  // first.
  std::vector<std::vector<int>> components;
  // With ransacOptions.loopCheck: the candidate correspondences of every
  // pair verification did not accept (feature-image pixels), for the
  // re-test after registration; accepted pairs are empty here. Otherwise
  // empty.
  MatchTable candidates;
  FeatureOptions featureOptions;
  RansacOptions ransacOptions;
  // Where RANSAC draws its samples: the process-wide generator unless a
  // caller (a test or benchmark) wants a sequence of its own.
  RandomGenerator* random = &processRandomGenerator();
};

}  // namespace sw
