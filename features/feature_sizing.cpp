/*
 * Decides sizes and counts by arithmetic on dimensions and options alone, touching no pixels and
 * keeping no state. The two halving counters simulate repeated reduction: a predicate is asked
 * about the current size, and featureImageSize supplies the next one until the predicate refuses.
 * Products that could outgrow int are widened to 64 bits first.
 */
#include "features/feature_sizing.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace sw {

bool halveForFeatures(int photoRows, int photoCols, int rows, int cols, const FeatureOptions& options) {
  if (rows < 2 || cols < 2) return false;
  if (options.siftSizeMode == SiftSizeMode::MinDim) {
    const int64_t least = 2 * static_cast<int64_t>(options.siftMinDim);
    return rows >= least && cols >= least;
  }
  // The target is relative to the original photograph, so a side of 4000 with siftScale 0.25 is
  // halved at 4000 and at 2000 (both at least 2000) and ends at 1000.
  return static_cast<float>(photoRows) * 2 * options.siftScale <= static_cast<float>(rows) &&
         static_cast<float>(photoCols) * 2 * options.siftScale <= static_cast<float>(cols);
}

bool halveForGain(int rows, int cols, const FeatureOptions& options) {
  if (rows < 2 || cols < 2) return false;
  const int64_t least = 2 * static_cast<int64_t>(options.smallImageMinDim);
  return rows >= least && cols >= least;
}

namespace {

int reduce(int length, int level) {
  // Division by a power of two is exact in double for every int length, so
  // truncation gives the same result as exact arithmetic.
  const double value = std::trunc(std::ldexp(static_cast<double>(length), -level));
  // Converting an out-of-range double to int is undefined, so both ends are clamped before the
  // cast.
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

ImageSize featureImageSize(const ImageSize& full, int level) {
  return {reduce(full.rows, level), reduce(full.cols, level), full.channels};
}

std::vector<ImageSize> featureImageSizes(const std::vector<ImageSize>& fullSizes, const std::vector<int>& levels) {
  std::vector<ImageSize> sizes(fullSizes.size());
  for (size_t i = 0; i < fullSizes.size(); ++i)
    sizes[i] = featureImageSize(fullSizes[i], i < levels.size() ? levels[i] : 0);
  return sizes;
}

int featureHalvings(ImageSize photo, const FeatureOptions& options) {
  int count = 0;
  // photo stays fixed as the reference while s shrinks; the two-pixel floor in halveForFeatures
  // guarantees an end.
  for (ImageSize s = photo; halveForFeatures(photo.rows, photo.cols, s.rows, s.cols, options); s = featureImageSize(s, 1))
    ++count;
  return count;
}

int gainHalvings(ImageSize featureImage, const FeatureOptions& options) {
  int count = 0;
  for (ImageSize s = featureImage; halveForGain(s.rows, s.cols, options); s = featureImageSize(s, 1)) ++count;
  return count;
}

int detectorStartModeFor(int rows, int cols, const FeatureOptions& options) {
  const double smaller = rows < cols ? rows : cols;
  // With upsampleBelowDim 1000 the limit is about 707: a smaller side of 700 gives 0, 800 gives 1,
  // and 1000 gives the configured mode.
  if (smaller < options.upsampleBelowDim / std::sqrt(2.0)) return 0;
  if (smaller < options.upsampleBelowDim) return 1;
  return static_cast<int>(options.detectorStartMode);
}

bool keepFeatureImage(int rows, int cols, int channels, int imageCount, int budget) {
  const int64_t perImage = 4 * static_cast<int64_t>(channels) * imageCount;
  if (perImage <= 0) return false;
  // Dividing the budget avoids a four-factor product that could overflow; rounding down cannot
  // change the outcome, because the pixel count is whole.
  const int64_t share = static_cast<int64_t>(budget) / perImage;
  return share >= static_cast<int64_t>(rows) * cols;
}

bool keepDecodedPhotograph(int rows, int cols, int imageCount, int budget) {
  if (rows <= 0 || cols <= 0 || imageCount <= 0 || budget <= 0) return false;
  return 3 * static_cast<int64_t>(rows) * cols * imageCount <= static_cast<int64_t>(budget) / 2;
}

int acceptedMatchCount(const double* distances, int found, int k, int matchesPerFeature, float ratio) {
  if (found <= 0) return 0;
  // Needs k of at least 1 and distances in ascending order. For distances 10, 20, 30 with k 3 and
  // ratio 0.8 the limit is 24, so two pass if matchesPerFeature allows. A reference distance of
  // zero accepts none, since the comparison is strict.
  const int reference = found < k ? found - 1 : k - 1;
  const float limit = ratio * static_cast<float>(distances[reference]);
  int accepted = 0;
  while (accepted < matchesPerFeature && accepted < found && static_cast<float>(distances[accepted]) < limit)
    ++accepted;
  return accepted;
}

}  // namespace sw
