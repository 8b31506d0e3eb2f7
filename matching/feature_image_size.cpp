#include "matching/feature_image_size.h"

#include <climits>
#include <cmath>

namespace sw {

namespace {

int reduce(int length, int level) {
  // Division by a power of two is exact in double for every int length, so
  // truncation gives the same result as exact arithmetic.
  const double value = std::trunc(std::ldexp(static_cast<double>(length), -level));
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
  for (size_t i = 0; i < fullSizes.size(); ++i) sizes[i] = featureImageSize(fullSizes[i], i < levels.size() ? levels[i] : 0);
  return sizes;
}

}  // namespace sw
