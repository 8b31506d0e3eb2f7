// Settings of camera registration and bundle adjustment.
#pragma once

namespace sw {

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
  // Starting focal length of the first camera, unless focalFromImageSize.
  float initialFocal = 500.0f;
  bool focalFromImageSize = true;
  // Prior standard deviations: focal length as a fraction of the mean focal
  // length, rotation in radians per axis.
  float focalSigmaFactor = 0.1f;
  float rotationSigma = 0.19634955f;  // pi / 16
  // Robust cost of the incremental and global adjustments: kind 0 plain,
  // 2 Huber, other hard cut-off; mode 1 scales the threshold by the RMS error.
  int robustKind = 0;
  float robustThreshold = 3.0f;
  int robustThresholdMode = 1;
  // Robust cost of the final adjustment.
  int finalRobustKind = 2;
  float finalRobustThreshold = 1.0f;
  int finalRobustThresholdMode = 0;
};

}  // namespace sw
