#include "features/scale_space.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "features/lookup_tables.h"
#include "numerics/ordered_work.h"

namespace sw {

namespace {

// The kernels' taps from the centre outwards, spread to full width.
constexpr float kKernel0[5] = {0.06f, 0.24f, 0.4f, 0.24f, 0.06f};
constexpr float kKernel1[7] = {0.04f, 0.1f, 0.22f, 0.28f, 0.22f, 0.1f, 0.04f};
constexpr float kKernel2[9] = {0.02f, 0.0514f, 0.1183f, 0.1951f, 0.2305f, 0.1951f, 0.1183f, 0.0514f, 0.02f};

// Filters one row into out (which may be the row itself) through buffer
// (cols + 2 * Half floats).
template <int Half>
void blurRow(const float* row, float* out, int cols, const float* taps, float* buffer) {
  constexpr int kTaps = 2 * Half + 1;
  for (int t = 0; t < Half; ++t) buffer[t] = row[0];
  std::memcpy(buffer + Half, row, static_cast<size_t>(cols) * sizeof(float));
  for (int t = 0; t < Half; ++t) buffer[Half + cols + t] = row[cols - 1];
  for (int j = 0; j < cols; ++j) {
    float sum = 0.0f;
    for (int t = 0; t < kTaps; ++t) sum += taps[t] * buffer[j + t];
    out[j] = sum;
  }
}

// Filters kBlurColumns interleaved columns of length rows + 2 * Half and
// writes the first width of them back to columns c0.. of the image.
template <int Half>
void blurColumns(LevelImage& image, int c0, int width, const float* taps, float* buffer) {
  constexpr int kTaps = 2 * Half + 1;
  constexpr int kW = kBlurColumns;
  const int rows = image.rows;
  const int extended = rows + 2 * Half;
  for (int i = 0; i < extended; ++i) {
    const int source = std::clamp(i - Half, 0, rows - 1);
    const float* in = image.row[source] + c0;
    float* out = buffer + static_cast<size_t>(i) * kW;
    int k = 0;
    for (; k < width; ++k) out[k] = in[k];
    for (; k < kW; ++k) out[k] = 0.0f;
  }
  for (int i = 0; i < rows; ++i) {
    float sum[kW] = {};
    const float* window = buffer + static_cast<size_t>(i) * kW;
    for (int t = 0; t < kTaps; ++t) {
      const float tap = taps[t];
      const float* line = window + t * kW;
      for (int k = 0; k < kW; ++k) sum[k] += tap * line[k];
    }
    float* out = image.row[i] + c0;
    if (width == kW) {
      for (int k = 0; k < kW; ++k) out[k] = sum[k];
    } else {
      for (int k = 0; k < width; ++k) out[k] = sum[k];
    }
  }
}

// Threads worth starting for a pass over a level image: a thread costs about
// as much as filtering some tens of thousands of samples.
int levelThreads(const LevelImage& image, int threads) {
  return usefulThreads(static_cast<int64_t>(image.rows) * std::max(image.cols, 0), 65536, threads);
}

template <int Half>
void blurWith(const LevelImage& source, LevelImage& image, const float* taps, FeaturePool& pool,
              BlurScratch& scratch, int threads) {
  const int rows = image.rows;
  const int cols = image.cols;
  if (rows <= 0 || cols <= 0) return;
  threads = levelThreads(image, threads);
  if (threads > 1) {
    // Rows, then blocks of columns, shared out; each range filters through
    // a buffer of its own, every sample as the plain loops filter it.
    runSplit(rows, threads, [&](int begin, int end) {
      std::vector<float> buffer(static_cast<size_t>(cols) + 2 * Half);
      for (int r = begin; r < end; ++r) blurRow<Half>(source.row[r], image.row[r], cols, taps, buffer.data());
    });
    const int blocks = (cols + kBlurColumns - 1) / kBlurColumns;
    runSplit(blocks, threads, [&](int begin, int end) {
      std::vector<float> buffer((static_cast<size_t>(rows) + 2 * Half) * kBlurColumns);
      for (int b = begin; b < end; ++b) {
        const int c0 = b * kBlurColumns;
        blurColumns<Half>(image, c0, std::min(kBlurColumns, cols - c0), taps, buffer.data());
      }
    });
    return;
  }
  // One buffer serves both passes: a row needs cols + 2 Half floats, the
  // column pass kBlurColumns interleaved columns of rows + 2 Half floats.
  const size_t needed = static_cast<size_t>(std::max(rows, (cols + kBlurColumns - 1) / kBlurColumns)) + 2 * Half;
  if (needed > scratch.capacity) {
    const size_t grown = std::max(needed, 2 * scratch.capacity);
    scratch.samples = pool.allocateArray<float>(grown * kBlurColumns, kScratchPool);
    scratch.capacity = grown;
  }
  for (int r = 0; r < rows; ++r) blurRow<Half>(source.row[r], image.row[r], cols, taps, scratch.samples);
  for (int c0 = 0; c0 < cols; c0 += kBlurColumns)
    blurColumns<Half>(image, c0, std::min(kBlurColumns, cols - c0), taps, scratch.samples);
}

}  // namespace

int blurKernelTaps(int kernel) { return kernel == 0 ? 5 : kernel == 1 ? 7 : 9; }

const float* blurKernel(int kernel) { return kernel == 0 ? kKernel0 : kernel == 1 ? kKernel1 : kKernel2; }

void blurLevelImage(LevelImage& image, int kernel, FeaturePool& pool, BlurScratch& scratch, int threads) {
  blurLevelImage(image, image, kernel, pool, scratch, threads);
}

void blurLevelImage(const LevelImage& source, LevelImage& destination, int kernel, FeaturePool& pool,
                    BlurScratch& scratch, int threads) {
  switch (kernel) {
    case 0: blurWith<2>(source, destination, kKernel0, pool, scratch, threads); break;
    case 1: blurWith<3>(source, destination, kKernel1, pool, scratch, threads); break;
    default: blurWith<4>(source, destination, kKernel2, pool, scratch, threads); break;
  }
}

LevelImage* doubleLevelImage(const LevelImage& in, FeaturePool& pool, int slot) {
  const int rows = std::max(0, 2 * in.rows - 2);
  const int cols = std::max(0, 2 * in.cols - 2);
  LevelImage* out = allocateLevelImage(pool, rows, cols, slot);
  for (int i = 0; i + 1 < in.rows; ++i) {
    const float* a = in.row[i];
    const float* b = in.row[i + 1];
    float* even = out->row[2 * i];
    float* odd = out->row[2 * i + 1];
    for (int j = 0; j + 1 < in.cols; ++j) {
      even[2 * j] = a[j];
      even[2 * j + 1] = (a[j] + a[j + 1]) / 2;
      odd[2 * j] = (a[j] + b[j]) / 2;
      odd[2 * j + 1] = (a[j] + a[j + 1] + b[j] + b[j + 1]) / 4;
    }
  }
  return out;
}

LevelImage* reduceLevelImage(const LevelImage& in, FeaturePool& pool, int slot) {
  const int rows = 2 * in.rows / 3;
  const int cols = 2 * in.cols / 3;
  LevelImage* out = allocateLevelImage(pool, rows, cols, slot);
  for (int i = 0; i < rows; ++i) {
    const int rm = 3 * (i / 2) + 1;
    const int rn = (i % 2 == 0) ? 3 * (i / 2) : 3 * (i / 2) + 2;
    const float* near = in.row[rn];
    const float* middle = in.row[rm];
    float* o = out->row[i];
    for (int j = 0; j < cols; ++j) {
      const int cm = 3 * (j / 2) + 1;
      const int cn = (j % 2 == 0) ? 3 * (j / 2) : 3 * (j / 2) + 2;
      o[j] = 0.5625f * near[cn] + 0.1875f * (near[cm] + middle[cn]) + 0.0625f * middle[cm];
    }
  }
  return out;
}

void subtractLevelImage(LevelImage& image, const LevelImage& other) {
  const size_t count = static_cast<size_t>(image.rows) * static_cast<size_t>(image.cols);
  if (count == 0) return;
  float* a = image.row[0];
  const float* b = other.row[0];
  for (size_t k = 0; k < count; ++k) a[k] -= b[k];
}

namespace {

// Gradient magnitude and angle at every other column of row r.
void gradientRow(const LevelImage& g, LevelImage& magnitude, LevelImage& angle, const float* table, int r) {
  const float* above = g.row[r - 1];
  const float* here = g.row[r];
  const float* below = g.row[r + 1];
  float* m = magnitude.row[r];
  float* a = angle.row[r];
  for (int c = 1; c + 1 <= g.cols - 1; c += 2) {
    const float dx = here[c + 1] - here[c - 1];
    const float dy = above[c] - below[c];
    m[c] = std::sqrt(dx * dx + dy * dy);
    a[c] = atan2FromTable(table, dy, dx);
  }
}

}  // namespace

void computeGradients(const LevelImage& g, LevelImage& magnitude, LevelImage& angle, int threads) {
  const float* table = atanTable();
  // Every other row from row 1 on, shared out as pairs of rows.
  const int pairs = std::max(0, (g.rows - 1) / 2);
  runSplit(pairs, levelThreads(g, threads), [&](int begin, int end) {
    for (int r = 2 * begin + 1; r < 2 * end + 1; r += 2) gradientRow(g, magnitude, angle, table, r);
  });
}

}  // namespace sw
