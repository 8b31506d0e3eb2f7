/*
 * Shrinks images by area averaging and interpolates single positions with a stretched cubic or
 * Lanczos kernel. Both treat the axes separately: areaReduce gets column and row weights from
 * areaAxis and applies them in two passes, while KernelSampler::sample gets its row and column
 * weights from taps and combines them. scaleTransform gives the coordinate change that matches a
 * reduction. Weights along an axis are normalised to sum to one, so flat areas keep their value.
 */
#include "render/resampling.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sw {
namespace {

// One axis of an area reduction: per output pixel the first input index
// and the covered fraction of each input pixel it reaches.
struct AreaAxis {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // count[i] entries per output pixel, in order
  // Start of a pixel's run in weights. Runs differ in length, so it cannot be worked out from the
  // pixel index.
  std::vector<int> offset;
};

// With inSize 8, outSize 5 and scale 0.625 the step is 1.6: output 1 spans input 1.6 to 3.2,
// starts at pixel 1 and covers 0.4, 1 and 0.2 of three pixels, which gives weights 0.25, 0.625 and
// 0.125.
AreaAxis areaAxis(int inSize, int outSize, float scale) {
  AreaAxis axis;
  axis.first.resize(outSize);
  axis.count.resize(outSize);
  axis.offset.resize(outSize);
  // Double precision for the borders, so that they do not drift over long
  // rows; each weight is rounded once.
  const double step = 1.0 / static_cast<double>(scale);
  for (int i = 0; i < outSize; ++i) {
    const double lo = std::min(i * step, static_cast<double>(inSize));
    const double hi = std::min((i + 1) * step, static_cast<double>(inSize));
    int a = static_cast<int>(std::floor(lo));
    const int b = std::max(a + 1, static_cast<int>(std::ceil(hi)));
    a = std::min(a, inSize - 1);
    axis.first[i] = a;
    axis.offset[i] = static_cast<int>(axis.weights.size());
    double total = 0.0;
    std::vector<double> w;
    for (int j = a; j < b && j < inSize; ++j) {
      const double cover = std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j));
      w.push_back(std::max(0.0, cover));
      total += w.back();
    }
    if (!(total > 0.0)) {
      // An output pixel past the input's end repeats the last pixel.
      w.assign(1, 1.0);
      total = 1.0;
    }
    for (double x : w) axis.weights.push_back(static_cast<float>(x / total));
    axis.count[i] = static_cast<int>(w.size());
  }
  return axis;
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = 3.14159265358979323846 * x;
  return std::sin(px) / px;
}

}  // namespace

Image areaReduce(const Image& in, float scale) {
  const int k = in.channels;
  const int outRows = std::max(1, static_cast<int>(std::lround(in.rows * static_cast<double>(scale))));
  const int outCols = std::max(1, static_cast<int>(std::lround(in.cols * static_cast<double>(scale))));
  const AreaAxis across = areaAxis(in.cols, outCols, scale);
  const AreaAxis down = areaAxis(in.rows, outRows, scale);

  // Along the rows first, then down the columns.
  Image narrow(in.rows, outCols, k);
  // Both passes add into their target in place, so they rely on a new Image starting at zero.
  for (int r = 0; r < in.rows; ++r) {
    float* o = narrow.pixel(r, 0);
    for (int c = 0; c < outCols; ++c, o += k) {
      const float* w = &across.weights[across.offset[c]];
      const float* p = in.pixel(r, across.first[c]);
      for (int t = 0; t < across.count[c]; ++t, p += k)
        for (int ch = 0; ch < k; ++ch) o[ch] += w[t] * p[ch];
    }
  }
  Image out(outRows, outCols, k);
  const size_t rowLength = static_cast<size_t>(outCols) * k;
  for (int r = 0; r < outRows; ++r) {
    float* o = out.pixel(r, 0);
    const float* w = &down.weights[down.offset[r]];
    for (int t = 0; t < down.count[r]; ++t) {
      const float* p = narrow.pixel(down.first[r] + t, 0);
      for (size_t x = 0; x < rowLength; ++x) o[x] += w[t] * p[x];
    }
  }
  return out;
}

Matrix scaleTransform(float scale) {
  // The centre of pixel i lies at i + 0.5, so i maps to (i + 0.5) * scale - 0.5. With scale 0.5,
  // input pixels 0 and 1 land at -0.25 and 0.25, on either side of output pixel 0.
  const float offset = (scale - 1.0f) / 2.0f;
  return Matrix::fromRows({{scale, 0.0f, offset}, {0.0f, scale, offset}, {0.0f, 0.0f, 1.0f}});
}

KernelSampler::KernelSampler(ResampleMethod method, float spacing)
    : method_(method), spacing_(std::clamp(spacing, 1.0f, kKernelReach)) {
  const float lobes = method == ResampleMethod::Lanczos ? 3.0f : 2.0f;
  // At most 3 * 2 = 6 source pixels to a side, hence no more than 12 taps, which fits kMaxTaps.
  support_ = lobes * spacing_;
}

float KernelSampler::kernel(float x) const {
  const double t = std::fabs(static_cast<double>(x));
  if (method_ == ResampleMethod::Lanczos) {
    if (t >= 3.0) return 0.0f;
    return static_cast<float>(sinc(t) * sinc(t / 3.0));
  }
  // Keys' cubic convolution with a = -0.5 (Catmull-Rom).
  if (t < 1.0) return static_cast<float>((1.5 * t - 2.5) * t * t + 1.0);
  if (t < 2.0) return static_cast<float>(((-0.5 * t + 2.5) * t - 4.0) * t + 2.0);
  return 0.0f;
}

int KernelSampler::taps(float x, int n, int* index, float* weight) const {
  const int first = static_cast<int>(std::floor(x - support_)) + 1;
  const int last = static_cast<int>(std::ceil(x + support_)) - 1;
  int count = 0;
  float total = 0.0f;
  for (int i = first; i <= last && count < kMaxTaps; ++i) {
    const float w = kernel((static_cast<float>(i) - x) / spacing_);
    if (w == 0.0f) continue;
    // The weight comes from the unclamped position, so near a border the edge pixel can be listed
    // several times, each time with its own weight.
    index[count] = std::clamp(i, 0, n - 1);
    weight[count] = w;
    total += w;
    ++count;
  }
  for (int t = 0; t < count; ++t) weight[t] /= total;
  return count;
}

void KernelSampler::sample(const WindowedImage& source, float row, float col, float* out) const {
  int rowIndex[kMaxTaps], colIndex[kMaxTaps];
  float rowWeight[kMaxTaps], colWeight[kMaxTaps];
  const int nr = taps(row, source.rows, rowIndex, rowWeight);
  const int nc = taps(col, source.cols, colIndex, colWeight);
  const int k = source.channels;
  float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int a = 0; a < nr; ++a) {
    float line[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int b = 0; b < nc; ++b) {
      float scratch[kMaxSampledChannels];
      const float* p = source.pixelFloats(rowIndex[a], colIndex[b], scratch);
      if (const float* g = source.gains) {
        for (int ch = 0; ch < k && ch < 4; ++ch) line[ch] += colWeight[b] * (p[ch] * g[ch]);
      } else {
        for (int ch = 0; ch < k && ch < 4; ++ch) line[ch] += colWeight[b] * p[ch];
      }
    }
    for (int ch = 0; ch < k && ch < 4; ++ch) sum[ch] += rowWeight[a] * line[ch];
  }
  // The kernels have negative lobes, so a value next to a strong edge can leave the source's
  // range; it is passed on unclamped. Channels past the fourth are not written.
  for (int ch = 0; ch < k && ch < 4; ++ch) out[ch] = sum[ch];
}

}  // namespace sw
