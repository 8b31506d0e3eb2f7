// Plane-to-plane projective maps between the feature images of two
// photographs taken by a camera turning about its centre.
//
// Such a map is K_j R K_i^-1: a homography. Only near the centre of a narrow
// lens does it look like a 2-D similarity; with a wide lens and a large turn
// the perspective part dominates the outer parts of the overlap. The map is
// fitted from four correspondences, so it is solved in double precision:
// the 8 x 8 system of four pixel positions loses too much in single
// precision for the distant corners of a wide view.
#pragma once

#include <array>
#include <vector>

#include "matching/similarity.h"

namespace sw {

// [[h0, h1, h2], [h3, h4, h5], [h6, h7, h8]] maps (r, c) to
// ((h0 r + h1 c + h2) / w, (h3 r + h4 c + h5) / w) with
// w = h6 r + h7 c + h8. All zero is the "no hypothesis yet" map, under
// which no point has a position.
struct Homography {
  std::array<double, 9> h{};
  friend bool operator==(const Homography&, const Homography&) = default;

  static Homography identity() { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }
};

// The image of p under t, or false when p is mapped onto or behind the
// line at infinity (w <= 0): such a point is not seen by the other camera.
bool project(const Homography& t, ImagePoint p, ImagePoint& out);

// The inverse map (the adjugate scaled so that its last element is positive
// when it is not zero); all zero when t is singular.
Homography inverse(const Homography& t);

// The map taking p[k] onto q[k] for k = 0..3, or false when the four points
// of either image do not determine one: two closer than minSampleDistance,
// three on a line, or a map that folds the sample (a turning camera keeps the
// sense of every triangle of the points it sees).
bool fitHomography(const std::array<ImagePoint, 4>& p, const std::array<ImagePoint, 4>& q, float minSampleDistance,
                   Homography& out);

// The least-squares map (algebraic error, h8 = 1, conditioned as above)
// taking p[k] onto q[k] over all given points, at least four; false when
// the points do not determine one or the first point ends up behind.
bool fitHomographyLeastSquares(const std::vector<ImagePoint>& p, const std::vector<ImagePoint>& q, Homography& out);

// The similarity as a map of this kind.
Homography homographyOf(const Similarity& t);

// Local area scale of t at p (the Jacobian determinant of the map there);
// 0 for a point without an image.
double areaScaleAt(const Homography& t, ImagePoint p);

}  // namespace sw
