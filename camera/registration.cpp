#include "camera/registration.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "camera/bundle_adjuster.h"
#include "camera/initial_estimates.h"
#include "camera/loop_closure.h"
#include "camera/match_refinement.h"
#include "camera/outlier_removal.h"
#include "camera/registration_order.h"
#include "features/feature_sizing.h"

namespace sw {

namespace {

int pairCount(const MatchTable& table, int i, int j) { return table.counts[i][j]; }

// Per ordered pair: a few hundred re-measured matches pin it down, more only
// cost time; as many places of the overlap again carry pairs that share
// few features.
constexpr int kRefinedMatches = 300;
constexpr int kAddedPlaces = 300;

// The adjuster's settings for a converging registration: stop on a relative
// improvement instead of the fixed one, which ended adjustments while the
// focal lengths were still far off.
BundleOptions adjusterOptions(const BundleOptions& options) {
  BundleOptions o = options;
  if (o.converge) {
    o.minErrorDecrease = 0.0f;
    o.relativeErrorDecrease = o.convergedErrorDecrease;
    o.maxIterations = o.convergedIterations;
  }
  return o;
}

// Camera u from its registered partner r: the rotation that the pair's
// correspondences give (the matches are stored one way or the other), with
// r's focal length.
void startFromPartner(const MatchTable& table, int r, int u, std::vector<Camera>& cameras) {
  const Camera& partner = cameras[r];
  Camera& added = cameras[u];
  added.f = partner.f;
  if (pairCount(table, r, u) >= pairCount(table, u, r)) {
    const Matrix q = rotationFromCorrespondences(table.matches[r][u], pairCount(table, r, u), partner.f, added.f);
    added.R = multiply(q, partner.R);
  } else {
    const Matrix q = rotationFromCorrespondences(table.matches[u][r], pairCount(table, u, r), added.f, partner.f);
    added.R = multiply(transpose(q), partner.R);
  }
}

int pruneOutliers(MatchTable& table, const std::vector<int>& panorama, const std::vector<Camera>& cameras,
                  const BundleOptions& options, std::ostream& log) {
  const int removed = removeOutliers(table, panorama, cameras, options.outlierFactor, options.outlierFloor);
  log << "  outliers removed = " << removed << std::endl;
  return removed;
}

// Matches re-measured finer than the feature images, and textured places
// of every overlap measured besides, then the final adjustment once more.
// Residuals shrink by the factor of resolution gained, and so does the
// outlier floor; the robust threshold follows the residuals' own spread.
void refineAndAdjust(ImageSet& images, MatchTable& table, const BundleOptions& options, const BundleAdjuster& adjuster,
                     std::ostream& log, RegistrationSummary& result) {
  log << "[ Refined Bundle Adjustment ]" << std::endl;
  const std::vector<int>& panorama = images.panoramaImages;
  const MatchRefinementSummary summary =
      refineMatches(images, table, panorama, options.refineFinerLevels, kRefinedMatches, kAddedPlaces,
                    options.refineMemory, options.threads);
  log << " Matches re-measured = " << summary.kept << " of " << summary.measured << ", added = " << summary.added
      << ", finest level = " << summary.level << std::endl;
  const float scale = std::ldexp(1.0f, -std::max(0, options.refineFinerLevels));
  // Only the re-measured pairs: the others keep their coarser spread, and
  // the robust cost weighs them down instead.
  const int removed =
      removeOutliers(table, summary.refinedPairs, images.cameras, options.outlierFactor, options.outlierFloor * scale);
  log << "  outliers removed = " << removed << std::endl;
  result.outliersRemoved += removed;
  result.refined = true;
  result.finalAdjustment = adjuster.bundleAdjust(table, panorama, images.cameras, options.finalRobustKind,
                                                 options.refinedRobustThreshold, ThresholdMode::Relative, log);
}

// The best pair's shared focal length, from the first image's side.
float focalOfBestPair(const MatchTable& table, const std::vector<int>& panorama, int first, float start) {
  int partner = -1, best = 0;
  for (int j : panorama)
    if (pairCount(table, first, j) > best) {
      best = pairCount(table, first, j);
      partner = j;
    }
  if (partner < 0) return start;
  return focalFromCorrespondences(table.matches[first][partner], best, start);
}

// The images with only the cameras registered so far in the panorama.
ImageSet registeredSoFar(const ImageSet& images, const std::vector<bool>& registered) {
  ImageSet partial = images;
  partial.panoramaImages.clear();
  for (int i : images.panoramaImages)
    if (registered[i]) partial.panoramaImages.push_back(i);
  return partial;
}

// The adjustments of all registered cameras together: global, pruned and
// again, then final.
void adjustRegistered(ImageSet& images, MatchTable& table, const BundleOptions& bundleOptions,
                      const BundleAdjuster& adjuster, ProgressReporter& progress, std::ostream& log,
                      RegistrationSummary& result) {
  const std::vector<int>& panorama = images.panoramaImages;
  log << "[ Global Bundle Adjustment ]" << std::endl;
  progress.update(kStageFinalBundle, 1, 3);
  if (panorama.size() >= 2)
    adjuster.bundleAdjust(table, panorama, images.cameras, bundleOptions.robustKind, bundleOptions.robustThreshold,
                          bundleOptions.robustThresholdMode, log);
  // The cameras of the global adjustment agree with all pairs at once (loop
  // closures included), so residuals now single out the wrong matches;
  // without them a second global adjustment starts the final one closer.
  if (bundleOptions.converge && panorama.size() >= 2) {
    result.outliersRemoved += pruneOutliers(table, panorama, images.cameras, bundleOptions, log);
    adjuster.bundleAdjust(table, panorama, images.cameras, bundleOptions.robustKind, bundleOptions.robustThreshold,
                          bundleOptions.robustThresholdMode, log);
  }
  progress.update(kStageFinalBundle, 2, 3);
  log << "[ Final Bundle Adjustment ]" << std::endl;
  if (bundleOptions.converge)
    result.outliersRemoved += pruneOutliers(table, panorama, images.cameras, bundleOptions, log);
  if (panorama.size() >= 2)
    result.finalAdjustment =
        adjuster.bundleAdjust(table, panorama, images.cameras, bundleOptions.finalRobustKind,
                              bundleOptions.finalRobustThreshold, bundleOptions.finalRobustThresholdMode, log);
}

}  // namespace

std::vector<Matrix> centreMatchCoordinates(MatchTable& table, const std::vector<ImageSize>& featureSizes,
                                           const std::vector<int>& featureLevels) {
  requireMatchFrame(table, MatchFrame::FeaturePixels, "Centring match coordinates");
  const int n = static_cast<int>(featureSizes.size());
  std::vector<Matrix> pixelTransforms(n);
  std::vector<Matrix> centring(n);
  for (int i = 0; i < n; ++i) {
    const float h = static_cast<float>(featureSizes[i].rows);
    const float w = static_cast<float>(featureSizes[i].cols);
    pixelTransforms[i] = Matrix::identity(3);
    pixelTransforms[i].at(0, 2) = (h - 1.0f) / 2.0f;
    pixelTransforms[i].at(1, 2) = (w - 1.0f) / 2.0f;
    centring[i] = Matrix::identity(3);
    centring[i].at(0, 2) = (1.0f - h) / 2.0f;
    centring[i].at(1, 2) = (1.0f - w) / 2.0f;
  }
  const int tableSize = table.size() < n ? table.size() : n;
  for (int j = 0; j < tableSize; ++j)
    for (int k = 0; k < tableSize; ++k) {
      if (table.counts[j][k] <= 0) continue;
      ImageMatch& match = table.matches[j][k];
      match.pointsI = dehomogenize(multiply(centring[j], homogenize(match.pointsI)));
      match.pointsJ = dehomogenize(multiply(centring[k], homogenize(match.pointsJ)));
    }
  table.frame = MatchFrame::Centred;
  for (int i = 0; i < n; ++i) pixelTransforms[i] = multiply(levelTransform(featureLevels[i]), pixelTransforms[i]);
  return pixelTransforms;
}

int chooseFirstImage(const MatchTable& table, const std::vector<int>& panorama) {
  int best = 0;
  int first = 0;
  bool found = false;
  for (int i : panorama)
    for (int j : panorama)
      if (pairCount(table, i, j) > best) {
        best = pairCount(table, i, j);
        first = i;
        found = true;
      }
  // Without any correspondence there is no best pair; start from an image
  // that at least belongs to the panorama.
  if (!found && !panorama.empty()) first = panorama.front();
  return first;
}

NextImage chooseNextImage(const MatchTable& table, const std::vector<int>& panorama,
                          const std::vector<bool>& registered) {
  std::vector<int> done, todo;
  for (int i : panorama) (registered[i] ? done : todo).push_back(i);
  NextImage next;
  int best = 0;
  for (int r : done)
    for (int u : todo) {
      const int c = pairCount(table, r, u) > pairCount(table, u, r) ? pairCount(table, r, u) : pairCount(table, u, r);
      if (c > best) {
        best = c;
        next.registered = r;
        next.unregistered = u;
      }
    }
  next.count = best;
  return next;
}

RegistrationSummary registerCameras(ImageSet& images, MatchTable& table,
                                    const std::vector<std::vector<int>>& components,
                                    const BundleOptions& bundleOptions, ProgressReporter& progress,
                                    std::ostream& log, const RegistrationPreview& preview,
                                    const MatchTable* candidates) {
  RegistrationSummary result;
  const int n = static_cast<int>(images.imageSizes.size());
  const std::vector<ImageSize> featureSizes = featureImageSizes(images.imageSizes, images.featureLevels);

  images.cameras.assign(n, Camera());
  const std::vector<Matrix> pixelTransforms = centreMatchCoordinates(table, featureSizes, images.featureLevels);
  for (int i = 0; i < n; ++i) images.cameras[i].pixelTransform = pixelTransforms[i];

  images.panoramaImages = components.empty() ? std::vector<int>() : components.front();
  if (images.panoramaImages.empty()) return result;
  std::vector<int>& panorama = images.panoramaImages;

  const BundleAdjuster adjuster(adjusterOptions(bundleOptions));
  std::vector<bool> registered(n, false);

  log << "[ Bundle Adjustment ]" << std::endl;
  log << " Camera 0 " << std::endl;
  const int first = chooseFirstImage(table, panorama);
  Camera& firstCamera = images.cameras[first];
  firstCamera.R = Matrix::identity(3);
  float f0 = bundleOptions.initialFocal;
  if (bundleOptions.focalFromImageSize) {
    const ImageSize& size = featureSizes[first];
    f0 = static_cast<float>(size.rows > size.cols ? size.rows : size.cols);
  }
  if (bundleOptions.converge) f0 = focalOfBestPair(table, panorama, first, f0);
  firstCamera.f = f0;
  log << "f0 = " << f0 << std::endl;
  registered[first] = true;
  int registeredCount = 1;

  const int total = static_cast<int>(panorama.size());
  while (registeredCount < total) {
    progress.update(kStageBundle, registeredCount, total - 1);
    log << " Camera " << registeredCount << std::endl;
    const NextImage next = chooseNextImage(table, panorama, registered);
    if (next.count == 0) {
      // The remaining images share no correspondence with the registered
      // ones: they cannot be placed, so they leave the panorama instead of
      // being adjusted against nothing.
      std::vector<int> kept;
      for (int i : panorama)
        if (registered[i]) kept.push_back(i);
      panorama = kept;
      break;
    }
    const int r = next.registered;
    const int u = next.unregistered;
    log << " Best next image = " << u << ", Best registered image = " << r << std::endl;
    if (bundleOptions.converge) {
      startFromPartner(table, r, u, images.cameras);
    } else {
      images.cameras[u].R = images.cameras[r].R;
      images.cameras[u].f = images.cameras[r].f;
    }
    adjuster.bundleAdjust(table, {r, u}, images.cameras, bundleOptions.robustKind, bundleOptions.robustThreshold,
                          bundleOptions.robustThresholdMode, log);
    log << " f = " << images.cameras[u].f << std::endl;
    registered[u] = true;
    ++registeredCount;
    if (preview) {
      ImageSet partial = registeredSoFar(images, registered);
      preview(partial, registeredCount);
    }
  }

  adjustRegistered(images, table, bundleOptions, adjuster, progress, log, result);
  // Images left out that two rejected pairs agree on join first; then pairs
  // the registered cameras show overlapping that verification did not
  // accept close their loop. The cameras are adjusted again after either.
  if (candidates) {
    result.imagesJoined = joinByTwoPairs(images, table, *candidates, LoopCheckSettings{}, log);
    if (result.imagesJoined > 0) adjustRegistered(images, table, bundleOptions, adjuster, progress, log, result);
  }
  if (candidates && panorama.size() >= 3) {
    result.loopPairsAdded = closeLoops(images, table, *candidates, LoopCheckSettings{}, log);
    if (result.loopPairsAdded > 0) adjustRegistered(images, table, bundleOptions, adjuster, progress, log, result);
  }
  if (bundleOptions.refine && panorama.size() >= 2)
    refineAndAdjust(images, table, bundleOptions, adjuster, log, result);
  progress.update(kStageFinalBundle, 3, 3);
  result.registeredImages = static_cast<int>(panorama.size());
  return result;
}

}  // namespace sw
