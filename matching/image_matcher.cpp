#include "matching/image_matcher.h"

#include <utility>

#include "matching/automatic_alpha.h"
#include "matching/components.h"
#include "matching/feature_image_size.h"
#include "matching/ransac.h"

namespace sw {

ImageMatcher::ImageMatcher(FeatureOptions featureOptions, RansacOptions ransacOptions)
    : featureOptions(std::move(featureOptions)), ransacOptions(std::move(ransacOptions)) {}

void ImageMatcher::run(const std::string& prefix, const std::vector<std::string>& names, FeatureStageOutputs& outputs,
                       ProgressReporter& progress, std::ostream& log) {
  n = static_cast<int>(names.size());
  table = MatchTable(n);
  components.clear();
  outputs.totalFeatures = 0;

  extractAndMatchFeatures(featureOptions, prefix, names, outputs, table, progress, log);

  // The feature coordinates live in the reduced images, so the overlap test
  // must use their sizes, not the photographs'.
  const std::vector<ImageSize> sizes = featureImageSizes(outputs.imageSizes, outputs.featureLevels);

  if (ransacOptions.autoAlpha) {
    ransacOptions.ransacAlpha = automaticAlpha(ransacOptions, outputs.totalFeatures, n);
    log << " alpha = " << ransacOptions.ransacAlpha << std::endl;
  }

  verifyMatches(table, sizes, ransacOptions, *random, progress, log);
  components = findComponents(table.counts, log);
}

}  // namespace sw
