// Settings of camera registration and bundle adjustment.
#pragma once

#include <string>

namespace sw {

// Robust cost of an adjustment.
enum class RobustKind : int {
  Plain = 0,   // squared error
  CutOff = 1,  // correspondences at or beyond the threshold removed
  Huber = 2,
};

// What the robust threshold is measured in.
enum class ThresholdMode : int {
  Absolute = 0,  // pixels
  Relative = 1,  // multiples of the current RMS error
};

struct BundleOptions {
  int maxIterations = 20;
  // A call stops when one outer iteration makes more than this many tries.
  int maxLmTries = 20;
  float initialLambda = 1.0f;
  float lambdaFactor = 5.0f;
  // Error (pixels) below which an improvement smaller than minErrorDecrease
  // ends the call.
  float convergenceError = 6.0f;
  float minErrorDecrease = 0.1f;
  // An improvement smaller than this fraction of the error also ends the
  // call, below convergenceError; 0 leaves minErrorDecrease alone.
  float relativeErrorDecrease = 0.0f;
  // Starting focal length of the first camera, unless focalFromImageSize.
  float initialFocal = 500.0f;
  bool focalFromImageSize = true;
  // Prior standard deviations: focal length as a fraction of the mean focal
  // length, rotation in radians per axis.
  float focalSigmaFactor = 0.1f;
  float rotationSigma = 0.19634955f;  // pi / 16
  // Robust cost of the incremental and global adjustments.
  RobustKind robustKind = RobustKind::Plain;
  float robustThreshold = 3.0f;
  ThresholdMode robustThresholdMode = ThresholdMode::Relative;
  // Robust cost of the final adjustment.
  RobustKind finalRobustKind = RobustKind::Huber;
  float finalRobustThreshold = 1.0f;
  ThresholdMode finalRobustThresholdMode = ThresholdMode::Absolute;

  // Registration that converges on every shooting pattern: the first focal
  // length from the geometry of the best pair, each new camera's rotation
  // from its correspondences with its partner, and every adjustment of the
  // registration run until its error improves by less than
  // convergedErrorDecrease of itself (at most convergedIterations
  // linearisations). Off, registration starts from the image size and the
  // partner's rotation and stops by maxIterations and minErrorDecrease.
  bool converge = true;
  float convergedErrorDecrease = 1e-4f;
  int convergedIterations = 100;
  // With converge: before the global and the final adjustment, matches
  // farther from the cameras' prediction than outlierFactor times the
  // residuals' spread per axis (at least outlierFloor pixels) are dropped.
  float outlierFactor = 3.5f;
  float outlierFloor = 1.0f;

  // After the final adjustment, every correspondence re-measured on the
  // photographs refineFinerLevels halvings finer than the feature images
  // (full resolution at most), then one more adjustment: cameras to about
  // a hundredth of a degree. Keeps at most refineMemory bytes of reduced
  // photographs at a time.
  bool refine = false;
  int refineFinerLevels = 2;
  // The Huber threshold of that adjustment, in multiples of its current RMS
  // error. Re-measured points scatter with long tails (median 0.075, 99th
  // percentile 0.47 full-resolution pixels on a soft picture): a threshold
  // in pixels sits far out in that tail and leaves the adjustment a plain
  // least-squares fit, which the tail pulls off.
  float refinedRobustThreshold = 1.0f;
  unsigned int refineMemory = 128u << 20;

  // One focal length for all cameras of an adjustment, in full-resolution
  // pixels (Camera::pixelTransform), each adjustment starting from the mean
  // of theirs: photographs of one camera at one zoom. Every overlap then
  // pins the one focal length, where each camera's own is pinned only by
  // its neighbours, and along an open arc a focal length off by a fraction
  // turns every step by that fraction.
  bool sharedFocal = false;

  // Points re-measured side by side; set by the caller for one run, 1 or
  // less measures them one by one. Each point is measured alone, so the
  // cameras are the same on any number of threads.
  int threads = 1;

  // "" when every field can be used by registration and adjustment,
  // otherwise one message naming the first field at fault and its value.
  std::string Check() const;
};

}  // namespace sw
