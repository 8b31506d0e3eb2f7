#include "render/gain_compensation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "camera/camera.h"
#include "render/gain_statistics.h"

namespace sw {
namespace {

// Squared intensity noise (8.5 grey levels on the 0..255 scale): how much two
// photographs may disagree over an overlap before it costs as much as a gain
// that strays gainSigma from 1.
constexpr float kIntensityNoise = 72.25f;

// Pixel transform of image k re-based to its gain image.
Matrix gainPixelTransform(const ImageSet& images, int k) {
  return multiply(levelTransform(-images.gainLevels[k]), images.cameras[k].pixelTransform);
}

// Inverse of a pixel transform with zero skew.
Matrix inversePixelTransform(const Matrix& t) {
  Matrix inv(3, 3);
  inv.at(0, 0) = 1.0f / t.at(0, 0);
  inv.at(0, 2) = -t.at(0, 2) / t.at(0, 0);
  inv.at(1, 1) = 1.0f / t.at(1, 1);
  inv.at(1, 2) = -t.at(1, 2) / t.at(1, 1);
  inv.at(2, 2) = 1.0f;
  return inv;
}

// Converts an already floored or ceiled coordinate to an index in [0, last];
// clamping first keeps huge or infinite values from overflowing the int.
int clampToIndex(float value, int last) {
  if (!(value > 0.0f)) return 0;
  if (value >= static_cast<float>(last)) return last;
  return static_cast<int>(value);
}

}  // namespace

void ensureGainImage(ImageSet& images, int k, const RenderOptions& options) {
  if (static_cast<int>(images.gainImages.size()) <= k) images.gainImages.resize(k + 1);
  if (static_cast<int>(images.gainLevels.size()) <= k) images.gainLevels.resize(k + 1, 0);
  Image& gain = images.gainImages[k];
  if (gain.rows >= 1) return;
  int& level = images.gainLevels[k];
  const int minSize = 2 * options.gainImageMinSize;
  Image unpacked;
  if (const Image* kept = images.keptFeatureFloats(k, unpacked)) {
    gain = kept == &unpacked ? std::move(unpacked) : *kept;
    level = k < static_cast<int>(images.featureLevels.size()) ? images.featureLevels[k] : 0;
  } else {
    // Halved while decoding, as often as the loop below would: the whole
    // photograph is never held as floats.
    gain.loadJpegHalved(images.imagePath(k), images.exifOrientation, [minSize, &level](const ImageSize& upright) {
      level = 0;
      for (ImageSize s = upright; minSize > 0 && s.rows >= minSize && s.cols >= minSize; ++level) {
        s.rows /= 2;
        s.cols /= 2;
      }
      return level;
    });
  }
  // A non-positive minimum size would never stop halving.
  while (minSize > 0 && gain.rows >= minSize && gain.cols >= minSize) {
    gain = halveImage(gain);
    ++level;
  }
}

OverlapStatistics measureOverlaps(const ImageSet& images) {
  const std::vector<int>& pano = images.panoramaImages;
  const int n = static_cast<int>(pano.size());
  OverlapStatistics stats;
  stats.counts = Matrix(n, n);
  stats.means.assign(static_cast<size_t>(n) * n, {0.0f, 0.0f, 0.0f});

  // Per position: the maps between gain-image pixels and world directions.
  std::vector<Matrix> toPixels(n), fromPixels(n);
  for (int p = 0; p < n; ++p) {
    const int k = pano[p];
    const Camera& camera = images.cameras[k];
    const Matrix t = gainPixelTransform(images, k);
    toPixels[p] = multiply(multiply(t, focalMatrix(camera.f)), camera.R);
    fromPixels[p] = multiply(multiply(transpose(camera.R), focalMatrix(1.0f / camera.f)), inversePixelTransform(t));
  }

  for (int p = 0; p < n; ++p) {
    const Image& ga = images.gainImages[pano[p]];
    const int ra = ga.rows, ca = ga.cols;
    if (ra < 1 || ca < 1) continue;
    for (int q = 0; q < n; ++q) {
      if (q == p) continue;
      const Image& gb = images.gainImages[pano[q]];
      const int rb = gb.rows, cb = gb.cols;
      if (rb < 1 || cb < 1) continue;
      const Matrix h = multiply(toPixels[p], fromPixels[q]);
      const float cornerRows[4] = {0.0f, static_cast<float>(rb - 1), 0.0f, static_cast<float>(rb - 1)};
      const float cornerCols[4] = {0.0f, 0.0f, static_cast<float>(cb - 1), static_cast<float>(cb - 1)};
      float minRow = static_cast<float>(ra - 1), maxRow = 0.0f;
      float minCol = static_cast<float>(ca - 1), maxCol = 0.0f;
      bool inFront = true;
      for (int corner = 0; corner < 4; ++corner) {
        const float r = cornerRows[corner], c = cornerCols[corner];
        const float u = h.at(0, 0) * r + h.at(0, 1) * c + h.at(0, 2);
        const float v = h.at(1, 0) * r + h.at(1, 1) * c + h.at(1, 2);
        const float w = h.at(2, 0) * r + h.at(2, 1) * c + h.at(2, 2);
        // A corner on the focal plane has no finite position, and one behind
        // the camera would appear mirrored: either way the rectangle means
        // nothing, so the pair is not measured.
        if (!(w > 0.0f)) {
          inFront = false;
          break;
        }
        const float row = u / w, col = v / w;
        minRow = std::min(minRow, row);
        maxRow = std::max(maxRow, row);
        minCol = std::min(minCol, col);
        maxCol = std::max(maxCol, col);
      }
      if (!inFront) continue;
      const int top = clampToIndex(std::floor(minRow), ra - 1);
      const int bottom = clampToIndex(std::ceil(maxRow), ra - 1);
      const int left = clampToIndex(std::floor(minCol), ca - 1);
      const int right = clampToIndex(std::ceil(maxCol), ca - 1);
      if (!(top < bottom && left < right)) continue;

      double sums[3] = {0.0, 0.0, 0.0};
      const int channels = ga.channels;
      for (int r = top; r <= bottom; ++r) {
        const float* px = ga.pixel(r, left);
        for (int c = left; c <= right; ++c, px += channels)
          for (int ch = 0; ch < 3; ++ch) sums[ch] += px[std::min(ch, channels - 1)];
      }
      const int count = (right - left + 1) * (bottom - top + 1);
      stats.counts.at(p, q) = static_cast<float>(count);
      for (int ch = 0; ch < 3; ++ch)
        stats.means[static_cast<size_t>(p) * n + q][ch] = static_cast<float>(sums[ch] / count);
    }
  }
  return stats;
}

Matrix solveChannelGains(const OverlapStatistics& stats, int channel, float gainSigma,
                         std::vector<char>* measured) {
  const int n = stats.counts.rows();
  auto pairMeasured = [&](int u, int v) { return stats.counts.at(u, v) > 0.0f && stats.counts.at(v, u) > 0.0f; };

  // Only positions with at least one pair measured both ways have an
  // equation; the others would leave an all-zero row.
  std::vector<int> slot(n, -1);
  int m = 0;
  for (int u = 0; u < n; ++u)
    for (int v = 0; v < n; ++v)
      if (v != u && pairMeasured(u, v)) {
        slot[u] = m++;
        break;
      }
  if (measured) {
    measured->assign(n, 0);
    for (int u = 0; u < n; ++u) (*measured)[u] = slot[u] >= 0;
  }

  Matrix g(n, 1);
  float solvedMean = 1.0f;
  if (m > 0) {
    Matrix a(m, m), y(m, 1);
    const float s2 = gainSigma * gainSigma;
    for (int u = 0; u < n; ++u) {
      if (slot[u] < 0) continue;
      const int su = slot[u];
      for (int v = 0; v < n; ++v) {
        if (v == u || !pairMeasured(u, v)) continue;
        const float nab = stats.counts.at(u, v);
        const float iab = stats.means[static_cast<size_t>(u) * n + v][channel];
        const float iba = stats.means[static_cast<size_t>(v) * n + u][channel];
        a.at(su, slot[v]) += nab * iab * iba / kIntensityNoise;
        a.at(su, su) -= nab * iab * iab / kIntensityNoise;
        a.at(su, su) -= nab / s2;
        y.at(su) -= nab / s2;
      }
    }
    const Matrix solved = solveLinear(a, y);
    float sum = 0.0f;
    for (int i = 0; i < m; ++i) sum += solved.at(i);
    solvedMean = sum / static_cast<float>(m);
    for (int u = 0; u < n; ++u)
      if (slot[u] >= 0) g.at(u) = solved.at(slot[u]);
  }
  for (int u = 0; u < n; ++u)
    if (slot[u] < 0) g.at(u) = solvedMean;
  return g;
}

ChannelGains computeGains(ImageSet& images, const RenderOptions& options, ProgressReporter& progress,
                          std::ostream& log) {
  log << "[ Compute Image Gain ]" << std::endl;
  const std::vector<int>& pano = images.panoramaImages;
  const int n = static_cast<int>(pano.size());
  ChannelGains gains(images.cameras.size(), std::vector<float>(3, 0.0f));

  for (int p = 0; p < n; ++p) {
    log << "  Image " << p << std::endl;
    progress.update(kStageGain, p, n - 1);
    ensureGainImage(images, pano[p], options);
  }
  if (n == 0) return gains;

  const OverlapStatistics stats = measureOverlaps(images);
  for (int c = 0; c < 3; ++c) {
    const Matrix g = solveChannelGains(stats, c, options.gainSigma);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += g.at(i);
    const float mean = sum / static_cast<float>(n);
    log << std::endl;
    log << " band = " << c << std::endl;
    log << std::endl;
    log << " g = " << std::endl;
    log << g;
    log << std::endl;
    log << std::endl;
    log << " g mean = " << std::endl;
    log << mean << std::endl;
    log << std::endl;
    for (int i = 0; i < n; ++i) {
      const float gain = options.gainMean * g.at(i) / mean;
      // A singular system (for instance a zero gainSigma) must not paint the
      // panorama with NaN; such a gain falls back to the plain mean.
      gains[pano[i]][c] = std::isfinite(gain) ? gain : options.gainMean;
    }
  }
  return gains;
}

}  // namespace sw
