/*
 * Estimates, from the centred correspondences of one image pair, the rotation between its two
 * cameras and a focal length for both. A rotation is fitted by summing outer products of viewing
 * directions and taking the rotation nearest to that sum. The focal search repeats this fit for
 * every trial focal length and compares the resulting pixel errors. A failed fit shows up as the
 * identity or as an infinite error.
 */
#include "camera/initial_estimates.h"

#include <array>
#include <cmath>
#include <limits>

namespace sw {

namespace {

using M3 = std::array<std::array<double, 3>, 3>;

double determinant(const M3& a) {
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// (a^-1)^T through the cofactors; false for a singular a.
bool inverseTransposed(const M3& a, M3& out) {
  const double det = determinant(a);
  if (!(std::abs(det) > 1e-300) || !std::isfinite(det)) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Cyclic indices build the cofactor's sign in: for i = 0, j = 1 the next line gives a12 a20
      // - a10 a22, which is already negated.
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      out[i][j] = (a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]) / det;
    }
  return true;
}

// The rotation nearest to a (its orthogonal polar factor) by Newton's
// iteration X <- (X + X^-T) / 2, which converges quadratically for any
// non-singular a. A reflection (negative determinant) is no rotation:
// false then.
bool nearestRotation(const M3& a, M3& r) {
  if (!(determinant(a) > 0.0)) return false;
  // Brings the Frobenius norm to sqrt(3), that of a rotation, however many correspondences were
  // summed. A positive factor leaves the nearest rotation unchanged.
  double scale = 0;
  for (const auto& row : a)
    for (double v : row) scale += v * v;
  scale = std::sqrt(scale / 3.0);
  M3 x = a;
  for (auto& row : x)
    for (double& v : row) v /= scale;
  for (int iteration = 0; iteration < 100; ++iteration) {
    M3 inv;
    if (!inverseTransposed(x, inv)) return false;
    double change = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const double next = 0.5 * (x[i][j] + inv[i][j]);
        change += (next - x[i][j]) * (next - x[i][j]);
        x[i][j] = next;
      }
    // change is a sum of squares, so the loop ends at steps of about 1e-14.
    if (change < 1e-28) break;
  }
  r = x;
  return true;
}

void direction(double row, double col, double f, double out[3]) {
  const double x = row / f, y = col / f;
  const double length = std::sqrt(x * x + y * y + 1.0);
  out[0] = x / length;
  out[1] = y / length;
  out[2] = 1.0 / length;
}

// The rotation of rotationFromCorrespondences in double precision.
bool bestRotation(const ImageMatch& match, int m, double fi, double fj, M3& q) {
  // Minimising the squared distances between dj and Q di means maximising the sum of dj . Q di;
  // for a positive determinant the maximiser is the rotation nearest to this sum of dj di^T. One
  // or two correspondences give rank 2 at most, hence a determinant of zero up to rounding.
  M3 a{};
  for (int k = 0; k < m; ++k) {
    double di[3], dj[3];
    direction(match.pointsI.at(0, k), match.pointsI.at(1, k), fi, di);
    direction(match.pointsJ.at(0, k), match.pointsJ.at(1, k), fj, dj);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) a[r][c] += dj[r] * di[c];
  }
  return m > 0 && nearestRotation(a, q);
}

}  // namespace

Matrix rotationFromCorrespondences(const ImageMatch& match, int m, float fi, float fj) {
  M3 q;
  Matrix out = Matrix::identity(3);
  if (!bestRotation(match, m, fi, fj, q)) return out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.at(r, c) = static_cast<float>(q[r][c]);
  return out;
}

double sharedFocalError(const ImageMatch& match, int m, double f) {
  M3 q;
  if (!bestRotation(match, m, f, f, q)) return std::numeric_limits<double>::infinity();
  double sum = 0;
  for (int k = 0; k < m; ++k) {
    const double p[3] = {match.pointsI.at(0, k) / f, match.pointsI.at(1, k) / f, 1.0};
    double u[3];
    for (int r = 0; r < 3; ++r) u[r] = q[r][0] * p[0] + q[r][1] * p[1] + q[r][2] * p[2];
    // A point carried behind the second camera cannot be seen by it.
    if (!(u[2] > 0)) return std::numeric_limits<double>::infinity();
    const double d = match.pointsJ.at(0, k) - f * u[0] / u[2];
    const double e = match.pointsJ.at(1, k) - f * u[1] / u[2];
    sum += d * d + e * e;
  }
  return std::sqrt(sum / m);
}

float focalFromCorrespondences(const ImageMatch& match, int m, float start) {
  if (m <= 0 || !(start > 0)) return start;
  const double base = std::log(static_cast<double>(start));
  const double span = std::log(4.0);
  constexpr int kSteps = 48;
  // Step 0 is start / 4, step 24 is start and step 48 is start x 4, with neighbours about 6%
  // apart; for start 500 the grid runs from 125 to 2000.
  auto logFocal = [&](int s) { return base - span + 2.0 * span * s / kSteps; };
  int best = -1;
  double bestError = std::numeric_limits<double>::infinity();
  for (int s = 0; s <= kSteps; ++s) {
    const double error = sharedFocalError(match, m, std::exp(logFocal(s)));
    if (error < bestError) {
      bestError = error;
      best = s;
    }
  }
  if (best < 0) return start;
  // Golden section between the grid neighbours of the best grid point.
  double lo = logFocal(best > 0 ? best - 1 : 0), hi = logFocal(best < kSteps ? best + 1 : kSteps);
  // With this ratio (about 0.618) the inner point that survives lies where the shrunken bracket
  // needs one, so each round costs a single new fit.
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
  double e1 = sharedFocalError(match, m, std::exp(x1)), e2 = sharedFocalError(match, m, std::exp(x2));
  for (int iteration = 0; iteration < 40; ++iteration) {
    if (e1 < e2) {
      hi = x2;
      x2 = x1;
      e2 = e1;
      x1 = hi - g * (hi - lo);
      e1 = sharedFocalError(match, m, std::exp(x1));
    } else {
      lo = x1;
      x1 = x2;
      e1 = e2;
      x2 = lo + g * (hi - lo);
      e2 = sharedFocalError(match, m, std::exp(x2));
    }
  }
  const double refined = e1 < e2 ? x1 : x2;
  const double refinedError = e1 < e2 ? e1 : e2;
  const double startError = sharedFocalError(match, m, start);
  // start is given up only for a clear gain: from 2 pixels the error must fall below 1.9. An
  // infinite error at start yields to any finite one.
  if (!std::isfinite(refinedError) || !(refinedError < 0.95 * startError || !std::isfinite(startError)))
    return start;
  return static_cast<float>(std::exp(refined));
}

}  // namespace sw
