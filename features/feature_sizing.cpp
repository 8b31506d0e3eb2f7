#include "features/feature_sizing.h"

#include <cmath>
#include <cstdint>

namespace sw {

bool halveForFeatures(int photoRows, int photoCols, int rows, int cols, const FeatureOptions& options) {
  if (rows < 2 || cols < 2) return false;
  if (options.siftSizeMode == SiftSizeMode::MinDim) {
    const int64_t least = 2 * static_cast<int64_t>(options.siftMinDim);
    return rows >= least && cols >= least;
  }
  return static_cast<float>(photoRows) * 2 * options.siftScale <= static_cast<float>(rows) &&
         static_cast<float>(photoCols) * 2 * options.siftScale <= static_cast<float>(cols);
}

bool halveForGain(int rows, int cols, const FeatureOptions& options) {
  if (rows < 2 || cols < 2) return false;
  const int64_t least = 2 * static_cast<int64_t>(options.smallImageMinDim);
  return rows >= least && cols >= least;
}

ImageSize halvedSize(ImageSize size) { return {size.rows / 2, size.cols / 2, size.channels}; }

int featureHalvings(ImageSize photo, const FeatureOptions& options) {
  int count = 0;
  for (ImageSize s = photo; halveForFeatures(photo.rows, photo.cols, s.rows, s.cols, options); s = halvedSize(s))
    ++count;
  return count;
}

int gainHalvings(ImageSize featureImage, const FeatureOptions& options) {
  int count = 0;
  for (ImageSize s = featureImage; halveForGain(s.rows, s.cols, options); s = halvedSize(s)) ++count;
  return count;
}

int detectorStartModeFor(int rows, int cols, const FeatureOptions& options) {
  const double smaller = rows < cols ? rows : cols;
  if (smaller < options.upsampleBelowDim / std::sqrt(2.0)) return 0;
  if (smaller < options.upsampleBelowDim) return 1;
  return static_cast<int>(options.detectorStartMode);
}

bool keepFeatureImage(int rows, int cols, int channels, int imageCount, int budget) {
  const int64_t perImage = 4 * static_cast<int64_t>(channels) * imageCount;
  if (perImage <= 0) return false;
  const int64_t share = static_cast<int64_t>(budget) / perImage;
  return share >= static_cast<int64_t>(rows) * cols;
}

int acceptedMatchCount(const double* distances, int found, int k, int matchesPerFeature, float ratio) {
  if (found <= 0) return 0;
  const int reference = found < k ? found - 1 : k - 1;
  const float limit = ratio * static_cast<float>(distances[reference]);
  int accepted = 0;
  while (accepted < matchesPerFeature && accepted < found && static_cast<float>(distances[accepted]) < limit)
    ++accepted;
  return accepted;
}

}  // namespace sw
