// Scale-space keypoint detection.
//
// The pyramid has a constant ratio of 1.5 between levels and one
// difference-of-Gaussian image per level, built with fixed small kernels.
// Extrema are sought across three consecutive levels, which have different
// sizes, by mapping positions between them; survivors of the contrast and
// edge tests are localised to sub-pixel accuracy and described.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>

#include "features/feature_pool.h"
#include "features/keypoint.h"
#include "features/level_image.h"
#include "features/scale_space.h"

namespace sw {

// Levels are built while the base image has more than this many rows and
// columns.
constexpr int kMinLevelSide = 26;
constexpr int kMaxLevels = 20;

// Detects the features of one photograph with one pool. Keeps the blur
// scratch between photographs; lives no longer than the pool.
class FeatureDetector {
 public:
  explicit FeatureDetector(FeaturePool& pool) : pool_(pool) {}

  // Detects and describes the features of a grey image (0..255). Start mode
  // 2 or more works on the image as given and stores levels from
  // startMode - 2 on; modes 1 and 0 start from the doubled image, mode 1
  // without storing the doubled level. Returns the head of a new list
  // (reverse order of detection), or null. All working images stay in the
  // image slot until the caller releases it; keypoints and descriptors go
  // to the keypoint slot. The input is not modified.
  Keypoint* detect(const LevelImage& grey, int startMode);

  // Asked before each blur and gradient pass, and before each level's
  // keypoint search and description, how many threads it may use (by
  // default 1): a photograph described while other workers stand idle
  // shares its passes with them. Any answer gives the same features, in the
  // same order.
  void setPassThreads(std::function<int()> passThreads) { passThreads_ = std::move(passThreads); }

 private:
  int passThreads() const { return passThreads_ ? std::max(1, passThreads_()) : 1; }

  FeaturePool& pool_;
  BlurScratch scratch_;
  std::function<int()> passThreads_;
};

// The most bytes a pool can hold for one detect() on a grey image of rows x
// cols: its image slot with the grey image in it (as the feature stage
// makes it there) and the blur scratch a fresh detector grows to. Every
// request is counted as a chunk of its own, so the bound holds whatever the
// chunks' order; it depends on the sizes alone, so that it can be known from
// a file's header before a sample is decoded.
size_t detectionPoolBound(int rows, int cols, int startMode);

// One-off detection with its own scratch.
Keypoint* detectFeatures(const LevelImage& grey, int startMode, FeaturePool& pool);

// Number of keypoints in a list.
int countKeypoints(const Keypoint* head);

}  // namespace sw
