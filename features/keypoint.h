// The record of one local feature.
#pragma once

#include <cstdint>

namespace sw {

// Bytes of a feature descriptor: 3 x 3 spatial cells times 4 orientation
// bins, byte 4 * (3 * cellRow + cellCol) + bin.
constexpr int kDescriptorLength = 36;

// Keypoints live in the keypoint pool and are never freed one by one; the
// detector fills position, scale, orientation, descriptor, next and
// contrast, the k-d tree and the feature stage the rest.
struct Keypoint {
  // Position in pixels of the image given to the detector, (0, 0) at the
  // centre of the top-left pixel, rows increasing downwards.
  double row = 0;
  double col = 0;
  // Sigma of the feature in pixels of that image.
  double scale = 0;
  // Dominant gradient orientation in radians, in [-pi, pi).
  double orientation = 0;
  uint8_t* descriptor = nullptr;  // kDescriptorLength bytes
  Keypoint* next = nullptr;       // feature list
  Keypoint* buildNext = nullptr;  // working list of the k-d tree build
  // Descriptor distance to the query of the latest search whose result list
  // this feature entered.
  double distance = 0;
  int32_t imageIndex = 0;
  Keypoint** neighbours = nullptr;  // nearest features of other images
  int32_t matchCount = 0;           // leading neighbours accepted as matches
  // Interpolated difference-of-Gaussian value at the feature.
  double contrast = 0;
};

}  // namespace sw
