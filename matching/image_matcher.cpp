/*
 * Runs the stages over one shared table: the feature stage fills it with candidates, verification
 * cuts it down in place to the inliers of accepted pairs, and the component search reads the
 * counts that remain.
 */
#include "matching/image_matcher.h"

#include <utility>

#include "features/feature_sizing.h"
#include "matching/automatic_alpha.h"
#include "matching/components.h"
#include "matching/ransac.h"

namespace sw {

ImageMatcher::ImageMatcher(FeatureOptions featureOptions, RansacOptions ransacOptions)
    : featureOptions(std::move(featureOptions)), ransacOptions(std::move(ransacOptions)) {}

FeatureSummary ImageMatcher::run(Photographs& photos, ProgressReporter& progress, std::ostream& log) {
  n = static_cast<int>(photos.imageNames.size());
  table = MatchTable(n);
  components.clear();

  const FeatureSummary summary = extractAndMatchFeatures(featureOptions, photos, table, progress, log);

  // The feature coordinates live in the reduced images, so the overlap test
  // must use their sizes, not the photographs'.
  const std::vector<ImageSize> sizes = featureImageSizes(photos.imageSizes, photos.featureLevels);

  if (ransacOptions.autoAlpha) {
    // Set before verification, which receives these options; the derived value stays in the member
    // after the run.
    ransacOptions.ransacAlpha = automaticAlpha(ransacOptions, summary.totalFeatures, n);
    log << " alpha = " << ransacOptions.ransacAlpha << std::endl;
  }

  // Verification changes the table in place, so the candidates are copied first; without loopCheck
  // the copy is empty and the loop below does nothing.
  candidates = ransacOptions.loopCheck ? table : MatchTable();
  verifyMatches(table, sizes, ransacOptions, *random, progress, log, featureOptions.threads);
  for (int i = 0; i < candidates.size(); ++i)
    for (int j = 0; j < n; ++j)
      if (table.counts[i][j] > 0) {
        candidates.counts[i][j] = 0;
        candidates.matches[i][j] = ImageMatch{};
      }
  components = findComponents(table.counts, log);
  return summary;
}

}  // namespace sw
