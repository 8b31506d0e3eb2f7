#include "matching/homography.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "numerics/double_matrix3.h"

namespace sw {

namespace {

using Mat3 = DoubleMatrix3;

double cross(ImagePoint a, ImagePoint b, ImagePoint c) {
  const double r1 = static_cast<double>(b.row) - a.row, c1 = static_cast<double>(b.col) - a.col;
  const double r2 = static_cast<double>(c.row) - a.row, c2 = static_cast<double>(c.col) - a.col;
  return r1 * c2 - c1 * r2;
}

double distance(ImagePoint a, ImagePoint b) {
  return std::hypot(static_cast<double>(a.row) - b.row, static_cast<double>(a.col) - b.col);
}

// Each triangle of the four points must be a real triangle: every point at
// least minDistance from the line through two others. The sense of each
// triangle (+1 or -1) goes into signs.
bool wellSpread(const std::array<ImagePoint, 4>& p, double minDistance, std::array<int, 4>& signs) {
  static constexpr int kTriangles[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b)
      if (!(distance(p[a], p[b]) >= minDistance)) return false;
  for (int t = 0; t < 4; ++t) {
    const ImagePoint a = p[kTriangles[t][0]], b = p[kTriangles[t][1]], c = p[kTriangles[t][2]];
    const double area2 = cross(a, b, c);
    // Twice the area over the longest side is the smallest height.
    const double longest = std::max({distance(a, b), distance(b, c), distance(a, c)});
    if (!(std::fabs(area2) >= minDistance * longest)) return false;
    signs[t] = area2 > 0 ? 1 : -1;
  }
  return true;
}

// Translation to the centroid and scaling to a mean distance of sqrt(2):
// conditions the linear system whatever the image size.
template <typename Points>
Mat3 normalisation(const Points& p) {
  double mr = 0, mc = 0;
  for (const ImagePoint& x : p) {
    mr += x.row;
    mc += x.col;
  }
  const double count = static_cast<double>(p.size());
  mr /= count;
  mc /= count;
  double spread = 0;
  for (const ImagePoint& x : p) spread += std::hypot(x.row - mr, x.col - mc);
  const double s = spread > 0 ? std::sqrt(2.0) * count / spread : 1.0;
  return {s, 0, -s * mr, 0, s, -s * mc, 0, 0, 1};
}

// The map from the solution x of the conditioned system: undoes the
// conditioning and scales so that p0 lies in front (w = 1 there).
bool finish(const double x[8], const Mat3& tp, const Mat3& tq, ImagePoint p0, Mat3& h) {
  const Mat3 normalised{x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], 1};
  const double s = tq[0];
  const Mat3 tqInverse{1 / s, 0, -tq[2] / s, 0, 1 / s, -tq[5] / s, 0, 0, 1};
  h = product(tqInverse, product(normalised, tp));
  const double w = h[6] * p0.row + h[7] * p0.col + h[8];
  if (!(std::fabs(w) > 0) || !std::isfinite(w)) return false;
  for (double& v : h) v /= w;
  return true;
}

// The two rows of correspondence (s, d), conditioned, of the linear system.
void equations(ImagePoint s, ImagePoint d, double u[8], double v[8], double& bu, double& bv) {
  for (int k = 0; k < 8; ++k) u[k] = v[k] = 0;
  u[0] = s.row, u[1] = s.col, u[2] = 1, u[6] = -s.row * d.row, u[7] = -s.col * d.row;
  v[3] = s.row, v[4] = s.col, v[5] = 1, v[6] = -s.row * d.col, v[7] = -s.col * d.col;
  bu = d.row;
  bv = d.col;
}

ImagePoint transformPoint(const Mat3& t, ImagePoint p) {
  return {static_cast<float>(t[0] * p.row + t[2]), static_cast<float>(t[4] * p.col + t[5])};
}

// Gaussian elimination with partial pivoting of the 8 x 8 system a x = b;
// false when a pivot vanishes.
bool solve8(double a[8][8], double b[8], double x[8]) {
  for (int col = 0; col < 8; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 8; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    if (!(std::fabs(a[pivot][col]) > 1e-12)) return false;
    if (pivot != col) {
      for (int k = 0; k < 8; ++k) std::swap(a[pivot][k], a[col][k]);
      std::swap(b[pivot], b[col]);
    }
    for (int r = col + 1; r < 8; ++r) {
      const double factor = a[r][col] / a[col][col];
      for (int k = col; k < 8; ++k) a[r][k] -= factor * a[col][k];
      b[r] -= factor * b[col];
    }
  }
  for (int r = 7; r >= 0; --r) {
    double sum = b[r];
    for (int k = r + 1; k < 8; ++k) sum -= a[r][k] * x[k];
    x[r] = sum / a[r][r];
  }
  return true;
}

}  // namespace

bool project(const Homography& t, ImagePoint p, ImagePoint& out) {
  const Mat3& h = t.h;
  const double r = p.row, c = p.col;
  const double w = h[6] * r + h[7] * c + h[8];
  if (!(w > 0)) return false;
  out = {static_cast<float>((h[0] * r + h[1] * c + h[2]) / w), static_cast<float>((h[3] * r + h[4] * c + h[5]) / w)};
  return true;
}

Homography inverse(const Homography& t) {
  const Mat3& m = t.h;
  Mat3 a{m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
         m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
         m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
  const double det = m[0] * a[0] + m[1] * a[3] + m[2] * a[6];
  if (!(std::fabs(det) > 0) || !std::isfinite(det)) return Homography{};
  // The adjugate is the inverse times det; dividing by det keeps w of the
  // points in front positive in both directions.
  for (double& v : a) v /= det;
  return {a};
}

bool fitHomography(const std::array<ImagePoint, 4>& p, const std::array<ImagePoint, 4>& q, float minSampleDistance,
                   Homography& out) {
  std::array<int, 4> signsP{}, signsQ{};
  if (!wellSpread(p, minSampleDistance, signsP) || !wellSpread(q, minSampleDistance, signsQ)) return false;
  if (signsP != signsQ) return false;

  const Mat3 tp = normalisation(p), tq = normalisation(q);
  double a[8][8] = {}, b[8] = {}, x[8] = {};
  for (int k = 0; k < 4; ++k)
    equations(transformPoint(tp, p[k]), transformPoint(tq, q[k]), a[2 * k], a[2 * k + 1], b[2 * k], b[2 * k + 1]);
  Mat3 h;
  if (!solve8(a, b, x) || !finish(x, tp, tq, p[0], h)) return false;
  out.h = h;
  for (int k = 1; k < 4; ++k)
    if (!(h[6] * p[k].row + h[7] * p[k].col + h[8] > 0)) return false;
  return true;
}

bool fitHomographyLeastSquares(const std::vector<ImagePoint>& p, const std::vector<ImagePoint>& q, Homography& out) {
  if (p.size() < 4 || p.size() != q.size()) return false;
  const Mat3 tp = normalisation(p), tq = normalisation(q);
  // Normal equations of the conditioned system.
  double a[8][8] = {}, b[8] = {}, x[8] = {};
  for (size_t k = 0; k < p.size(); ++k) {
    double u[8], v[8], bu, bv;
    equations(transformPoint(tp, p[k]), transformPoint(tq, q[k]), u, v, bu, bv);
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) a[r][c] += u[r] * u[c] + v[r] * v[c];
      b[r] += u[r] * bu + v[r] * bv;
    }
  }
  Mat3 h;
  if (!solve8(a, b, x) || !finish(x, tp, tq, p[0], h)) return false;
  out.h = h;
  return true;
}

Homography homographyOf(const Similarity& t) { return {{t.a, t.b, t.tx, -t.b, t.a, t.ty, 0, 0, 1}}; }

double areaScaleAt(const Homography& t, ImagePoint p) {
  const Mat3& h = t.h;
  const double r = p.row, c = p.col;
  const double w = h[6] * r + h[7] * c + h[8];
  if (!(w > 0)) return 0;
  const double u = h[0] * r + h[1] * c + h[2];
  const double v = h[3] * r + h[4] * c + h[5];
  const double j00 = h[0] * w - u * h[6], j01 = h[1] * w - u * h[7];
  const double j10 = h[3] * w - v * h[6], j11 = h[4] * w - v * h[7];
  return (j00 * j11 - j01 * j10) / (w * w * w * w);
}

}  // namespace sw
