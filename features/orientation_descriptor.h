// Dominant orientations and 36-byte descriptors of localised points, both
// computed from the gradient images of the point's pyramid level, which are
// defined at odd rows and odd columns only.
#pragma once

#include <cstdint>

#include "features/feature_pool.h"
#include "features/keypoint.h"
#include "features/level_image.h"

namespace sw {

constexpr int kOrientationBins = 36;

// Where a point sits in its pyramid level and how it maps back to the
// detector's input image.
struct LevelPoint {
  float row = 0;          // level position
  float col = 0;
  float sigma = 0;        // level sigma
  float levelFactor = 1;  // input pixels per level pixel
  float contrast = 0;     // interpolated difference value
};

// Smooths a circular 36-bin histogram in place with [1, 2, 1] / 4, each pass
// reading the values from before it.
void smoothOrientationHistogram(float* histogram, int passes);

// Angles (radians) of the peaks of a smoothed histogram, in ascending bin
// order: bins strictly above their left neighbour, not below their right
// one, and at least 0.8 of the largest bin, refined by a parabola through
// the three bins and wrapped into [-pi, pi). Returns the number written.
int orientationPeaks(const float* histogram, float* angles);

// Builds the gradient orientation histogram around the point (odd samples
// within radius 5 sigma, weighted by a Gaussian of sigma 2 sigma) and
// writes the angles of its peaks (at most kOrientationBins) as
// orientationPeaks does. Returns their number.
int pointOrientations(const LevelImage& magnitude, const LevelImage& angle, const LevelPoint& point,
                      float* angles);

// A keypoint of the point at this orientation, in the pool's keypoint slot
// with room for its descriptor (not yet written), prepended to head.
Keypoint* prependKeypoint(FeaturePool& pool, const LevelPoint& point, float orientation, Keypoint* head);

// pointOrientations, then one described keypoint per peak prepended to
// head. Returns the new head.
Keypoint* assignOrientations(FeaturePool& pool, const LevelImage& magnitude, const LevelImage& angle,
                             const LevelPoint& point, Keypoint* head);

// Accumulates the 3 x 3 x 4 descriptor of the point at orientation theta and
// quantises it into out (kDescriptorLength bytes).
// Samples are taken four at a time where the processor allows, each
// through the operations it would go through alone.
void describePoint(const LevelImage& magnitude, const LevelImage& angle, const LevelPoint& point, float theta,
                   uint8_t* out);

// The kDescriptorLength values describePoint accumulates before
// quantising them, four samples at a time as describePoint takes them or
// one at a time: the two must give the same bits.
void accumulateDescriptor(const LevelImage& magnitude, const LevelImage& angle, const LevelPoint& point,
                          float theta, bool fourAtATime, float* values);

// Normalises the 36 accumulated values to unit length, clamps them at 0.2,
// normalises again and stores trunc(512 value) capped at 255. An all-zero
// accumulator gives zero bytes.
void quantiseDescriptor(float* values, uint8_t* out);

}  // namespace sw
