// Settings of orientation and rendering. The renderer reports the extent
// and the output size it used in a RenderSummary; the Stitcher shows them
// by writing them back into its copy of this record.
#pragma once

#include <cstdint>

namespace sw {

struct RenderOptions {
  // Orientation and rendering are skipped while this is 0.
  int renderEnabled = 1;
  // Manual crop (used when autoCrop is off), radians.
  float thetaMin = -3.1415927f;
  float thetaMax = 3.1415927f;
  float phiMin = -1.5707964f;
  float phiMax = 1.5707964f;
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
  // The Stitcher renders with maxMemory - siftImageMemory here, on a copy
  // made for each render.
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
