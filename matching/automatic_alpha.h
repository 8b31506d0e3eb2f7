// The verification constant derived from how many features a run found:
// richly textured photographs produce more chance agreements between
// unrelated images, so they need a higher fixed floor of inliers.
#pragma once

#include "matching/ransac_options.h"

namespace sw {

// 0.015 x totalFeatures / n, clamped to [autoAlphaMin, autoAlphaMax]; when
// the bounds are crossed (autoAlphaMin > autoAlphaMax) the result is always
// autoAlphaMin. Without images (n <= 0) the value is taken as 0.
float automaticAlpha(const RansacOptions& options, int totalFeatures, int n);

}  // namespace sw
