// 2-D similarity transforms between the feature images of two photographs.
//
// RANSAC evaluates hundreds of hypotheses per image pair, each against every
// correspondence, so the hypotheses live in a plain four-float record instead
// of a 3 x 3 Matrix. Every operation here reproduces, bit for bit, the
// rounding of the equivalent Matrix computation (solveLinear,
// invertSimilarity, multiply with a homogenised point), so the fast path and
// the matrix form always agree on which points are inliers.
#pragma once

#include "numerics/matrix.h"

namespace sw {

// A position in a feature image: row (down) first, then column.
struct ImagePoint {
  float row = 0.0f;
  float col = 0.0f;
  friend bool operator==(const ImagePoint&, const ImagePoint&) = default;
};

// The similarity [[a, b, tx], [-b, a, ty], [0, 0, 1]], mapping (r, c) to
// (a r + b c + tx, -b r + a c + ty). Value-initialised it is all zero, the
// "no hypothesis yet" transform that maps every point onto (0, 0).
struct Similarity {
  float a = 0.0f;
  float b = 0.0f;
  float tx = 0.0f;
  float ty = 0.0f;
  friend bool operator==(const Similarity&, const Similarity&) = default;

  static Similarity identity() { return {1.0f, 0.0f, 0.0f, 0.0f}; }
};

// The 3 x 3 matrix form.
Matrix toMatrix(const Similarity& t);
// Reads (0,0), (0,1), (0,2) and (1,2) of a 3 x 3 similarity matrix.
Similarity similarityFromMatrix(const Matrix& m);

// Maps p by t, rounded as multiply(toMatrix(t), homogenised p).
inline ImagePoint apply(const Similarity& t, ImagePoint p) {
  return {t.a * p.row + t.b * p.col + t.tx, -t.b * p.row + t.a * p.col + t.ty};
}

// Determinant of the upper-left 2 x 2 block, a^2 + b^2: the square of the
// scale factor.
inline float determinant(const Similarity& t) { return t.a * t.a - t.b * -t.b; }

// The inverse, rounded as invertSimilarity. The all-zero transform has no
// inverse: its result is not finite.
Similarity inverse(const Similarity& t);

// The similarity mapping p1 onto q1 and p2 onto q2 (up to rounding), solved
// from the two difference vectors by Gaussian elimination with partial
// pivoting. When the two sample points lie closer than minSampleDistance in
// either image, the sample is degenerate and the identity is returned.
Similarity fitSimilarity(ImagePoint p1, ImagePoint q1, ImagePoint p2, ImagePoint q2, float minSampleDistance);

}  // namespace sw
