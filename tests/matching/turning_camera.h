// Correspondences of two views of one camera turning about its centre, for
// the tests of the turning-camera verification.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "features/match_table.h"
#include "image/image.h"
#include "matching/homography.h"

namespace sw::testing {

// The map K R K^-1 of a camera with focal length f (pixels) and principal
// point at the centre of a rows x cols image, turned by yaw degrees about
// the image's vertical axis, then pitch about its horizontal axis and roll
// about the viewing direction.
inline Homography turnMap(double f, int rows, int cols, double yaw, double pitch, double roll) {
  const double d = 3.14159265358979323846 / 180.0;
  const double cy = std::cos(yaw * d), sy = std::sin(yaw * d);
  const double cp = std::cos(pitch * d), sp = std::sin(pitch * d);
  const double cr = std::cos(roll * d), sr = std::sin(roll * d);
  // Axes: 0 rows (down), 1 columns (right), 2 viewing direction.
  const double ry[3][3] = {{1, 0, 0}, {0, cy, -sy}, {0, sy, cy}};
  const double rp[3][3] = {{cp, 0, sp}, {0, 1, 0}, {-sp, 0, cp}};
  const double rr[3][3] = {{cr, -sr, 0}, {sr, cr, 0}, {0, 0, 1}};
  auto mul = [](const double a[3][3], const double b[3][3], double c[3][3]) {
    for (int x = 0; x < 3; ++x)
      for (int y = 0; y < 3; ++y) {
        c[x][y] = 0;
        for (int z = 0; z < 3; ++z) c[x][y] += a[x][z] * b[z][y];
      }
  };
  double t[3][3], r[3][3];
  mul(rp, ry, t);
  mul(rr, t, r);
  const double c0 = rows / 2.0, c1 = cols / 2.0;
  const double ki[3][3] = {{1 / f, 0, -c0 / f}, {0, 1 / f, -c1 / f}, {0, 0, 1}};
  const double k[3][3] = {{f, 0, c0}, {0, f, c1}, {0, 0, 1}};
  double rk[3][3], h[3][3];
  mul(r, ki, rk);
  mul(k, rk, h);
  Homography out;
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) out.h[3 * x + y] = h[x][y];
  return out;
}

// `inliers` correspondences of points of image i that t maps inside image j
// (positions jittered by up to `noise` pixels), followed by `outliers`
// correspondences of unrelated random points of both images; 2 x m
// matrices in the order made.
inline ImageMatch turnCorrespondences(const Homography& t, const ImageSize& size, int inliers, int outliers,
                                      float noise, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> row(1.0f, size.rows - 1.0f), col(1.0f, size.cols - 1.0f),
      jitter(-noise, noise);
  std::vector<ImagePoint> p, q;
  while (static_cast<int>(p.size()) < inliers) {
    const ImagePoint a{row(rng), col(rng)};
    ImagePoint b;
    if (!project(t, a, b) || !(1 < b.row && b.row < size.rows - 1 && 1 < b.col && b.col < size.cols - 1)) continue;
    p.push_back(a);
    q.push_back({b.row + jitter(rng), b.col + jitter(rng)});
  }
  for (int k = 0; k < outliers; ++k) {
    p.push_back({row(rng), col(rng)});
    q.push_back({row(rng), col(rng)});
  }
  ImageMatch match;
  const int m = static_cast<int>(p.size());
  match.pointsI.resize(2, m);
  match.pointsJ.resize(2, m);
  for (int k = 0; k < m; ++k) {
    match.pointsI.at(0, k) = p[k].row;
    match.pointsI.at(1, k) = p[k].col;
    match.pointsJ.at(0, k) = q[k].row;
    match.pointsJ.at(1, k) = q[k].col;
  }
  return match;
}

}  // namespace sw::testing
