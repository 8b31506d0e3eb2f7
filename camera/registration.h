// Incremental camera registration: one rotation and focal length for every
// image of the largest panorama.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include "camera/bundle_adjuster.h"
#include "camera/bundle_options.h"
#include "camera/image_set.h"
#include "features/match_table.h"
#include "progress/progress_reporter.h"

namespace sw {

// Called after every camera registration adds, with a copy of the images
// (the preview's own, to change as it likes) whose panorama list holds only
// the cameras registered so far, and with their number. The caller decides
// what to do with it (the pipeline draws a small picture); registration
// itself draws nothing.
using RegistrationPreview = std::function<void(ImageSet& registeredSoFar, int registeredCount)>;

// What a registration found.
struct RegistrationSummary {
  // Cameras placed in the panorama; the images of the largest component
  // that share no correspondence with them are left out.
  int registeredImages = 0;
  // Matches dropped as outliers over all prunings.
  int outliersRemoved = 0;
  // True when the matches were re-measured on finer photographs.
  bool refined = false;
  // The last adjustment: how far the cameras agree with the matches in
  // the end, and why it stopped.
  BundleSummary finalAdjustment;
  // Images outside the largest component that joined it by two agreeing
  // pairs, and pairs accepted by the re-test after registration.
  int imagesJoined = 0;
  int loopPairsAdded = 0;
};

// Centres the table's points (they must be in feature-image pixels; the
// table is centred afterwards), sets every camera's pixel transform,
// registers the cameras of components[0] one by one and adjusts them all
// twice. Sets images.cameras and images.panoramaImages. preview, when set,
// sees every step. candidates, when given, are the candidate
// correspondences of the pairs verification did not accept (feature-image
// pixels): after the final adjustment images left out join where two
// rejected pairs agree on their place (joinByTwoPairs), then the pairs the
// cameras show overlapping are re-tested (closeLoops, both in
// camera/loop_closure.h); the global and final adjustments run again after
// either when it adds anything.
RegistrationSummary registerCameras(ImageSet& images, MatchTable& table,
                                    const std::vector<std::vector<int>>& components,
                                    const BundleOptions& bundleOptions, ProgressReporter& progress,
                                    std::ostream& log, const RegistrationPreview& preview = {},
                                    const MatchTable* candidates = nullptr);

}  // namespace sw
