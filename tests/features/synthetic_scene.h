// Small synthetic grey scenes for detector tests: elongated Gaussian spots
// on a mid-grey background, evaluated at pixel centres so that a scene can
// be drawn at any zoom or rotation without resampling.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "features/feature_pool.h"
#include "features/level_image.h"

namespace sw::test {

struct Spot {
  double row, col;       // centre, in pixels of the zoom-1 drawing
  double sigmaAlong;     // spread along the axis
  double sigmaAcross;    // spread across it
  double axis;           // radians
  double amplitude;      // grey levels, signed
};

// Random spots well inside a rows x cols frame.
inline std::vector<Spot> randomSpots(int count, int rows, int cols, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Spot> spots;
  for (int k = 0; k < count; ++k) {
    Spot s;
    s.row = 20 + unit(rng) * (rows - 40);
    s.col = 20 + unit(rng) * (cols - 40);
    s.sigmaAlong = 2.0 + unit(rng) * 4.0;
    s.sigmaAcross = s.sigmaAlong * (0.4 + 0.6 * unit(rng));
    s.axis = unit(rng) * 3.14159265;
    s.amplitude = (unit(rng) < 0.5 ? -1 : 1) * (40 + 60 * unit(rng));
    spots.push_back(s);
  }
  return spots;
}

// Grey value of the scene at (row, col) of the zoom-1 frame.
inline float sceneValue(const std::vector<Spot>& spots, double row, double col) {
  double v = 128.0;
  for (const Spot& s : spots) {
    const double dr = row - s.row;
    const double dc = col - s.col;
    const double along = dr * std::cos(s.axis) + dc * std::sin(s.axis);
    const double across = -dr * std::sin(s.axis) + dc * std::cos(s.axis);
    v += s.amplitude * std::exp(-0.5 * (along * along / (s.sigmaAlong * s.sigmaAlong) +
                                        across * across / (s.sigmaAcross * s.sigmaAcross)));
  }
  return static_cast<float>(v);
}

// rows x cols image whose pixel (r, c) shows scene point f(r, c).
template <typename Map>
LevelImage* drawScene(FeaturePool& pool, int rows, int cols, const std::vector<Spot>& spots, Map map) {
  LevelImage* image = allocateLevelImage(pool, rows, cols, kKeypointPool);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      double sr, sc;
      map(r, c, sr, sc);
      image->at(r, c) = sceneValue(spots, sr, sc);
    }
  return image;
}

// An image filled from a function of (r, c).
template <typename F>
LevelImage* makeImage(FeaturePool& pool, int rows, int cols, F value) {
  LevelImage* image = allocateLevelImage(pool, rows, cols, kKeypointPool);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) image->at(r, c) = static_cast<float>(value(r, c));
  return image;
}

}  // namespace sw::test
