// Settings of orientation and rendering. The renderer writes the extent and
// the output size it used back into this record.
#pragma once

#include <cstdint>

#include "numerics/constants.h"

namespace sw {

struct RenderOptions {
  // Orientation and rendering are skipped while this is 0.
  int renderEnabled = 1;
  // Manual crop (used when autoCrop is off), radians.
  float thetaMin = -kPi;
  float thetaMax = kPi;
  float phiMin = -kHalfPi;
  float phiMax = kHalfPi;
  // 0: outputWidth given, 1: outputHeight given, 2: outputScale given.
  int outputSizeMode = 0;
  int outputWidth = 1400;
  int outputHeight = 1400;
  float outputScale = 0.1f;
  float resampleBlurFactor = 0.375f;
  int blendBands = 2;
  float blendSigma = 5.0f;
  // 0 none, 1 clockwise, 2 anticlockwise, 3 upside down.
  int imageRotation = 0;
  // 0 none, 1 linear, 2 multi-band.
  int blendMode = 2;
  bool autoStraighten = true;
  bool autoCrop = true;
  int maxBlockSize = 8192;
  int minBlockSize = 512;
  // Set to maxMemory - siftImageMemory before every orientation and render.
  uint32_t renderMemoryBudget = 805306368;
  bool writePreviews = false;
  bool maskedBandBlur = true;
  int jpegQuality = 75;
  int blockOverlap = 1;
  // Manual orientation angles, radians, applied as turns of the world.
  float theta = 0.0f;
  float phi = 0.0f;
  float psi = 0.0f;
  bool gainCompensation = false;
  float gainSigma = 0.1f;
  float gainMean = 1.0f;
  int gainImageMinSize = 50;
};

}  // namespace sw
