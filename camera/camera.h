// The camera of one photograph: all cameras of a panorama share one optical
// centre and differ by rotation and focal length.
//
// Positions are (row, column) pairs. A centred feature-image position (r, c)
// is the camera direction K^-1 (r, c, 1) with K = focalMatrix(f): the first
// camera axis runs down the rows, the second along the columns, and the
// camera looks along the third.
#pragma once

#include "numerics/double_matrix3.h"
#include "numerics/matrix.h"

namespace sw {

struct Camera {
  // World directions to camera directions (3 x 3); empty for an image
  // outside the panorama.
  Matrix R;
  // Focal length in feature-image pixels; 0 for an image outside the panorama.
  float f = 0.0f;
  // Centred feature-image coordinates (homogeneous) to full-resolution pixels.
  Matrix pixelTransform;
};

// diag(f, f, 1).
Matrix focalMatrix(float f);
// K_j R_j R_i^T K_i^-1 in double precision: where camera j sees the centred
// feature-image position of camera i (homogeneous, both row first).
DoubleMatrix3 pairHomography(const Camera& i, const Camera& j);
// Right-handed rotations about the world axes.
Matrix rotationX(float angle);
Matrix rotationY(float angle);
Matrix rotationZ(float angle);
// Pixels of an image halved k times (k < 0: doubled) to full-resolution
// pixels: [[s, 0, (s-1)/2], [0, s, (s-1)/2], [0, 0, 1]] with s = 2^k.
Matrix levelTransform(int k);
// The unit vector v among three constrained least-squares candidates for
// which |A v| is smallest (ties keep the earlier candidate).
Matrix leastResidualDirection(const Matrix& a);

}  // namespace sw
