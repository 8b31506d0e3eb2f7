#include "pipeline/stitcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "camera/registration.h"
#include "matching/image_matcher.h"
#include "pipeline/registration_previews.h"

namespace sw {
namespace {

// trunc(maxMemory x siftMemoryShare) in single precision, as the 32-bit
// byte count and the float share combine; held to the int range of the
// budget field instead of overflowing it.
int siftBudget(uint32_t maxMemory, float share) {
  const float budget = std::trunc(static_cast<float>(maxMemory) * share);
  if (!(budget > 0.0f)) return 0;
  if (budget >= 2147483648.0f) return std::numeric_limits<int>::max();
  return static_cast<int>(budget);
}

}  // namespace

void Stitcher::run(const std::string& prefix, const std::vector<std::string>& names, ByteImage& output,
                   std::ostream& log) {
  images.clearImageData();
  siftImageMemory = 0;
  images.imagePathPrefix = prefix;
  images.imageNames = names;
  hasImageSet = true;
  fullRunRequired = true;

  const int n = static_cast<int>(names.size());
  FeatureOptions& featureOptions = options.featureOptions;
  // Each feature has at most n - 1 other images to match into; the reduced
  // value stays for later runs.
  featureOptions.matchesPerFeature = std::min(featureOptions.matchesPerFeature, n - 1);
  featureOptions.siftMemoryBudget = siftBudget(options.maxMemory, options.siftMemoryShare);

  // The matcher, its MatchTable and its components live for this run only.
  ImageMatcher matcher(options.featureOptions, options.ransacOptions);
  siftImageMemory = matcher.run(images, progress, log).siftImageMemory;

  if (matcher.components.empty()) {
    log << " No image matches found" << std::endl;
    return;
  }
  log << " SIFT Image memory = " << siftImageMemory << std::endl;

  registerCameras(images, matcher.table, matcher.components, options.bundleOptions, progress, log,
                  registrationPreviews(options.renderOptions, progress, log));

  fullRunRequired = false;
  log << "[ Render Panorama ]" << std::endl;
  orientAndRender(output, log);
}

}  // namespace sw
