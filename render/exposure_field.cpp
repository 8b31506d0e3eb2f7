#include "render/exposure_field.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "camera/camera.h"
#include "render/gain_statistics.h"

namespace sw {
namespace {

// Gain-image values outside this range are too dark for their ratio to mean
// anything or may be clipped.
constexpr float kDarkest = 8.0f;
constexpr float kBrightest = 250.0f;

// Weights of the fit relative to the mean number of matches per control
// point: how much a second difference of the log gains costs (the grid bends
// only where the matches ask for it) and how much a log gain away from 0
// costs (weak: it settles what the matches leave open, such as the common
// level of all gains and the places no other photograph sees).
constexpr double kBendWeight = 0.3;
constexpr double kPriorWeight = 0.001;
// The prior's share left at a photograph's corners.
constexpr double kCornerPrior = 0.01;
// How much a first difference of the log gains costs.
constexpr double kSlopeWeight = 0.1;

// Most unknowns of one solve (control points of all photographs): the
// dense system of 1200 unknowns takes 11.5 MB while the fields are fitted,
// before any block is rendered.
constexpr int kLargestSolve = 1200;
constexpr int kFinestGrid = 10;

// A pixel transform with zero skew as scale and offset per axis.
struct AxisMap {
  double rowScale = 1, rowOffset = 0, colScale = 1, colOffset = 0;
  double row(double r) const { return rowScale * r + rowOffset; }
  double col(double c) const { return colScale * c + colOffset; }
};

// Pixels of the picture described by from to pixels of the one described by
// to, both pixel transforms of the same camera.
AxisMap pixelToPixel(const Matrix& from, const Matrix& to) {
  AxisMap m;
  m.rowScale = static_cast<double>(to.at(0, 0)) / from.at(0, 0);
  m.rowOffset = to.at(0, 2) - m.rowScale * from.at(0, 2);
  m.colScale = static_cast<double>(to.at(1, 1)) / from.at(1, 1);
  m.colOffset = to.at(1, 2) - m.colScale * from.at(1, 2);
  return m;
}

Matrix gainTransform(const ImageSet& images, int k) {
  return multiply(levelTransform(-images.gainLevels[k]), images.cameras[k].pixelTransform);
}

// The control-point cell and the position inside it along one axis of n
// pixels with grid points.
void gridPosition(double x, int n, int grid, int& first, double& t) {
  if (grid < 2) {
    first = 0;
    t = 0.0;
    return;
  }
  const double g = n > 1 ? std::clamp(x, 0.0, static_cast<double>(n - 1)) / (n - 1) * (grid - 1) : 0.0;
  first = std::min(static_cast<int>(g), grid - 2);
  t = g - first;
}

bool sampleColour(const Image& image, double row, double col, float out[3]) {
  if (!(row >= 0.0 && col >= 0.0 && row <= image.rows - 1 && col <= image.cols - 1)) return false;
  const int r0 = std::min(static_cast<int>(row), image.rows - 2 < 0 ? 0 : image.rows - 2);
  const int c0 = std::min(static_cast<int>(col), image.cols - 2 < 0 ? 0 : image.cols - 2);
  const int r1 = std::min(r0 + 1, image.rows - 1), c1 = std::min(c0 + 1, image.cols - 1);
  const double tr = row - r0, tc = col - c0;
  const int k = image.channels;
  for (int ch = 0; ch < 3; ++ch) {
    const int s = std::min(ch, k - 1);
    const double top = image.pixel(r0, c0)[s] * (1 - tc) + image.pixel(r0, c1)[s] * tc;
    const double bottom = image.pixel(r1, c0)[s] * (1 - tc) + image.pixel(r1, c1)[s] * tc;
    out[ch] = static_cast<float>(top * (1 - tr) + bottom * tr);
  }
  return true;
}

// The image blurred by [1 2 1] / 4 along both axes (borders repeated):
// exposure is in the low frequencies, and the detail two photographs
// sample differently is noise to it.
Image softened(const Image& image) {
  static constexpr float kTaps[3] = {0.25f, 0.5f, 0.25f};
  return convolveSeparable(image, kTaps, 1);
}

bool usable(const float colour[3]) {
  for (int ch = 0; ch < 3; ++ch)
    if (!(colour[ch] >= kDarkest && colour[ch] <= kBrightest)) return false;
  return true;
}

// Solves a x = b for the columns of b in place, a symmetric positive
// definite (n x n, row-major; its lower triangle is overwritten).
void choleskySolve(std::vector<double>& a, std::vector<std::vector<double>>& rhs, int n) {
  for (int j = 0; j < n; ++j) {
    double d = a[static_cast<size_t>(j) * n + j];
    for (int k = 0; k < j; ++k) d -= a[static_cast<size_t>(j) * n + k] * a[static_cast<size_t>(j) * n + k];
    d = std::sqrt(std::max(d, 1e-300));
    a[static_cast<size_t>(j) * n + j] = d;
    for (int i = j + 1; i < n; ++i) {
      double s = a[static_cast<size_t>(i) * n + j];
      const double* ri = &a[static_cast<size_t>(i) * n];
      const double* rj = &a[static_cast<size_t>(j) * n];
      for (int k = 0; k < j; ++k) s -= ri[k] * rj[k];
      a[static_cast<size_t>(i) * n + j] = s / d;
    }
  }
  for (std::vector<double>& b : rhs) {
    for (int i = 0; i < n; ++i) {
      double s = b[i];
      for (int k = 0; k < i; ++k) s -= a[static_cast<size_t>(i) * n + k] * b[k];
      b[i] = s / a[static_cast<size_t>(i) * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
      double s = b[i];
      for (int k = i + 1; k < n; ++k) s -= a[static_cast<size_t>(k) * n + i] * b[k];
      b[i] = s / a[static_cast<size_t>(i) * n + i];
    }
  }
}

}  // namespace

float ExposureField::at(float row, float col, int channel) const {
  int r0, c0;
  double tr, tc;
  gridPosition(row, rows, gridRows, r0, tr);
  gridPosition(col, cols, gridCols, c0, tc);
  // One control point along an axis holds for the whole axis.
  auto g = [&](int r, int c) {
    r = std::min(r, gridRows - 1);
    c = std::min(c, gridCols - 1);
    return static_cast<double>(gains[(static_cast<size_t>(r) * gridCols + c) * 3 + channel]);
  };
  const double top = g(r0, c0) * (1 - tc) + g(r0, c0 + 1) * tc;
  const double bottom = g(r0 + 1, c0) * (1 - tc) + g(r0 + 1, c0 + 1) * tc;
  return static_cast<float>(top * (1 - tr) + bottom * tr);
}

void visitExposureMatches(const ImageSet& images, const std::function<void(const ExposureMatch&)>& visit) {
  const std::vector<int>& pano = images.panoramaImages;
  const int n = static_cast<int>(pano.size());
  // Per position: gain-image pixels to world directions and back, and gain
  // pixels to photograph pixels.
  std::vector<Matrix> toPixels(n), fromPixels(n);
  std::vector<AxisMap> toPhoto(n);
  for (int p = 0; p < n; ++p) {
    const int k = pano[p];
    const Camera& camera = images.cameras[k];
    const Matrix t = gainTransform(images, k);
    toPixels[p] = multiply(multiply(t, focalMatrix(camera.f)), camera.R);
    const AxisMap back = pixelToPixel(t, focalMatrix(1.0f));
    Matrix inv(3, 3);
    inv.at(0, 0) = static_cast<float>(back.rowScale);
    inv.at(0, 2) = static_cast<float>(back.rowOffset);
    inv.at(1, 1) = static_cast<float>(back.colScale);
    inv.at(1, 2) = static_cast<float>(back.colOffset);
    inv.at(2, 2) = 1.0f;
    fromPixels[p] = multiply(multiply(transpose(camera.R), focalMatrix(1.0f / camera.f)), inv);
    toPhoto[p] = pixelToPixel(t, camera.pixelTransform);
  }

  std::vector<Image> soft(n);
  for (int p = 0; p < n; ++p)
    soft[p] = softened(images.gainImages[pano[p]]);

  for (int p = 0; p < n; ++p) {
    const Image& ga = soft[p];
    if (ga.rows < 1 || ga.cols < 1) continue;
    // Both directions of a pair: the photograph read at its own pixels is
    // sharper than the one interpolated between them, which would bias
    // the log ratios one way if every pair were read one way only.
    for (int q = 0; q < n; ++q) {
      if (q == p) continue;
      const Image& gb = soft[q];
      if (gb.rows < 2 || gb.cols < 2) continue;
      const Matrix h = multiply(toPixels[q], fromPixels[p]);
      for (int r = 1; r + 1 < ga.rows; ++r)
        for (int c = 1; c + 1 < ga.cols; ++c) {
          const double u = h.at(0, 0) * r + h.at(0, 1) * c + h.at(0, 2);
          const double v = h.at(1, 0) * r + h.at(1, 1) * c + h.at(1, 2);
          const double w = h.at(2, 0) * r + h.at(2, 1) * c + h.at(2, 2);
          // Behind the second camera a direction would appear mirrored.
          if (!(w > 0.0)) continue;
          ExposureMatch m;
          // The softened border pixels lean on themselves.
          if (!(u / w >= 1.0 && v / w >= 1.0 && u / w <= gb.rows - 2 && v / w <= gb.cols - 2)) continue;
          if (!sampleColour(gb, u / w, v / w, m.colourB)) continue;
          const float* pa = ga.pixel(r, c);
          for (int ch = 0; ch < 3; ++ch) m.colourA[ch] = pa[std::min(ch, ga.channels - 1)];
          if (!usable(m.colourA) || !usable(m.colourB)) continue;
          m.a = p;
          m.b = q;
          m.rowA = static_cast<float>(toPhoto[p].row(r));
          m.colA = static_cast<float>(toPhoto[p].col(c));
          m.rowB = static_cast<float>(toPhoto[q].row(u / w));
          m.colB = static_cast<float>(toPhoto[q].col(v / w));
          visit(m);
        }
    }
  }
}

std::vector<ExposureMatch> measureExposureMatches(const ImageSet& images) {
  std::vector<ExposureMatch> matches;
  visitExposureMatches(images, [&](const ExposureMatch& m) { matches.push_back(m); });
  return matches;
}

int exposureGridSide(int n) {
  if (n < 1) return kFinestGrid;
  const int side = static_cast<int>(std::sqrt(static_cast<double>(kLargestSolve) / n));
  return std::clamp(side, 1, kFinestGrid);
}

namespace {

// The fit over the matches that forEachMatch hands to its visitor, so that
// a whole panorama's matches need never be held at once.
std::vector<ExposureField> fitOverMatches(
    const ImageSet& images, const std::function<void(const std::function<void(const ExposureMatch&)>&)>& forEachMatch,
    int grid, float gainMean) {
  const std::vector<int>& pano = images.panoramaImages;
  const int n = static_cast<int>(pano.size());
  const int cells = grid * grid;
  const int unknowns = n * cells;
  std::vector<ExposureField> fields(n);
  for (int p = 0; p < n; ++p) {
    ExposureField& f = fields[p];
    f.gridRows = f.gridCols = grid;
    f.rows = images.imageSizes[pano[p]].rows;
    f.cols = images.imageSizes[pano[p]].cols;
    f.gains.assign(static_cast<size_t>(cells) * 3, gainMean);
  }
  if (unknowns == 0) return fields;

  std::vector<double> a(static_cast<size_t>(unknowns) * unknowns, 0.0);
  std::vector<std::vector<double>> rhs(3, std::vector<double>(unknowns, 0.0));
  auto add = [&](int i, int j, double value) { a[static_cast<size_t>(i) * unknowns + j] += value; };

  // One match: sum of the bilinear weights of a's control points minus
  // those of b's, times the log gains, should equal log b - log a.
  int index[8];
  double weight[8];
  size_t count = 0;
  forEachMatch([&](const ExposureMatch& m) {
    ++count;
    int r0, c0;
    double tr, tc;
    const int sides[2] = {m.a, m.b};
    const float rows[2] = {m.rowA, m.rowB}, cols[2] = {m.colA, m.colB};
    for (int s = 0; s < 2; ++s) {
      const ExposureField& f = fields[sides[s]];
      gridPosition(rows[s], f.rows, grid, r0, tr);
      gridPosition(cols[s], f.cols, grid, c0, tc);
      const int base = sides[s] * cells + r0 * grid + c0;
      const double sign = s == 0 ? 1.0 : -1.0;
      // With one control point per axis t is 0: all the weight falls on
      // the first index.
      const int next = grid > 1 ? 1 : 0, below = grid > 1 ? grid : 0;
      index[4 * s + 0] = base;
      index[4 * s + 1] = base + next;
      index[4 * s + 2] = base + below;
      index[4 * s + 3] = base + below + next;
      weight[4 * s + 0] = sign * (1 - tr) * (1 - tc);
      weight[4 * s + 1] = sign * (1 - tr) * tc;
      weight[4 * s + 2] = sign * tr * (1 - tc);
      weight[4 * s + 3] = sign * tr * tc;
    }
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) add(index[i], index[j], weight[i] * weight[j]);
    for (int ch = 0; ch < 3; ++ch) {
      const double target = std::log(static_cast<double>(m.colourB[ch])) - std::log(static_cast<double>(m.colourA[ch]));
      for (int i = 0; i < 8; ++i) rhs[ch][index[i]] += weight[i] * target;
    }
  });
  if (count == 0) return fields;

  const double perPoint = 2.0 * static_cast<double>(count) / unknowns;
  const double bend = kBendWeight * perPoint;
  const double prior = kPriorWeight * perPoint;
  const double slope = kSlopeWeight * perPoint;
  for (int p = 0; p < n; ++p) {
    const int base = p * cells;
    // The prior holds hardest at the photograph's centre, which vignetting
    // leaves as it is, and least at its corners.
    for (int r = 0; r < grid; ++r)
      for (int c = 0; c < grid; ++c) {
        const double y = grid > 1 ? 2.0 * r / (grid - 1) - 1.0 : 0.0;
        const double x = grid > 1 ? 2.0 * c / (grid - 1) - 1.0 : 0.0;
        const double rho = 0.5 * (x * x + y * y);
        const double shape = (1.0 - rho) * (1.0 - rho) + kCornerPrior;
        add(base + r * grid + c, base + r * grid + c, prior * shape);
      }
    // First differences: where no match reaches, the gains level off
    // instead of running on along the slope the matches left.
    for (int r = 0; r < grid; ++r)
      for (int c = 0; c < grid; ++c)
        for (int axis = 0; axis < 2; ++axis) {
          const int dr = axis == 0 ? 1 : 0, dc = axis == 0 ? 0 : 1;
          if (r + dr >= grid || c + dc >= grid) continue;
          const int a0 = base + r * grid + c, a1 = base + (r + dr) * grid + c + dc;
          add(a0, a0, slope);
          add(a1, a1, slope);
          add(a0, a1, -slope);
          add(a1, a0, -slope);
        }
    // Second differences along the grid's rows and columns.
    for (int r = 0; r < grid; ++r)
      for (int c = 0; c < grid; ++c) {
        for (int axis = 0; axis < 2; ++axis) {
          const int dr = axis == 0 ? 1 : 0, dc = axis == 0 ? 0 : 1;
          if (r + 2 * dr >= grid || c + 2 * dc >= grid) continue;
          const int ids[3] = {base + r * grid + c, base + (r + dr) * grid + c + dc,
                              base + (r + 2 * dr) * grid + c + 2 * dc};
          const double coef[3] = {1.0, -2.0, 1.0};
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) add(ids[i], ids[j], bend * coef[i] * coef[j]);
        }
      }
  }

  choleskySolve(a, rhs, unknowns);
  for (int p = 0; p < n; ++p)
    for (int i = 0; i < cells; ++i)
      for (int ch = 0; ch < 3; ++ch) {
        const double gain = gainMean * std::exp(rhs[ch][static_cast<size_t>(p) * cells + i]);
        fields[p].gains[static_cast<size_t>(i) * 3 + ch] = std::isfinite(gain) ? static_cast<float>(gain) : gainMean;
      }
  return fields;
}

}  // namespace

std::vector<ExposureField> fitExposureFields(const ImageSet& images, const std::vector<ExposureMatch>& matches,
                                             int grid, float gainMean) {
  return fitOverMatches(
      images,
      [&](const std::function<void(const ExposureMatch&)>& visit) {
        for (const ExposureMatch& m : matches) visit(m);
      },
      grid, gainMean);
}

ExposureFields computeExposureFields(ImageSet& images, const RenderOptions& options, ProgressReporter& progress,
                                     std::ostream& log) {
  log << "[ Compute Exposure Fields ]" << std::endl;
  const std::vector<int>& pano = images.panoramaImages;
  const int n = static_cast<int>(pano.size());
  for (int p = 0; p < n; ++p) {
    progress.update(kStageGain, p, n - 1);
    ensureGainImage(images, pano[p], options);
  }
  ExposureFields fields(images.cameras.size());
  if (n == 0) return fields;
  const int grid = exposureGridSide(n);
  size_t count = 0;
  std::vector<ExposureField> fitted = fitOverMatches(
      images,
      [&](const std::function<void(const ExposureMatch&)>& visit) {
        visitExposureMatches(images, [&](const ExposureMatch& m) {
          ++count;
          visit(m);
        });
      },
      grid, options.gainMean);
  log << "  " << count << " matches, " << grid << " x " << grid << " gains per image" << std::endl;
  for (int p = 0; p < n; ++p) {
    float low = fitted[p].gains[0], high = low;
    for (float g : fitted[p].gains) {
      low = std::min(low, g);
      high = std::max(high, g);
    }
    log << "  Image " << pano[p] << ": gains " << low << " to " << high << std::endl;
    fields[pano[p]] = std::move(fitted[p]);
  }
  return fields;
}

void applyExposureField(Image& source, const Matrix& sourceTransform, const Matrix& photoTransform,
                        const ExposureField& field, int firstRow, int firstCol) {
  if (field.empty()) return;
  const AxisMap m = pixelToPixel(sourceTransform, photoTransform);
  const int k = source.channels;
  for (int r = 0; r < source.rows; ++r) {
    const float row = static_cast<float>(m.row(r + firstRow));
    float* px = source.pixel(r, 0);
    for (int c = 0; c < source.cols; ++c, px += k) {
      const float col = static_cast<float>(m.col(c + firstCol));
      for (int ch = 0; ch < k; ++ch) px[ch] *= field.at(row, col, ch);
    }
  }
}

}  // namespace sw
