/*
 * Scales the mean feature count per image into a threshold constant.
 */
#include "matching/automatic_alpha.h"

#include <algorithm>

namespace sw {

float automaticAlpha(const RansacOptions& options, int totalFeatures, int n) {
  // For example, 8000 features over 10 images give 12.
  const float value = n > 0 ? 0.015f * static_cast<float>(totalFeatures) / static_cast<float>(n) : 0.0f;
  const float capped = std::min(value, options.autoAlphaMax);
  return options.autoAlphaMin >= capped ? options.autoAlphaMin : capped;
}

}  // namespace sw
