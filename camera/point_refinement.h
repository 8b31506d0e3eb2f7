// Point refinement: re-measures a correspondence between two photographs at
// a resolution finer than the feature images. The estimated cameras predict
// where a point of image a lies in image b (a homography, which for cameras
// sharing one centre is exact); a template around the point in a, warped by
// that homography, is then matched in b to a fraction of a pixel.
//
// Positions are (row, column) pairs in the pixels of the images passed in;
// the centre of pixel (r, c) is at (r, c). Samples are on the 0..255 scale.
//
// Smooth both images first (gaussianBlur, sigma about 1 pixel). Detail near
// the pixel size is aliased differently in two photographs whose pixels
// fall at different sub-pixel positions on the scene, and no interpolation
// reproduces it: on three of the shared photographs, halved at two phases
// half a pixel apart, the RMS error of kept points was 0.19 to 0.30 pixel
// without smoothing and 0.03 to 0.06 pixel with sigma 1.
#pragma once

#include <array>
#include <vector>

#include "image/image.h"

namespace sw {

struct PointRefinementOptions {
  // The template is (2 patchRadius + 1)^2 samples around the point in a.
  int patchRadius = 7;
  // Integer translations up to this many pixels (per axis) around the
  // predicted position in b are tried before the sub-pixel step; the
  // sub-pixel result must stay within half a pixel of that window.
  int searchRadius = 4;
  // Normalised cross-correlation below this at the final position: dropped.
  float minCorrelation = 0.8f;
  // Root-mean-square template gradient (grey levels per pixel) along its
  // weakest direction below this: a flat patch or a straight edge, which
  // cannot be localised in every direction; dropped.
  float minGradient = 2.0f;
  // Mean squared gradient along the weakest direction below this fraction
  // of the strongest: an edge or a grain (wood, water ripples, blinds),
  // which slides along itself however bright it is; dropped. Unlike
  // minGradient it does not depend on the photograph's contrast.
  float minIsotropy = 0.0f;
  // Gauss-Newton iterations of the sub-pixel step; a point whose step has
  // not shrunk below a thousandth of a pixel by then is dropped.
  int maxIterations = 10;
  // Points measured side by side; each is measured alone, so the results
  // are the same on any number of threads.
  int threads = 1;
};

// One refined point: its position in b, and whether it can be used.
// Position and correlation are also filled in for a point dropped only for
// its low correlation; otherwise a dropped point leaves them 0.
struct RefinedPoint {
  double row = 0;
  double col = 0;
  // Normalised cross-correlation of the template and b at (row, col).
  float correlation = 0;
  // How sharply the samples pin the position down, direction by
  // direction: the Gauss-Newton matrix of (row, col) at the final position
  // with the gain and bias taken out, in squared grey levels per squared
  // pixel of b (rows: row-row, row-column, column-column). Under noise of
  // one variance on every sample it is the inverse covariance of the
  // position up to that variance. Filled in with the position.
  std::array<double, 3> information{};
  bool kept = false;
};

// For each point p of a, samples a template around p in a, maps every
// template sample position through `homography` (3 x 3 row-major, mapping
// homogeneous (row, col, 1) of a to b, so that the template follows the
// local perspective of the two views) and finds the translation t of those
// mapped positions in b whose samples best match the template up to a gain
// and a bias: integer-step normalised cross-correlation within the search
// window, then Gauss-Newton on (t, gain, bias). Returns H(p) + t per point,
// in b's pixels. The homography's scale must make its third coordinate
// positive in front of b's camera (as K_b R K_a^-1 does): samples mapped
// with a third coordinate <= 0 count as outside b.
//
// A point is not kept when the template leaves a, a mapped sample leaves b
// (samples are cubic-interpolated, so "inside" means at least one pixel
// from the edge), the template has too little texture, the correlation is
// too low, or the iterations do not converge or leave the search window.
//
// Both images must have one channel (see toGrey), and the options need
// patchRadius >= 1, searchRadius >= 0 and maxIterations >= 1; throws
// std::invalid_argument otherwise. Calls share no state.
std::vector<RefinedPoint> refinePoints(const Image& a, const Image& b,
                                       const std::vector<std::array<double, 2>>& pointsA,
                                       const std::array<double, 9>& homography,
                                       const PointRefinementOptions& options);

// One channel: the mean of the input's channels.
Image toGrey(const Image& in);

}  // namespace sw
