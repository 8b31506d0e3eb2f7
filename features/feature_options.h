// Settings of feature extraction and candidate matching.
#pragma once

namespace sw {

struct FeatureOptions {
  // Most neighbours of one feature that can be accepted as matches; each run
  // reduces it to at most (number of images - 1).
  int matchesPerFeature = 5;
  // Neighbours searched per feature: k = max(this, matchesPerFeature + 1).
  int nearestNeighbours = 9;
  // A neighbour is accepted while its distance is below matchRatio times the
  // distance of the k-th neighbour.
  float matchRatio = 0.8f;
  // 0: halve while both sides are at least 2 x siftMinDim; otherwise reduce
  // by the fraction siftScale.
  int siftSizeMode = 0;
  int siftMinDim = 400;
  // The gain image is halved while both sides are at least 2 x this.
  int smallImageMinDim = 50;
  float siftScale = 0.25f;
  // Detection starts from a doubled image below this smaller side.
  int upsampleBelowDim = 300;
  int detectorStartMode = 2;
  // Byte budget deciding which feature images stay in memory; each run sets
  // it from the memory options.
  int siftMemoryBudget = 268435456;
  // Photographs are turned upright by their EXIF orientation tag when read
  // (the command line's --ignore-exif clears it). Every later read of the
  // run follows the choice made here.
  bool applyExifOrientation = true;
};

}  // namespace sw
