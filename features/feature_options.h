// Settings of feature extraction and candidate matching.
#pragma once

#include <cstdint>
#include <string>

namespace sw {

// How large the feature images are.
enum class SiftSizeMode : int {
  MinDim = 0,  // halve while both sides are at least 2 x siftMinDim
  Scale = 1,   // reduce by the fraction siftScale
};

// Where detection starts; see FeatureDetector::detect.
enum class DetectorStart : int {
  DoubledStored = 0,  // from the doubled image, storing its level
  Doubled = 1,        // from the doubled image, without storing it
  AsGiven = 2,        // from the image as given
};

struct FeatureOptions {
  // Most neighbours of one feature that can be accepted as matches; each run
  // uses at most (number of images - 1).
  int matchesPerFeature = 5;
  // Neighbours searched per feature: k = max(this, matchesPerFeature + 1).
  int nearestNeighbours = 9;
  // A neighbour is accepted while its distance is below matchRatio times the
  // distance of the k-th neighbour.
  float matchRatio = 0.8f;
  // Neighbours searched and judged per image pair (one tree per image, at
  // most one match per feature and image) instead of over one tree of the
  // whole pile, so that no image crowds another's true matches out.
  bool pairwiseCandidates = true;
  // Ratio of the nearest to the second nearest descriptor distance within
  // one other image below which a pair-wise candidate is accepted. The
  // distances are squared, so 0.64 is 0.8 on plain distances. Chosen by
  // measurement (README): of 0.64, 0.72 and 0.8, the value that gave the
  // most true pairs to the similarity test and the fewest chance inliers on
  // unrelated pairs.
  float pairMatchRatio = 0.64f;
  SiftSizeMode siftSizeMode = SiftSizeMode::MinDim;
  int siftMinDim = 400;
  // The gain image is halved while both sides are at least 2 x this.
  int smallImageMinDim = 50;
  float siftScale = 0.25f;
  // Detection starts from a doubled image below this smaller side.
  int upsampleBelowDim = 300;
  DetectorStart detectorStartMode = DetectorStart::AsGiven;
  // Byte budget deciding which feature images stay in memory, derived for
  // each run from the memory options.
  int siftMemoryBudget = 268435456;
  // Photographs decoded and described side by side; set by the caller for
  // one run, 1 or less works through them one by one.
  int threads = 1;
  // Memory the whole run may use, in bytes: no more photographs are decoded
  // at once than it holds (at least one). Set by the caller for one run.
  int64_t workMemoryBudget = 268435456;
  // Photographs are turned upright by their EXIF orientation tag when read
  // (the command line's --ignore-exif clears it). Every later read of the
  // run follows the choice made here.
  bool applyExifOrientation = true;

  // "" when every field can be used by the feature stage, otherwise one
  // message naming the first field at fault and its value.
  std::string Check() const;
};

}  // namespace sw
