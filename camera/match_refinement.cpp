#include "camera/match_refinement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <list>
#include <map>
#include <utility>

#include "camera/point_refinement.h"
#include "numerics/double_matrix3.h"
#include "numerics/ordered_work.h"

namespace sw {

namespace {

using M3 = DoubleMatrix3;

constexpr int kMinKept = 8;
constexpr int kLevelSample = 60;

M3 fromMatrix(const Matrix& m) {
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[3 * i + j] = m.at(i, j);
  return r;
}

// Inverse of [[s, 0, a], [0, s, b], [0, 0, 1]], the form of every pixel and
// level transform.
M3 inverseScaleShift(const M3& m) {
  const double s = m[0];
  return {1.0 / s, 0, -m[2] / s, 0, 1.0 / s, -m[5] / s, 0, 0, 1};
}

// Centred feature-image coordinates to pixels of the photograph halved
// `level` times: the pixel transform, then full-resolution pixels to the
// level's (pixel p of the level covers full pixels s p .. s p + s - 1).
M3 centredToLevel(const Camera& camera, int level) {
  const double s = std::ldexp(1.0, level);
  const M3 toLevel = {1.0 / s, 0, -(s - 1.0) / (2.0 * s), 0, 1.0 / s, -(s - 1.0) / (2.0 * s), 0, 0, 1};
  return product(toLevel, fromMatrix(camera.pixelTransform));
}

// Smoothed grey copy of a photograph at one level, as it is matched.
Image prepared(const Image& colour) {
  // Detail near the pixel size is aliased differently in two photographs;
  // a slight blur leaves what both show alike.
  return gaussianBlur(toGrey(colour), 1.0f);
}

// Reduced grey copies of the photographs, decoded on demand and kept while
// they fit.
class LevelImages {
 public:
  LevelImages(const ImageSet& images, uint64_t budget) : images_(images), budget_(budget) {}

  // Earlier references stay valid while fewer than two others are fetched.
  const Image& get(int index, int level) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it)
      if (it->index == index && it->level == level) {
        cache_.splice(cache_.begin(), cache_, it);
        return cache_.front().grey;
      }
    Image colour;
    colour.loadJpegHalved(images_.imagePath(index), images_.exifOrientation,
                          [level](const ImageSize&) { return level; });
    cache_.push_front({index, level, prepared(colour)});
    // Two images are in use at once; beyond that, keep only what fits.
    while (cache_.size() > 2 && bytes() > budget_) cache_.pop_back();
    return cache_.front().grey;
  }

 private:
  struct Entry {
    int index;
    int level;
    Image grey;
  };

  uint64_t bytes() const {
    uint64_t total = 0;
    for (const Entry& entry : cache_) total += entry.grey.data.size() * sizeof(float);
    return total;
  }

  const ImageSet& images_;
  uint64_t budget_;
  std::list<Entry> cache_;
};

// How far measured points scatter, in full-resolution pixels, once a
// smooth (affine) field is taken out of their offsets from the prediction:
// that field is what the cameras still have wrong, the scatter what the
// measurement adds. The median length of what remains; infinity with fewer
// than 8 points.
double measurementScatter(const std::vector<std::array<double, 2>>& points, const std::vector<RefinedPoint>& refined,
                          const M3& h, double pixelSize) {
  std::vector<std::array<double, 4>> offsets;  // row, col, offset row, offset col
  for (size_t k = 0; k < refined.size(); ++k) {
    if (!refined[k].kept) continue;
    const double r = points[k][0], c = points[k][1];
    double row, col;  // the prediction
    if (!mapPoint(h, r, c, row, col)) continue;
    offsets.push_back({r, c, refined[k].row - row, refined[k].col - col});
  }
  if (offsets.size() < 8) return INFINITY;
  // Least squares of offset = a0 + a1 row + a2 col per component, through
  // the 3 x 3 normal equations (centred coordinates keep them well posed).
  double mr = 0, mc = 0;
  for (const auto& o : offsets) {
    mr += o[0];
    mc += o[1];
  }
  mr /= static_cast<double>(offsets.size());
  mc /= static_cast<double>(offsets.size());
  double n[3][3] = {}, rhs[2][3] = {};
  for (const auto& o : offsets) {
    const double x[3] = {1.0, o[0] - mr, o[1] - mc};
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) n[a][b] += x[a] * x[b];
      rhs[0][a] += x[a] * o[2];
      rhs[1][a] += x[a] * o[3];
    }
  }
  double coefficients[2][3] = {};
  for (int component = 0; component < 2; ++component) {
    double m[3][4];
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) m[a][b] = n[a][b];
      m[a][3] = rhs[component][a];
    }
    for (int pivot = 0; pivot < 3; ++pivot) {
      if (!(std::abs(m[pivot][pivot]) > 1e-12)) return INFINITY;
      for (int row = pivot + 1; row < 3; ++row) {
        const double f = m[row][pivot] / m[pivot][pivot];
        for (int col = pivot; col < 4; ++col) m[row][col] -= f * m[pivot][col];
      }
    }
    for (int a = 2; a >= 0; --a) {
      double v = m[a][3];
      for (int b = a + 1; b < 3; ++b) v -= m[a][b] * coefficients[component][b];
      coefficients[component][a] = v / m[a][a];
    }
  }
  std::vector<double> lengths;
  for (const auto& o : offsets) {
    const double x[3] = {1.0, o[0] - mr, o[1] - mc};
    double d[2];
    for (int component = 0; component < 2; ++component)
      d[component] = o[2 + component] - (coefficients[component][0] * x[0] + coefficients[component][1] * x[1] +
                                         coefficients[component][2] * x[2]);
    lengths.push_back(std::hypot(d[0], d[1]));
  }
  std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
  return lengths[lengths.size() / 2] * pixelSize;
}

// Whether no pixel of a's rectangle rows top..bottom, cols left..right can
// land within b's inner rectangle (margin pixels from its edges): all four
// corners are carried in front of b and beyond one and the same edge. A
// homography keeps the rectangle's image convex there, so the corners
// decide for every pixel.
bool landsOutside(const M3& h, double top, double left, double bottom, double right, const Image& b,
                  double margin) {
  int above = 0, below = 0, before = 0, after = 0;
  for (const auto& [r, c] : {std::array<double, 2>{top, left}, {top, right}, {bottom, left}, {bottom, right}}) {
    double row, col;
    if (!mapPoint(h, r, c, row, col)) return false;
    above += row < margin;
    below += row > b.rows - 1 - margin;
    before += col < margin;
    after += col > b.cols - 1 - margin;
  }
  return above == 4 || below == 4 || before == 4 || after == 4;
}

// At most count places of a, one per cell of a regular grid, each the
// cell's best corner (the largest smaller eigenvalue of the gradients'
// structure tensor over a 7 x 7 window: a place that can be located in
// every direction, not on an edge or a grain), that the homography carries
// well inside b (margin pixels from its edges); evenly thinned out when
// there are more. Rows of cells are searched on up to `threads` threads
// and their places kept in row order, as on one.
std::vector<std::array<double, 2>> overlapPoints(const Image& a, const Image& b, const M3& h, int count,
                                                 double margin, int threads) {
  constexpr int kCell = 16;
  constexpr int kWindow = 3;  // half side of the structure tensor's window
  std::vector<std::array<double, 2>> found;
  if (count <= 0 || a.rows < 3 * kCell || a.cols < 3 * kCell) return found;
  const int rows = a.rows, cols = a.cols;
  const int cellRows = (rows - 2 * kCell) / kCell;
  std::vector<std::vector<std::array<double, 2>>> foundInRow(static_cast<size_t>(cellRows));
  runSplit(cellRows, threads, [&](int beginRow, int endRow) {
    // Gradient products of one cell and the windows around its pixels, so
    // that no full-size buffer is needed for a photograph at full
    // resolution.
    constexpr int kSide = kCell + 2 * kWindow;
    std::array<double, kSide * kSide> xx{}, xy{}, yy{};
    int cellTop = 0, cellLeft = 0;
    auto fillCell = [&](int top, int left) {
      cellTop = top - kWindow;
      cellLeft = left - kWindow;
      for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
          const int row = cellTop + r, col = cellLeft + c;
          const double gr = 0.5 * (*a.pixel(row + 1, col) - *a.pixel(row - 1, col));
          const double gc = 0.5 * (*a.pixel(row, col + 1) - *a.pixel(row, col - 1));
          const size_t k = static_cast<size_t>(r) * kSide + c;
          xx[k] = gr * gr;
          xy[k] = gr * gc;
          yy[k] = gc * gc;
        }
    };
    auto cornerness = [&](int r, int c) {
      double sxx = 0, sxy = 0, syy = 0;
      for (int dr = -kWindow; dr <= kWindow; ++dr)
        for (int dc = -kWindow; dc <= kWindow; ++dc) {
          const size_t k = static_cast<size_t>(r + dr - cellTop) * kSide + (c + dc - cellLeft);
          sxx += xx[k];
          sxy += xy[k];
          syy += yy[k];
        }
      const double half = 0.5 * (sxx - syy);
      return 0.5 * (sxx + syy) - std::sqrt(half * half + sxy * sxy);
    };
    for (int cellRow = beginRow; cellRow < endRow; ++cellRow) {
      const int top = kCell + cellRow * kCell;
      for (int left = kCell; left + 2 * kCell <= cols; left += kCell) {
        // Most of a photograph lies outside any one partner: its cells are
        // not searched.
        if (landsOutside(h, top, left, top + kCell - 2, left + kCell - 2, b, margin)) continue;
        fillCell(top, left);
        int bestRow = -1, bestCol = -1;
        double best = 0;
        // Every other pixel: corners are wider than that.
        for (int r = top; r < top + kCell; r += 2)
          for (int c = left; c < left + kCell; c += 2) {
            const double v = cornerness(r, c);
            if (v > best) {
              best = v;
              bestRow = r;
              bestCol = c;
            }
          }
        double row, col;
        if (bestRow < 0 || !mapPoint(h, bestRow, bestCol, row, col)) continue;
        if (row < margin || col < margin || row > b.rows - 1 - margin || col > b.cols - 1 - margin) continue;
        foundInRow[static_cast<size_t>(cellRow)].push_back(
            {static_cast<double>(bestRow), static_cast<double>(bestCol)});
      }
    }
  });
  for (const auto& inRow : foundInRow) found.insert(found.end(), inRow.begin(), inRow.end());
  if (static_cast<int>(found.size()) <= count) return found;
  std::vector<std::array<double, 2>> thinned;
  for (int k = 0; k < count; ++k) thinned.push_back(found[found.size() * k / count]);
  return thinned;
}

struct LevelPair {
  int i, j;
};

// The levels of both photographs `finer` halvings below their feature
// images, full resolution at most.
LevelPair levelsFor(const ImageSet& images, int i, int j, int finer) {
  return {std::max(0, images.featureLevels[i] - finer), std::max(0, images.featureLevels[j] - finer)};
}

struct PairGeometry {
  M3 toLevelI, toLevelJ;
  M3 homography;  // level pixels of i to level pixels of j
};

PairGeometry geometry(const ImageSet& images, int i, int j, LevelPair levels) {
  PairGeometry g;
  g.toLevelI = centredToLevel(images.cameras[i], levels.i);
  g.toLevelJ = centredToLevel(images.cameras[j], levels.j);
  g.homography = product(product(g.toLevelJ, pairHomography(images.cameras[i], images.cameras[j])),
                         inverseScaleShift(g.toLevelI));
  return g;
}

// Scales the precision of the pairs' points so that the median point's
// mean over its two directions is 1: residuals weighed by it stay near
// pixels, which the robust threshold and the logged errors read.
void typicalWeightOne(MatchTable& table, const std::vector<std::pair<int, int>>& pairs) {
  std::vector<float> typical;
  for (const auto& [i, j] : pairs) {
    const Matrix& w = table.matches[i][j].precision;
    for (int k = 0; k < w.cols(); ++k) typical.push_back(0.5f * (w.at(0, k) + w.at(2, k)));
  }
  if (typical.empty()) return;
  std::nth_element(typical.begin(), typical.begin() + typical.size() / 2, typical.end());
  const float scale = typical[typical.size() / 2];
  // Without a typical precision there is nothing to compare with: every
  // point weighs alike.
  const bool alike = !(scale > 0);
  for (const auto& [i, j] : pairs) {
    Matrix& w = table.matches[i][j].precision;
    if (alike) w = Matrix();
    for (int k = 0; k < w.cols(); ++k)
      for (int r = 0; r < 3; ++r) w.at(r, k) /= scale;
  }
}

}  // namespace

MatchRefinementSummary refineMatches(const ImageSet& images, MatchTable& table, const std::vector<int>& panorama,
                                     int finerLevels, int maxMatches, int addedPlaces, uint64_t memoryBudget,
                                     int threads) {
  requireMatchFrame(table, MatchFrame::Centred, "Match refinement");
  MatchRefinementSummary summary;
  summary.level = 1 << 30;
  finerLevels = std::max(0, finerLevels);
  LevelImages cache(images, memoryBudget);
  PointRefinementOptions options;
  // After the feature-level adjustment a point is predicted within about a
  // feature pixel; three pixels of search cover two halvings finer.
  options.searchRadius = 3;
  // Soft and low-contrast photographs carry little gradient per pixel and
  // still localise well; wrong matches are caught by their residuals after
  // the adjustment instead.
  options.minGradient = 0.1f;
  options.minIsotropy = 0.1f;
  // Templates of 23 x 23 samples: 15 x 15 ones carry too little gradient on
  // soft or enlarged photographs (wood grain 1.6 times enlarged: a hand-held
  // arc's median error 0.029 degrees with 15 x 15, 0.015 with 23 x 23).
  // Much larger ones lose on wide lenses, where the scale between two views
  // changes across a template and their blurs no longer agree.
  options.patchRadius = 11;
  options.threads = threads;
  for (int i : panorama)
    for (int j : panorama) {
      const int m = i < table.size() && j < table.size() ? table.counts[i][j] : 0;
      if (m <= 0) continue;
      ImageMatch& match = table.matches[i][j];
      // Photographs with detail down to their pixels are measured best at
      // full resolution; enlarged, soft or heavily compressed ones scatter
      // there and are measured better a halving or two coarser. Each level
      // from the finest to the feature images' own is tried on a sample of
      // the pair's matches, and the one whose measurements scatter least in
      // full-resolution pixels is used.
      int chosen = 0;
      double bestScatter = INFINITY;
      for (int finer = finerLevels; finer >= 0; --finer) {
        const LevelPair levels = levelsFor(images, i, j, finer);
        // Beyond full resolution the levels repeat.
        if (finer < finerLevels) {
          const LevelPair previous = levelsFor(images, i, j, finer + 1);
          if (previous.i == levels.i && previous.j == levels.j) continue;
        }
        const PairGeometry g = geometry(images, i, j, levels);
        std::vector<std::array<double, 2>> sample;
        const int sampleStep = (m + kLevelSample - 1) / kLevelSample;
        for (int k = 0; k < m; k += sampleStep)
          sample.push_back({g.toLevelI[0] * match.pointsI.at(0, k) + g.toLevelI[2],
                            g.toLevelI[4] * match.pointsI.at(1, k) + g.toLevelI[5]});
        const Image& b = cache.get(j, levels.j);
        const Image& a = cache.get(i, levels.i);
        const double scatter =
            measurementScatter(sample, refinePoints(a, b, sample, g.homography, options), g.homography,
                               std::ldexp(1.0, levels.j));
        if (scatter < bestScatter) {
          bestScatter = scatter;
          chosen = finer;
        }
      }
      const LevelPair levels = levelsFor(images, i, j, chosen);
      const PairGeometry g = geometry(images, i, j, levels);
      const M3& toLevelI = g.toLevelI;
      const M3& homography = g.homography;
      const M3 fromLevelI = inverseScaleShift(g.toLevelI);
      const M3 fromLevelJ = inverseScaleShift(g.toLevelJ);
      const int levelJ = levels.j;
      const Image& b = cache.get(j, levels.j);
      const Image& a = cache.get(i, levels.i);

      // The feature matches (a few hundred pin a pair down; more only cost
      // time), then textured places all over the overlap: a pair that
      // shares few features still shares its whole overlap.
      std::vector<std::array<double, 2>> points;
      const int step = maxMatches > 0 ? (m + maxMatches - 1) / maxMatches : m + 1;
      for (int k = 0; k < m; k += step)
        points.push_back(
            {toLevelI[0] * match.pointsI.at(0, k) + toLevelI[2], toLevelI[4] * match.pointsI.at(1, k) + toLevelI[5]});
      const int fromFeatures = static_cast<int>(points.size());
      // The template, the search window and the cubic samples' reach.
      const double margin = options.patchRadius + options.searchRadius + 2.0;
      const std::vector<std::array<double, 2>> grid = overlapPoints(a, b, homography, addedPlaces, margin, threads);
      points.insert(points.end(), grid.begin(), grid.end());

      const std::vector<RefinedPoint> refined = refinePoints(a, b, points, homography, options);
      int keptFeatures = 0, kept = 0;
      for (size_t t = 0; t < refined.size(); ++t)
        if (refined[t].kept) {
          ++kept;
          if (static_cast<int>(t) < fromFeatures) ++keptFeatures;
        }
      summary.measured += fromFeatures;
      // A pair whose matches cannot be re-measured keeps them rather than
      // lose its link to the other photographs.
      if (keptFeatures < kMinKept || 4 * keptFeatures < fromFeatures) continue;
      summary.kept += keptFeatures;
      summary.added += kept - keptFeatures;
      summary.level = std::min(summary.level, levelJ);
      summary.refinedPairs.emplace_back(i, j);
      Matrix pointsI(2, kept), pointsJ(2, kept), precision(3, kept);
      // Information per squared pixel of the level to per squared centred
      // feature-image pixel.
      const double toFeature2 = fromLevelJ[0] * fromLevelJ[0];
      int column = 0;
      for (size_t t = 0; t < refined.size(); ++t) {
        if (!refined[t].kept) continue;
        pointsI.at(0, column) = static_cast<float>(fromLevelI[0] * points[t][0] + fromLevelI[2]);
        pointsI.at(1, column) = static_cast<float>(fromLevelI[4] * points[t][1] + fromLevelI[5]);
        pointsJ.at(0, column) = static_cast<float>(fromLevelJ[0] * refined[t].row + fromLevelJ[2]);
        pointsJ.at(1, column) = static_cast<float>(fromLevelJ[4] * refined[t].col + fromLevelJ[5]);
        for (int r = 0; r < 3; ++r)
          precision.at(r, column) = static_cast<float>(refined[t].information[r] / toFeature2);
        ++column;
      }
      match.pointsI = pointsI;
      match.pointsJ = pointsJ;
      match.precision = precision;
      table.counts[i][j] = kept;
    }
  typicalWeightOne(table, summary.refinedPairs);
  if (summary.level == 1 << 30) summary.level = 0;
  return summary;
}

}  // namespace sw
