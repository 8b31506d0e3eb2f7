#include "features/feature_options.h"

#include "numerics/option_check.h"

namespace sw {
namespace {

// Photographs reduced below this many pixels on their smaller side keep too
// few scales and too little room inside the detector's border for any
// feature, so every pair would end unmatched with nothing to say why.
constexpr int kSmallestFeatureSide = 16;

}  // namespace

std::string FeatureOptions::Check() const {
  // Sides beyond this are no photograph's; the limit keeps 2 x side inside
  // an int.
  constexpr int kLargestSide = 100000;
  return firstFailure({
      betweenRule("Matches per feature", matchesPerFeature, 0, 1000),
      betweenRule("Nearest neighbours", nearestNeighbours, 1, 1000),
      aboveRule("Match ratio", matchRatio, 0.0f, 1.0f),
      aboveRule("Pair match ratio", pairMatchRatio, 0.0f, 1.0f),
      enumRule("Feature image size mode", siftSizeMode, 2),
      betweenRule("Feature image min dim", siftMinDim, kSmallestFeatureSide, kLargestSide),
      betweenRule("Gain image min dim", smallImageMinDim, 1, kLargestSide),
      aboveRule("Feature image scale", siftScale * 100.0f, 0.0f, 100000.0f, "%"),
      betweenRule("Upsample below dim", upsampleBelowDim, 0, kLargestSide),
      enumRule("Detector start mode", detectorStartMode, 3),
      betweenRule("Feature memory budget", siftMemoryBudget, 0, 2147483647),
  });
}

}  // namespace sw
