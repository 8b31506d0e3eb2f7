// Exact correspondences between views of known cameras, for tests and
// benchmarks of bundle adjustment and registration that need no images.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "camera/camera.h"
#include "features/match_table.h"
#include "numerics/matrix.h"

namespace sw::testing {

struct SyntheticView {
  Matrix R;  // world to camera
  float f = 0.0f;
  int rows = 0;
  int cols = 0;
};

// A world direction seen at the centred position (r, c) of the view.
inline Matrix directionOf(const SyntheticView& view, double r, double c) {
  const double x = r / view.f, y = c / view.f, z = 1.0;
  Matrix d(3, 1);
  for (int k = 0; k < 3; ++k)
    d.at(k) = static_cast<float>(view.R.at(0, k) * x + view.R.at(1, k) * y + view.R.at(2, k) * z);
  return d;
}

// The centred position of a world direction in the view; false when it is
// behind the camera or outside the picture.
inline bool project(const SyntheticView& view, const Matrix& d, double& r, double& c) {
  double u[3];
  for (int i = 0; i < 3; ++i)
    u[i] = static_cast<double>(view.R.at(i, 0)) * d.at(0) + static_cast<double>(view.R.at(i, 1)) * d.at(1) +
           static_cast<double>(view.R.at(i, 2)) * d.at(2);
  if (u[2] <= 0.0) return false;
  r = view.f * u[0] / u[2];
  c = view.f * u[1] / u[2];
  return std::fabs(r) < 0.5 * (view.rows - 1) && std::fabs(c) < 0.5 * (view.cols - 1);
}

// For every ordered pair of views that overlap, up to maxPerPair
// correspondences from samplesPerView random positions of each view. Both
// directions of a pair hold the same points (swapped). Positions are
// centred unless pixelCoordinates, in which case they are feature-image
// pixels ((rows - 1) / 2, (cols - 1) / 2 added). noise is the standard
// deviation of Gaussian noise added to the second point, in pixels.
inline MatchTable syntheticMatches(const std::vector<SyntheticView>& views, int samplesPerView, int maxPerPair,
                                   unsigned seed, bool pixelCoordinates = false, double noise = 0.0) {
  const int n = static_cast<int>(views.size());
  std::mt19937 random(seed);
  std::vector<std::vector<Matrix>> samples(n);
  for (int i = 0; i < n; ++i) {
    std::uniform_real_distribution<double> row(-0.5 * (views[i].rows - 1), 0.5 * (views[i].rows - 1));
    std::uniform_real_distribution<double> col(-0.5 * (views[i].cols - 1), 0.5 * (views[i].cols - 1));
    for (int k = 0; k < samplesPerView; ++k) {
      const double r = row(random), c = col(random);
      samples[i].push_back(directionOf(views[i], r, c));
    }
  }
  std::normal_distribution<double> jitter(0.0, noise > 0.0 ? noise : 1.0);
  MatchTable table(n);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      std::vector<double> pts;  // ri, ci, rj, cj
      for (int s : {i, j})
        for (const Matrix& d : samples[s]) {
          double ri, ci, rj, cj;
          if (!project(views[i], d, ri, ci) || !project(views[j], d, rj, cj)) continue;
          if (static_cast<int>(pts.size()) / 4 >= maxPerPair) break;
          if (noise > 0.0) {
            rj += jitter(random);
            cj += jitter(random);
          }
          pts.insert(pts.end(), {ri, ci, rj, cj});
        }
      const int m = static_cast<int>(pts.size()) / 4;
      if (m < 6) continue;
      const double oi0 = pixelCoordinates ? 0.5 * (views[i].rows - 1) : 0.0;
      const double oi1 = pixelCoordinates ? 0.5 * (views[i].cols - 1) : 0.0;
      const double oj0 = pixelCoordinates ? 0.5 * (views[j].rows - 1) : 0.0;
      const double oj1 = pixelCoordinates ? 0.5 * (views[j].cols - 1) : 0.0;
      Matrix a(2, m), b(2, m);
      for (int k = 0; k < m; ++k) {
        a.at(0, k) = static_cast<float>(pts[4 * k] + oi0);
        a.at(1, k) = static_cast<float>(pts[4 * k + 1] + oi1);
        b.at(0, k) = static_cast<float>(pts[4 * k + 2] + oj0);
        b.at(1, k) = static_cast<float>(pts[4 * k + 3] + oj1);
      }
      table.matches[i][j] = {a, b};
      table.matches[j][i] = {b, a};
      table.counts[i][j] = m;
      table.counts[j][i] = m;
    }
  table.frame = pixelCoordinates ? MatchFrame::FeaturePixels : MatchFrame::Centred;
  return table;
}

// Angle in radians of the rotation that takes a to b (both 3 x 3), from
// both the symmetric and the skew part of a^T b so that small angles keep
// their precision.
inline double rotationAngleBetween(const Matrix& a, const Matrix& b) {
  double m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += static_cast<double>(a.at(k, i)) * b.at(k, j);
      m[i][j] = s;
    }
  const double c = (m[0][0] + m[1][1] + m[2][2] - 1.0) / 2.0;
  const double x = m[2][1] - m[1][2], y = m[0][2] - m[2][0], z = m[1][0] - m[0][1];
  return std::atan2(std::sqrt(x * x + y * y + z * z) / 2.0, c);
}

// Relative rotation R_j R_i^T in double precision, rounded to float.
inline Matrix relativeRotation(const Matrix& ri, const Matrix& rj) {
  Matrix r(3, 3);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += static_cast<double>(rj.at(a, k)) * ri.at(b, k);
      r.at(a, b) = static_cast<float>(s);
    }
  return r;
}

}  // namespace sw::testing
