#include "camera/point_refinement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "numerics/double_matrix3.h"
#include "numerics/ordered_work.h"

namespace sw {

namespace {

// A sub-pixel step shorter than this ends the iterations: well below the
// accuracy that the samples of a real photograph support.
constexpr double kConvergedStep = 1e-3;

// Cubic convolution (Keys, a = -0.5) of a one-channel image at a position
// whose 4 x 4 neighbours are inside: row0 = floor(row) in [1, rows - 3],
// likewise col0. Bilinear interpolation pulls sub-pixel estimates toward
// whole pixels by several hundredths of a pixel on fine texture; the cubic
// kernel reproduces such texture closely enough to keep that pull small,
// and its continuous derivative keeps the iterations smooth.
struct CubicCell {
  std::ptrdiff_t index = 0;  // sample (row0 - 1, col0 - 1)
  double fr = 0;             // row - row0
  double fc = 0;             // col - col0
};

// The cell of (row, col), or false when a neighbour would be outside
// (including not-a-number positions).
bool cubicCell(double row, double col, int rows, int cols, CubicCell& cell) {
  if (!(row >= 1.0 && row < rows - 2 && col >= 1.0 && col < cols - 2)) return false;
  const double r0 = std::floor(row);
  const double c0 = std::floor(col);
  cell.index = (static_cast<std::ptrdiff_t>(r0) - 1) * cols + static_cast<std::ptrdiff_t>(c0) - 1;
  cell.fr = row - r0;
  cell.fc = col - c0;
  return true;
}

inline void cubicWeights(double f, double w[4]) {
  const double f2 = f * f, f3 = f2 * f;
  w[0] = -0.5 * f3 + f2 - 0.5 * f;
  w[1] = 1.5 * f3 - 2.5 * f2 + 1.0;
  w[2] = -1.5 * f3 + 2.0 * f2 + 0.5 * f;
  w[3] = 0.5 * f3 - 0.5 * f2;
}

inline void cubicDerivativeWeights(double f, double d[4]) {
  const double f2 = f * f;
  d[0] = -1.5 * f2 + 2.0 * f - 0.5;
  d[1] = 4.5 * f2 - 5.0 * f;
  d[2] = -4.5 * f2 + 4.0 * f + 0.5;
  d[3] = 1.5 * f2 - f;
}

// Each of the four rows of the cell interpolated along the columns.
inline void cubicRows(const float* s, std::ptrdiff_t stride, const CubicCell& cell, const double wc[4],
                      double rows[4]) {
  for (int i = 0; i < 4; ++i) {
    const float* p = s + cell.index + i * stride;
    rows[i] = wc[0] * p[0] + wc[1] * p[1] + wc[2] * p[2] + wc[3] * p[3];
  }
}

inline double cubicValue(const float* s, std::ptrdiff_t stride, const CubicCell& cell) {
  double wr[4], wc[4], rows[4];
  cubicWeights(cell.fr, wr);
  cubicWeights(cell.fc, wc);
  cubicRows(s, stride, cell, wc, rows);
  return wr[0] * rows[0] + wr[1] * rows[1] + wr[2] * rows[2] + wr[3] * rows[3];
}

// Value and derivatives along the rows and columns.
inline void cubicWithGradient(const float* s, std::ptrdiff_t stride, const CubicCell& cell, double& value,
                              double& dRow, double& dCol) {
  double wr[4], wc[4], dr[4], dc[4], rows[4], rowSlopes[4];
  cubicWeights(cell.fr, wr);
  cubicWeights(cell.fc, wc);
  cubicDerivativeWeights(cell.fr, dr);
  cubicDerivativeWeights(cell.fc, dc);
  cubicRows(s, stride, cell, wc, rows);
  cubicRows(s, stride, cell, dc, rowSlopes);
  value = wr[0] * rows[0] + wr[1] * rows[1] + wr[2] * rows[2] + wr[3] * rows[3];
  dRow = dr[0] * rows[0] + dr[1] * rows[1] + dr[2] * rows[2] + dr[3] * rows[3];
  dCol = wr[0] * rowSlopes[0] + wr[1] * rowSlopes[1] + wr[2] * rowSlopes[2] + wr[3] * rowSlopes[3];
}

// One sample of the integer search: bilinear weights of the four samples
// from (row0, col0), which an integer translation leaves unchanged. The
// search only needs the peak to the nearest pixel, so four taps in single
// precision do, at a fraction of the cost of the cubic samples.
struct SearchTap {
  std::ptrdiff_t index = 0;  // sample (row0, col0)
  float w00 = 0, w01 = 0, w10 = 0, w11 = 0;
};

inline float searchValue(const float* s, std::ptrdiff_t stride, const SearchTap& tap, std::ptrdiff_t offset) {
  const float* p = s + tap.index + offset;
  return tap.w00 * p[0] + tap.w01 * p[1] + tap.w10 * p[stride] + tap.w11 * p[stride + 1];
}

// Solves the symmetric positive definite 4 x 4 system m x = v in place
// (Cholesky); false when m is not safely positive definite.
bool solveSymmetric4(double m[4][4], double v[4]) {
  double l[4][4] = {};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j <= i; ++j) {
      double sum = m[i][j];
      for (int k = 0; k < j; ++k) sum -= l[i][k] * l[j][k];
      if (i == j) {
        if (!(sum > 1e-12 * (m[i][i] > 0 ? m[i][i] : 1.0))) return false;
        l[i][i] = std::sqrt(sum);
      } else {
        l[i][j] = sum / l[j][j];
      }
    }
  }
  for (int i = 0; i < 4; ++i) {
    double sum = v[i];
    for (int k = 0; k < i; ++k) sum -= l[i][k] * v[k];
    v[i] = sum / l[i][i];
  }
  for (int i = 3; i >= 0; --i) {
    double sum = v[i];
    for (int k = i + 1; k < 4; ++k) sum -= l[k][i] * v[k];
    v[i] = sum / l[i][i];
  }
  return true;
}

// Buffers of one call, sized once for the template so that measuring a
// point allocates nothing.
class PointMeasurer {
 public:
  PointMeasurer(const Image& a, const Image& b, const std::array<double, 9>& h, const PointRefinementOptions& o)
      : a_(a), b_(b), h_(h), o_(o), side_(2 * o.patchRadius + 1), n_(side_ * side_) {
    templ_.resize(n_);
    mappedRow_.resize(n_);
    mappedCol_.resize(n_);
    taps_.resize(n_);
  }

  RefinedPoint measure(double row, double col) {
    RefinedPoint out;
    if (!sampleTemplate(row, col) || !textured() || !mapTemplate(row, col)) return out;
    int bestRow = 0, bestCol = 0;
    if (!integerSearch(bestRow, bestCol)) return out;
    double tRow = bestRow, tCol = bestCol;
    std::array<double, 3> information;
    if (!subPixel(tRow, tCol, information)) return out;
    double sum, squares, cross;
    if (!sumsAt(tRow, tCol, sum, squares, cross)) return out;
    const double correlation = normalisedCorrelation(sum, squares, cross);
    out.row = centreRow_ + tRow;
    out.col = centreCol_ + tCol;
    out.correlation = static_cast<float>(correlation);
    out.information = information;
    out.kept = correlation >= o_.minCorrelation;
    return out;
  }

 private:
  // Template samples around (row, col) in a, centred on their mean.
  bool sampleTemplate(double row, double col) {
    const int r = o_.patchRadius;
    CubicCell cell;
    double sum = 0;
    for (int i = 0; i < side_; ++i) {
      for (int j = 0; j < side_; ++j) {
        if (!cubicCell(row + (i - r), col + (j - r), a_.rows, a_.cols, cell)) return false;
        const double v = cubicValue(a_.data.data(), a_.cols, cell);
        templ_[i * side_ + j] = v;
        sum += v;
      }
    }
    const double mean = sum / n_;
    templSquares_ = 0;
    for (double& v : templ_) {
      v -= mean;
      templSquares_ += v * v;
    }
    return true;
  }

  // Whether the template's gradients (central differences on its grid)
  // span both directions: the smaller eigenvalue of their mean outer
  // product is the mean squared gradient along the weakest direction.
  bool textured() const {
    double srr = 0, src = 0, scc = 0;
    int count = 0;
    for (int i = 1; i + 1 < side_; ++i) {
      for (int j = 1; j + 1 < side_; ++j) {
        const double gr = 0.5 * (templ_[(i + 1) * side_ + j] - templ_[(i - 1) * side_ + j]);
        const double gc = 0.5 * (templ_[i * side_ + j + 1] - templ_[i * side_ + j - 1]);
        srr += gr * gr;
        src += gr * gc;
        scc += gc * gc;
        ++count;
      }
    }
    if (count == 0) return false;
    srr /= count;
    src /= count;
    scc /= count;
    const double half = 0.5 * (srr - scc);
    const double root = std::sqrt(half * half + src * src);
    const double weakest = 0.5 * (srr + scc) - root;
    const double strongest = 0.5 * (srr + scc) + root;
    const double minGradient = o_.minGradient;
    return weakest > 0 && weakest >= minGradient * minGradient && weakest >= o_.minIsotropy * strongest;
  }

  // The template sample positions through the homography, and its centre.
  bool mapTemplate(double row, double col) {
    const int r = o_.patchRadius;
    if (!map(row, col, centreRow_, centreCol_)) return false;
    // A sample further out than the search window can reach is outside b
    // for every translation; the bound also keeps later integer conversions
    // in range.
    const double slack = o_.searchRadius + 1.0;
    for (int i = 0; i < side_; ++i) {
      for (int j = 0; j < side_; ++j) {
        double mr, mc;
        if (!map(row + (i - r), col + (j - r), mr, mc)) return false;
        if (!(mr >= -slack && mr <= b_.rows + slack && mc >= -slack && mc <= b_.cols + slack)) return false;
        mappedRow_[i * side_ + j] = mr;
        mappedCol_[i * side_ + j] = mc;
      }
    }
    return true;
  }

  // false behind the camera of b, or for a position out of range.
  bool map(double row, double col, double& mr, double& mc) const {
    return mapPoint(h_, row, col, mr, mc) && std::isfinite(mr) && std::isfinite(mc);
  }

  // Integer translation of the mapped positions with the highest
  // correlation. The taps are found once and only their index moves. Only
  // translations that leave every sample's cubic neighbourhood inside b are
  // tried, so that the sub-pixel step can start from any of them.
  bool integerSearch(int& bestRow, int& bestCol) {
    int minRow = b_.rows, maxRow = -b_.rows - 2, minCol = b_.cols, maxCol = -b_.cols - 2;
    for (int i = 0; i < n_; ++i) {
      const double r0 = std::floor(mappedRow_[i]);
      const double c0 = std::floor(mappedCol_[i]);
      const int ri = static_cast<int>(r0), ci = static_cast<int>(c0);
      const float fr = static_cast<float>(mappedRow_[i] - r0), fc = static_cast<float>(mappedCol_[i] - c0);
      taps_[i] = {static_cast<std::ptrdiff_t>(ri) * b_.cols + ci, (1 - fr) * (1 - fc), (1 - fr) * fc, fr * (1 - fc),
                  fr * fc};
      if (ri < minRow) minRow = ri;
      if (ri > maxRow) maxRow = ri;
      if (ci < minCol) minCol = ci;
      if (ci > maxCol) maxCol = ci;
    }
    const int s = o_.searchRadius;
    const int firstRow = std::max(-s, 1 - minRow), lastRow = std::min(s, b_.rows - 3 - maxRow);
    const int firstCol = std::max(-s, 1 - minCol), lastCol = std::min(s, b_.cols - 3 - maxCol);
    if (firstRow > lastRow || firstCol > lastCol) return false;
    const float* samples = b_.data.data();
    const std::ptrdiff_t stride = b_.cols;
    double best = -2;
    for (int dr = firstRow; dr <= lastRow; ++dr) {
      for (int dc = firstCol; dc <= lastCol; ++dc) {
        const std::ptrdiff_t offset = dr * stride + dc;
        double sum = 0, squares = 0, cross = 0;
        for (int i = 0; i < n_; ++i) {
          const double v = searchValue(samples, stride, taps_[i], offset);
          sum += v;
          squares += v * v;
          cross += v * templ_[i];
        }
        const double c = normalisedCorrelation(sum, squares, cross);
        if (c > best) {
          best = c;
          bestRow = dr;
          bestCol = dc;
        }
      }
    }
    return true;
  }

  // Correlation from the sums of b's samples, their squares and their
  // products with the (mean-free) template; 0 for a flat patch of b.
  double normalisedCorrelation(double sum, double squares, double cross) const {
    const double spread = squares - sum * sum / n_;
    const double denominator = spread * templSquares_;
    if (!(denominator > 0)) return 0;
    return cross / std::sqrt(denominator);
  }

  // Gauss-Newton on b(mapped + t) = gain * template + bias, from the best
  // integer translation; false when it fails to converge, a sample leaves
  // b or t leaves the search window. The window includes the half pixel
  // around its outer translations, which the integer search stands for.
  // information receives positionInformation of the last iteration.
  bool subPixel(double& tRow, double& tCol, std::array<double, 3>& information) const {
    // Photometric start: the least-squares gain and bias at the integer
    // translation, so that the first step is mostly a move of the position.
    double sum = 0, squares = 0, cross = 0;
    if (!sumsAt(tRow, tCol, sum, squares, cross) || !(templSquares_ > 0)) return false;
    double gain = cross / templSquares_;
    double bias = sum / n_;
    const float* samples = b_.data.data();
    const std::ptrdiff_t stride = b_.cols;
    const double window = o_.searchRadius + 0.5;
    for (int iteration = 0; iteration < o_.maxIterations; ++iteration) {
      double m[4][4] = {}, v[4] = {};
      CubicCell cell;
      for (int i = 0; i < n_; ++i) {
        if (!cubicCell(mappedRow_[i] + tRow, mappedCol_[i] + tCol, b_.rows, b_.cols, cell)) return false;
        double value, dRow, dCol;
        cubicWithGradient(samples, stride, cell, value, dRow, dCol);
        const double t = templ_[i];
        const double residual = value - gain * t - bias;
        const double j[4] = {dRow, dCol, -t, -1.0};
        for (int p = 0; p < 4; ++p) {
          v[p] -= j[p] * residual;
          for (int q = 0; q <= p; ++q) m[p][q] += j[p] * j[q];
        }
      }
      for (int p = 0; p < 4; ++p)
        for (int q = p + 1; q < 4; ++q) m[p][q] = m[q][p];
      information = positionInformation(m);
      if (!solveSymmetric4(m, v)) return false;
      tRow += v[0];
      tCol += v[1];
      gain += v[2];
      bias += v[3];
      if (!(std::abs(tRow) <= window && std::abs(tCol) <= window)) return false;
      if (std::sqrt(v[0] * v[0] + v[1] * v[1]) < kConvergedStep) return gain > 0;
    }
    return false;
  }

  // The translation's part of m once the gain and bias are free to absorb
  // what they can (its Schur complement); zeros when they cannot be
  // separated.
  static std::array<double, 3> positionInformation(const double m[4][4]) {
    const double g00 = m[2][2], g01 = m[2][3], g11 = m[3][3];
    const double det = g00 * g11 - g01 * g01;
    if (!(det > 0)) return {};
    const double i00 = g11 / det, i01 = -g01 / det, i11 = g00 / det;
    double s[2][2];
    for (int p = 0; p < 2; ++p)
      for (int q = 0; q < 2; ++q) {
        const double a = m[p][2] * i00 + m[p][3] * i01, b = m[p][2] * i01 + m[p][3] * i11;
        s[p][q] = m[p][q] - (a * m[q][2] + b * m[q][3]);
      }
    return {s[0][0], s[0][1], s[1][1]};
  }

  // Sums of b's samples at mapped + t, of their squares and of their
  // products with the template; false when a sample is outside b.
  bool sumsAt(double tRow, double tCol, double& sum, double& squares, double& cross) const {
    const float* samples = b_.data.data();
    const std::ptrdiff_t stride = b_.cols;
    sum = squares = cross = 0;
    CubicCell cell;
    for (int i = 0; i < n_; ++i) {
      if (!cubicCell(mappedRow_[i] + tRow, mappedCol_[i] + tCol, b_.rows, b_.cols, cell)) return false;
      const double value = cubicValue(samples, stride, cell);
      sum += value;
      squares += value * value;
      cross += value * templ_[i];
    }
    return true;
  }

  const Image& a_;
  const Image& b_;
  const std::array<double, 9>& h_;
  const PointRefinementOptions& o_;
  const int side_;
  const int n_;
  std::vector<double> templ_;  // mean-free template samples, row by row
  double templSquares_ = 0;    // sum of their squares
  std::vector<double> mappedRow_, mappedCol_;
  std::vector<SearchTap> taps_;  // of the mapped positions
  double centreRow_ = 0, centreCol_ = 0;
};

}  // namespace

std::vector<RefinedPoint> refinePoints(const Image& a, const Image& b,
                                       const std::vector<std::array<double, 2>>& pointsA,
                                       const std::array<double, 9>& homography,
                                       const PointRefinementOptions& options) {
  if (a.channels != 1 || b.channels != 1) throw std::invalid_argument("refinePoints: images must have one channel");
  if (options.patchRadius < 1 || options.searchRadius < 0 || options.maxIterations < 1)
    throw std::invalid_argument("refinePoints: patchRadius >= 1, searchRadius >= 0 and maxIterations >= 1 needed");
  std::vector<RefinedPoint> refined(pointsA.size());
  if (a.empty() || b.empty()) return refined;
  runSplit(static_cast<int>(pointsA.size()), std::max(1, options.threads), [&](int begin, int end) {
    PointMeasurer measurer(a, b, homography, options);
    for (int i = begin; i < end; ++i) refined[i] = measurer.measure(pointsA[i][0], pointsA[i][1]);
  });
  return refined;
}

Image toGrey(const Image& in) {
  Image out(in.rows, in.cols, 1);
  if (in.channels <= 0) return out;
  const size_t pixels = static_cast<size_t>(in.rows) * static_cast<size_t>(in.cols);
  const float count = static_cast<float>(in.channels);
  for (size_t p = 0; p < pixels; ++p) {
    const float* s = in.data.data() + p * in.channels;
    float sum = 0;
    for (int k = 0; k < in.channels; ++k) sum += s[k];
    out.data[p] = sum / count;
  }
  return out;
}

}  // namespace sw
