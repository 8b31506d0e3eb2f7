#include "matching/similarity.h"

#include <cmath>
#include <utility>

namespace sw {

Matrix toMatrix(const Similarity& t) {
  return Matrix::fromRows({{t.a, t.b, t.tx}, {-t.b, t.a, t.ty}, {0.0f, 0.0f, 1.0f}});
}

Similarity similarityFromMatrix(const Matrix& m) { return {m.at(0, 0), m.at(0, 1), m.at(0, 2), m.at(1, 2)}; }

Similarity inverse(const Similarity& t) {
  const float p = t.a, q = t.b;
  const float s = p * p + q * q;
  // Row 1 of the inverse matrix is [q / s, p / s, ...]; in this record's
  // form that element is -b, and -(-q / s) == q / s exactly.
  return {p / s, -q / s, (q * t.ty - p * t.tx) / s, -(q * t.tx + p * t.ty) / s};
}

Similarity fitSimilarity(ImagePoint p1, ImagePoint q1, ImagePoint p2, ImagePoint q2, float minSampleDistance) {
  const float dr = p1.row - p2.row, dc = p1.col - p2.col;
  const float drj = q1.row - q2.row, dcj = q1.col - q2.col;
  const float d1 = std::sqrt(dr * dr + dc * dc);
  const float d2 = std::sqrt(drj * drj + dcj * dcj);
  if (d1 < minSampleDistance || d2 < minSampleDistance) return Similarity::identity();

  // [[dr, dc], [dc, -dr]] (a, b) = (dr', dc'), eliminated exactly as
  // solveLinear does for a 2 x 2 system: swap rows only when the lower pivot
  // candidate is strictly larger, then one elimination and back substitution.
  float a00 = dr, a01 = dc, a10 = dc, a11 = -dr;
  float b0 = drj, b1 = dcj;
  if (std::fabs(a10) > std::fabs(a00)) {
    std::swap(a00, a10);
    std::swap(a01, a11);
    std::swap(b0, b1);
  }
  const float factor = a10 / a00;
  a11 -= factor * a01;
  b1 -= factor * b0;
  const float b = b1 / a11;
  const float a = (b0 - a01 * b) / a00;

  const float tx = q1.row - a * p1.row - b * p1.col;
  const float ty = q1.col - a * p1.col + b * p1.row;
  return {a, b, tx, ty};
}

}  // namespace sw
