#include "image/image.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "image/tap_sums.h"
#include "numerics/constants.h"
#include "numerics/ordered_work.h"

// The hot loops of halving, packing, clamping and truncation are built
// twice, for AVX2 and for the base instruction set, and the one the
// processor runs is chosen when the program starts. Both make the same
// single-precision operations in the same order (no fused multiply-add:
// AVX2 alone does not bring it, and -ffp-contract=off forbids it anyway), so
// the samples are the same bits on any processor; the wider registers only
// do more at once.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SW_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define SW_WIDE_LOOPS
#endif

namespace sw {
namespace {

// Truncation toward zero, with values outside the 32-bit range (and
// not-a-number), which would make the cast undefined, taken as 0: the
// integer indefinite value the hardware conversion gives them has a low
// byte of 0 too. A selection and a conversion, which the compiler turns
// into vector code in the loops below.
inline int32_t truncationOrZero(float v) {
  const bool inRange = v > -2147483648.0f && v < 2147483648.0f;
  return static_cast<int32_t>(inRange ? v : 0.0f);
}

// Truncation toward zero, low 8 bits kept.
uint8_t lowByteOfTruncation(float v) {
  return static_cast<uint8_t>(static_cast<uint32_t>(truncationOrZero(v)) & 0xFFu);
}

// lowByteOfTruncation over a run of samples, in a loop without calls or
// branches that the compiler turns into vector conversions.
SW_WIDE_LOOPS void truncateToBytes(const float* in, uint8_t* out, int count) {
  for (int x = 0; x < count; ++x) out[x] = lowByteOfTruncation(in[x]);
}

// Whether v is a whole number from 0 to 255 with its sign bit clear (so
// not -0), its value stored as a byte either way: the float of its
// truncation must have v's very bits and fit in 8 bits (values beyond the
// 32-bit range, truncated as 0, then differ). Nonzero when it is not.
inline uint32_t packWholeSample(float v, uint8_t& out) {
  const int32_t whole = truncationOrZero(v);
  out = static_cast<uint8_t>(static_cast<uint32_t>(whole) & 0xFFu);
  return (std::bit_cast<uint32_t>(static_cast<float>(whole)) ^ std::bit_cast<uint32_t>(v)) |
         (static_cast<uint32_t>(whole) >> 8);
}

// Stores every sample as a byte and tells whether each was a whole number
// from 0 to 255 with its sign bit clear; one branch-free pass. Written in
// vectors of eight samples, packWholeSample lane by lane: the compiler
// leaves the plain loop of it as jumps.
SW_WIDE_LOOPS bool packWholeRun(const float* in, uint8_t* out, size_t count) {
  typedef float Floats __attribute__((vector_size(32)));
  typedef int32_t Ints __attribute__((vector_size(32)));
  typedef uint32_t Words __attribute__((vector_size(32)));
  typedef uint8_t Bytes __attribute__((vector_size(8)));
  Words bad = {};
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    Floats v;
    __builtin_memcpy(&v, in + i, sizeof v);
    const Ints inRange = (v > -2147483648.0f) & (v < 2147483648.0f);
    // v where in range, +0 elsewhere, as the selection of packWholeSample.
    const Floats safe = reinterpret_cast<Floats>(reinterpret_cast<Ints>(v) & inRange);
    const Ints whole = __builtin_convertvector(safe, Ints);
    const Floats back = __builtin_convertvector(whole, Floats);
    bad |= (reinterpret_cast<Words>(back) ^ reinterpret_cast<Words>(v)) | (reinterpret_cast<Words>(whole) >> 8);
    const Bytes bytes = __builtin_convertvector(reinterpret_cast<Words>(whole) & 0xFFu, Bytes);
    __builtin_memcpy(out + i, &bytes, sizeof bytes);
  }
  uint32_t anyBad = 0;
  for (int lane = 0; lane < 8; ++lane) anyBad |= bad[lane];
  for (; i < count; ++i) anyBad |= packWholeSample(in[i], out[i]);
  return anyBad == 0;
}

// Not-a-number and everything from 255 up become 255, everything below 0
// becomes 0 (-0 stays). Every sample is stored whether it changed or not,
// so the loop turns into vector compares and blends.
SW_WIDE_LOOPS void clampSamples(float* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    float v = samples[i];
    v = v < 255.0f ? v : 255.0f;
    v = v < 0.0f ? 0.0f : v;
    samples[i] = v;
  }
}

}  // namespace

void Image::resize(int r, int c, int k) {
  rows = r;
  cols = c;
  channels = k;
  const size_t n = static_cast<size_t>(r) * static_cast<size_t>(c) * static_cast<size_t>(k);
  if (n > data.capacity()) {
    // Fresh storage is zero already; the old is let go first, so the two
    // are never held at once.
    data = FloatSamples();
    data.resize(n);
  } else {
    data.assign(n, 0.0f);
  }
}

void Image::release() {
  rows = cols = channels = 0;
  data.clear();
  data.shrink_to_fit();
}

void Image::clampTo255(int threads) {
  const size_t stride = static_cast<size_t>(rowStride());
  runSplit(rows, usefulThreads(static_cast<int64_t>(data.size()), 262144, threads), [&](int firstRow, int endRow) {
    clampSamples(data.data() + firstRow * stride, (endRow - firstRow) * stride);
  });
}

void ByteImage::resize(int r, int c, int k) {
  rows = r;
  cols = c;
  channels = k;
  // Fresh storage is zero already: filling it again would only touch every
  // page once more.
  data = ByteSamples();
  data.resize(static_cast<size_t>(r) * static_cast<size_t>(c) * static_cast<size_t>(k));
}

void copyRegionToBytes(ByteImage& dest, int destRow, int destCol, const Image& source, int firstRow,
                       int firstCol, int lastRow, int lastCol, int threads) {
  const int k = dest.channels;
  if (source.channels == k) {
    // The region's rows are contiguous runs of samples in both images.
    const int samples = (lastCol - firstCol + 1) * k;
    if (samples <= 0 || lastRow < firstRow) return;
    const int rows = lastRow - firstRow + 1;
    runSplit(rows, usefulThreads(static_cast<int64_t>(rows) * samples, 262144, threads), [&](int begin, int end) {
      for (int r = firstRow + begin; r < firstRow + end; ++r)
        truncateToBytes(source.pixel(r, firstCol), dest.pixel(destRow + r - firstRow, destCol), samples);
    });
    return;
  }
  for (int r = firstRow; r <= lastRow; ++r)
    for (int c = firstCol; c <= lastCol; ++c) {
      const float* in = source.pixel(r, c);
      uint8_t* out = dest.pixel(destRow + r - firstRow, destCol + c - firstCol);
      for (int ch = 0; ch < k; ++ch) out[ch] = lowByteOfTruncation(in[ch]);
    }
}

namespace {

// The working images of a blur are reused once they are dead: a fresh
// allocation of a photograph-sized image costs a page fault per 4 KiB,
// which on some systems takes longer than the convolution itself.
// Shapes a working image whose every sample is written next: the storage is
// kept, and nothing is zero-filled only to be overwritten.
void reshapeForOverwrite(Image& image, int rows, int cols, int channels) {
  image.rows = rows;
  image.cols = cols;
  image.channels = channels;
  const size_t n = static_cast<size_t>(rows) * static_cast<size_t>(cols) * static_cast<size_t>(channels);
  // Growing in place would copy the old samples over, only for them to be
  // overwritten, and hold both storages at once.
  if (n > image.data.capacity()) image.data = FloatSamples();
  image.data.resize(n);
}

// Threads worth starting for a pass over the image: a thread costs about
// as much as a pass over a few hundred thousand samples.
int passThreads(const Image& image, int threads) {
  return usefulThreads(static_cast<int64_t>(image.data.size()), 262144, threads);
}

// Tile by tile, so that both the rows read and the rows written stay in the
// cache; a plain row walk writes a whole column of cache lines per row.
void transposeInto(const Image& in, Image& out, int threads) {
  reshapeForOverwrite(out, in.cols, in.rows, in.channels);
  const int k = in.channels;
  constexpr int kTile = 32;
  const int tileCols = (in.cols + kTile - 1) / kTile;
  // Each range of source columns fills its own rows of the result.
  runSplit(tileCols, passThreads(in, threads), [&](int firstTile, int endTile) {
    for (int r0 = 0; r0 < in.rows; r0 += kTile) {
      const int r1 = std::min(in.rows, r0 + kTile);
      for (int c0 = firstTile * kTile; c0 < std::min(in.cols, endTile * kTile); c0 += kTile) {
        const int c1 = std::min(in.cols, c0 + kTile);
        for (int c = c0; c < c1; ++c) {
          float* d = out.pixel(c, r0);
          for (int r = r0; r < r1; ++r, d += k) {
            const float* s = in.pixel(r, c);
            for (int ch = 0; ch < k; ++ch) d[ch] = s[ch];
          }
        }
      }
    }
  });
}

// The taps in the order they are added: the last first, as a convolution
// reads them.
std::vector<float> tapsInAddingOrder(const float* taps, int radius) {
  return std::vector<float>(std::make_reverse_iterator(taps + 2 * radius + 1), std::make_reverse_iterator(taps));
}

// One row convolved into o through scratch ((cols + 2 radius) x channels
// floats); sources has room for 2 radius + 1 pointers. Sample c of the
// result gets the products with row samples c - radius .. c + radius, the
// edge pixels replicated.
void convolveRow(const float* row, int cols, int k, const float* weights, int radius, float* o, float* scratch,
                 const float** sources) {
  for (int c = 0; c < radius; ++c)
    for (int ch = 0; ch < k; ++ch) scratch[c * k + ch] = row[ch];
  std::copy(row, row + static_cast<size_t>(cols) * k, scratch + static_cast<size_t>(radius) * k);
  for (int c = 0; c < radius; ++c)
    for (int ch = 0; ch < k; ++ch) scratch[(cols + radius + c) * k + ch] = row[(cols - 1) * k + ch];
  for (int t = 0; t <= 2 * radius; ++t) sources[t] = scratch + static_cast<size_t>(t) * k;
  sumTaps(sources, weights, 2 * radius + 1, cols * k, o);
}

// Rows firstRow..endRow-1 of the row convolution; rows are independent.
void convolveRowRange(const Image& in, const float* taps, int radius, Image& out, int firstRow, int endRow) {
  std::vector<float> scratch(static_cast<size_t>(in.cols + 2 * radius) * in.channels);
  const std::vector<float> weights = tapsInAddingOrder(taps, radius);
  std::vector<const float*> sources(2 * radius + 1);
  for (int r = firstRow; r < endRow; ++r)
    convolveRow(in.pixel(r, 0), in.cols, in.channels, weights.data(), radius, out.pixel(r, 0), scratch.data(),
                sources.data());
}

void convolveRowsInto(const Image& in, const float* taps, int radius, Image& out, int threads) {
  reshapeForOverwrite(out, in.rows, in.cols, in.channels);
  runSplit(in.rows, passThreads(in, threads), [&](int firstRow, int endRow) {
    convolveRowRange(in, taps, radius, out, firstRow, endRow);
  });
}

// Rows firstRow..endRow-1 of the separable convolution. The rows the column
// pass reads are convolved along the row just before they are first needed
// into a window of the last min(2 radius + 1, rows) of them (row i in slot
// i mod size), so no intermediate image of the whole picture is held. The
// column pass then gives each sample the products of the transposed row
// pass it replaces, in the same tap order (the first added to 0, the edge
// rows replicated), reading whole rows of the window.
void convolveSeparableRange(const Image& in, const float* taps, int radius, Image& out, float* window,
                            int windowRows, float* scratch, int firstRow, int endRow) {
  const size_t rowLength = static_cast<size_t>(in.cols) * static_cast<size_t>(in.channels);
  const int last = in.rows - 1;
  const std::vector<float> weights = tapsInAddingOrder(taps, radius);
  std::vector<const float*> sources(2 * radius + 1);
  auto slot = [&](int i) { return window + static_cast<size_t>(std::clamp(i, 0, last) % windowRows) * rowLength; };
  int next = std::max(0, firstRow - radius);
  for (int r = firstRow; r < endRow; ++r) {
    for (const int reach = std::min(last, r + radius); next <= reach; ++next)
      convolveRow(in.pixel(next, 0), in.cols, in.channels, weights.data(), radius, slot(next), scratch,
                  sources.data());
    for (int t = 0; t <= 2 * radius; ++t) sources[t] = slot(r - radius + t);
    sumTaps(sources.data(), weights.data(), 2 * radius + 1, static_cast<int>(rowLength),
            out.data.data() + static_cast<size_t>(r) * rowLength);
  }
}

// One row of halveImage from the two rows it averages: 0.25 x (((top left +
// top right) + bottom right) + bottom left) per channel. The usual channel
// counts get loops of their own, whose fixed stride lets the compiler keep
// several pixels in vector registers; the sums are the same.
template <int K>
void halveRowsOf(const float* top, const float* bottom, float* o, int cols) {
  for (int c = 0; c < cols; ++c) {
    const float* a = top + 2 * c * K;
    const float* e = bottom + 2 * c * K;
    for (int ch = 0; ch < K; ++ch) o[c * K + ch] = 0.25f * (a[ch] + a[K + ch] + e[K + ch] + e[ch]);
  }
}

SW_WIDE_LOOPS void halveRows(const float* top, const float* bottom, float* o, int cols, int k) {
  if (k == 3) {
    halveRowsOf<3>(top, bottom, o, cols);
  } else if (k == 1) {
    halveRowsOf<1>(top, bottom, o, cols);
  } else {
    for (int c = 0; c < cols; ++c) {
      const float* a = top + 2 * c * k;
      const float* e = bottom + 2 * c * k;
      for (int ch = 0; ch < k; ++ch) o[c * k + ch] = 0.25f * (a[ch] + a[k + ch] + e[k + ch] + e[ch]);
    }
  }
}

}  // namespace

Image transposeImage(const Image& in) {
  Image out;
  transposeInto(in, out, 1);
  return out;
}

Image halveImage(const Image& in) {
  Image out;
  reshapeForOverwrite(out, static_cast<int>(std::floor(in.rows * 0.5)), static_cast<int>(std::floor(in.cols * 0.5)),
                      in.channels);
  for (int r = 0; r < out.rows; ++r)
    halveRows(in.pixel(2 * r, 0), in.pixel(2 * r + 1, 0), out.pixel(r, 0), out.cols, in.channels);
  return out;
}

void gaussianKernel(float* taps, float sigma, int radius) {
  const float centre = 1.0f / (std::sqrt(kTwoPi) * sigma);
  taps[radius] = centre;
  float sum = centre;
  for (int i = 1; i <= radius; ++i) {
    // The falloff is evaluated in double and each tap rounded once when
    // stored, so the taps do not carry the error of a float exponential.
    const float t = static_cast<float>(centre * std::exp(-0.5 * (static_cast<double>(i) * i) /
                                                         (static_cast<double>(sigma) * sigma)));
    taps[radius + i] = t;
    taps[radius - i] = t;
    sum += 2.0f * t;
  }
  for (int i = 0; i < 2 * radius + 1; ++i) taps[i] /= sum;
}

Image convolveRows(const Image& in, const float* taps, int radius) {
  Image out;
  convolveRowsInto(in, taps, radius, out, 1);
  return out;
}

namespace {

// work holds each part's window of row-convolved rows and its row scratch;
// a loop of blurs keeps reusing the storage of both images. Each part
// convolves the rows its window needs itself, the few at its ends twice
// over, and every sample is computed as on one thread.
void convolveSeparableInto(const Image& in, const float* taps, int radius, Image& out, Image& work, int threads) {
  reshapeForOverwrite(out, in.rows, in.cols, in.channels);
  if (in.rows <= 0 || in.cols <= 0) return;
  const int parts = std::max(1, std::min(passThreads(in, threads), in.rows));
  const int windowRows = std::min(2 * radius + 1, in.rows);
  const size_t rowLength = static_cast<size_t>(in.cols) * static_cast<size_t>(in.channels);
  const size_t scratchLength = static_cast<size_t>(in.cols + 2 * radius) * static_cast<size_t>(in.channels);
  const size_t partLength = static_cast<size_t>(windowRows) * rowLength + scratchLength;
  reshapeForOverwrite(work, parts, static_cast<int>(partLength), 1);
  runSplit(parts, parts, [&](int firstPart, int endPart) {
    for (int p = firstPart; p < endPart; ++p) {
      float* window = work.data.data() + partLength * static_cast<size_t>(p);
      const int begin = static_cast<int>(static_cast<int64_t>(in.rows) * p / parts);
      const int end = static_cast<int>(static_cast<int64_t>(in.rows) * (p + 1) / parts);
      convolveSeparableRange(in, taps, radius, out, window, windowRows,
                             window + static_cast<size_t>(windowRows) * rowLength, begin, end);
    }
  });
}

// The separable convolution of image into itself, cut into parts of rows
// as convolveSeparableInto cuts it. Each part first row-convolves the rows
// of its neighbours that it reads (up to radius above and below its own),
// and all parts do so before any part overwrites a row; then each part
// convolves its own rows as convolveSeparableRange does, reading each of
// them before any row it reaches is overwritten. Every sample comes out as
// the out-of-place convolution gives it.
void convolveSeparableInPlace(Image& image, const float* taps, int radius, Image& work, int threads,
                              const RowVisitor& visit) {
  if (image.rows <= 0 || image.cols <= 0) return;
  const int rows = image.rows, last = rows - 1;
  const int parts = std::max(1, std::min(passThreads(image, threads), rows));
  const int windowRows = std::min(2 * radius + 1, rows);
  const size_t rowLength = static_cast<size_t>(image.cols) * static_cast<size_t>(image.channels);
  const size_t scratchLength = static_cast<size_t>(image.cols + 2 * radius) * static_cast<size_t>(image.channels);
  // Per part: the window, the rows below the part (row-convolved), one
  // convolved row on its way out, and the row pass's scratch.
  const size_t partLength =
      (static_cast<size_t>(windowRows) + static_cast<size_t>(radius) + 1) * rowLength + scratchLength;
  reshapeForOverwrite(work, parts, static_cast<int>(partLength), 1);
  const std::vector<float> weights = tapsInAddingOrder(taps, radius);
  auto partBegin = [&](int p) { return static_cast<int>(static_cast<int64_t>(rows) * p / parts); };
  struct PartBuffers {
    float* window;
    float* below;
    float* out;
    float* scratch;
  };
  auto buffers = [&](int p) {
    float* base = work.data.data() + partLength * static_cast<size_t>(p);
    float* below = base + static_cast<size_t>(windowRows) * rowLength;
    float* out = below + static_cast<size_t>(radius) * rowLength;
    return PartBuffers{base, below, out, out + rowLength};
  };
  auto slot = [&](float* window, int i) {
    return window + static_cast<size_t>(std::clamp(i, 0, last) % windowRows) * rowLength;
  };
  runSplit(parts, parts, [&](int firstPart, int endPart) {
    std::vector<const float*> sources(2 * radius + 1);
    for (int p = firstPart; p < endPart; ++p) {
      const PartBuffers b = buffers(p);
      const int begin = partBegin(p), end = partBegin(p + 1);
      for (int i = std::max(0, begin - radius); i < begin; ++i)
        convolveRow(image.pixel(i, 0), image.cols, image.channels, weights.data(), radius, slot(b.window, i),
                    b.scratch, sources.data());
      for (int i = end; i <= std::min(last, end + radius - 1); ++i)
        convolveRow(image.pixel(i, 0), image.cols, image.channels, weights.data(), radius,
                    b.below + static_cast<size_t>(i - end) * rowLength, b.scratch, sources.data());
    }
  });
  runSplit(parts, parts, [&](int firstPart, int endPart) {
    std::vector<const float*> sources(2 * radius + 1);
    for (int p = firstPart; p < endPart; ++p) {
      const PartBuffers b = buffers(p);
      const int begin = partBegin(p), end = partBegin(p + 1);
      int next = begin;
      for (int r = begin; r < end; ++r) {
        for (const int reach = std::min(last, r + radius); next <= reach; ++next) {
          if (next < end) {
            convolveRow(image.pixel(next, 0), image.cols, image.channels, weights.data(), radius,
                        slot(b.window, next), b.scratch, sources.data());
          } else {
            const float* kept = b.below + static_cast<size_t>(next - end) * rowLength;
            std::copy(kept, kept + rowLength, slot(b.window, next));
          }
        }
        for (int t = 0; t <= 2 * radius; ++t) sources[t] = slot(b.window, r - radius + t);
        sumTaps(sources.data(), weights.data(), 2 * radius + 1, static_cast<int>(rowLength), b.out);
        if (visit) visit(r, b.out);
        std::copy(b.out, b.out + rowLength, image.pixel(r, 0));
      }
    }
  });
}

}  // namespace

Image convolveSeparable(const Image& in, const float* taps, int radius, int threads) {
  Image out, work;
  convolveSeparableInto(in, taps, radius, out, work, threads);
  return out;
}

void gaussianBlurInto(const Image& in, float sigma, Image& out, Image& work, int threads) {
  const int radius = static_cast<int>(std::floor(3.0f * sigma + 0.5f));
  if (radius <= 0) {
    reshapeForOverwrite(out, in.rows, in.cols, in.channels);
    std::copy(in.data.begin(), in.data.end(), out.data.begin());
    return;
  }
  std::vector<float> taps(2 * radius + 1);
  gaussianKernel(taps.data(), sigma, radius);
  convolveSeparableInto(in, taps.data(), radius, out, work, threads);
}

void gaussianBlurInPlace(Image& image, float sigma, Image& work, int threads, const RowVisitor& visit) {
  const int radius = static_cast<int>(std::floor(3.0f * sigma + 0.5f));
  if (radius <= 0) {
    if (visit)
      for (int r = 0; r < image.rows; ++r) visit(r, image.pixel(r, 0));
    return;
  }
  std::vector<float> taps(2 * radius + 1);
  gaussianKernel(taps.data(), sigma, radius);
  convolveSeparableInPlace(image, taps.data(), radius, work, threads, visit);
}

Image gaussianBlur(const Image& in, float sigma, int threads) {
  Image out, work;
  gaussianBlurInto(in, sigma, out, work, threads);
  return out;
}

Image imageDifference(const Image& a, const Image& b) {
  Image out;
  reshapeForOverwrite(out, a.rows, a.cols, a.channels);
  for (size_t i = 0; i < a.data.size(); ++i) out.data[i] = a.data[i] - b.data[i];
  return out;
}

void extendOutsideSpans(Image& image, const ValidSpans& spans, int threads) {
  const int k = image.channels;
  const int parts = passThreads(image, threads);
  // Rows, then columns; each range writes only its own rows or columns.
  runSplit(image.rows, parts, [&](int firstRow, int endRow) {
    std::vector<float> l(static_cast<size_t>(k)), r(static_cast<size_t>(k));
    for (int i = firstRow; i < endRow; ++i) {
      const int left = spans.left[i], right = spans.right[i];
      std::copy(image.pixel(i, left), image.pixel(i, left) + k, l.begin());
      std::copy(image.pixel(i, right), image.pixel(i, right) + k, r.begin());
      for (int c = 0; c < left; ++c)
        for (int ch = 0; ch < k; ++ch) image.pixel(i, c)[ch] = 0.5f * l[ch];
      for (int c = right + 1; c < image.cols; ++c)
        for (int ch = 0; ch < k; ++ch) image.pixel(i, c)[ch] = 0.5f * r[ch];
    }
  });
  runSplit(image.cols, parts, [&](int firstCol, int endCol) {
    std::vector<float> t(static_cast<size_t>(k)), b(static_cast<size_t>(k));
    for (int j = firstCol; j < endCol; ++j) {
      const int top = spans.top[j], bottom = spans.bottom[j];
      std::copy(image.pixel(top, j), image.pixel(top, j) + k, t.begin());
      std::copy(image.pixel(bottom, j), image.pixel(bottom, j) + k, b.begin());
      for (int r = 0; r < top; ++r)
        for (int ch = 0; ch < k; ++ch) image.pixel(r, j)[ch] += 0.5f * t[ch];
      for (int r = bottom + 1; r < image.rows; ++r)
        for (int ch = 0; ch < k; ++ch) image.pixel(r, j)[ch] += 0.5f * b[ch];
    }
  });
}

void zeroOutsideSpansInRow(float* samples, int row, int cols, int channels, const ValidSpans& spans) {
  const size_t k = static_cast<size_t>(channels);
  const int left = spans.left[row], right = spans.right[row];
  std::fill(samples, samples + static_cast<size_t>(left) * k, 0.0f);
  if (right + 1 < cols) std::fill(samples + static_cast<size_t>(right + 1) * k, samples + cols * k, 0.0f);
  // Within the row's span, what lies above or below its column's span.
  for (int j = std::max(left, 0); j <= right && j < cols; ++j)
    if (row < spans.top[j] || row > spans.bottom[j]) std::fill(samples + j * k, samples + (j + 1) * k, 0.0f);
}

void zeroOutsideSpans(Image& image, const ValidSpans& spans, int threads) {
  runSplit(image.rows, passThreads(image, threads), [&](int firstRow, int endRow) {
    for (int i = firstRow; i < endRow; ++i) zeroOutsideSpansInRow(image.pixel(i, 0), i, image.cols, image.channels, spans);
  });
}

void maskedGaussianBlurInPlace(Image& image, float sigma, const ValidSpans& spans, Image& work, int threads,
                               const RowVisitor& visit) {
  extendOutsideSpans(image, spans, threads);
  // A row is read for the blur before its result is stored, so the
  // extension can be taken out of it again then.
  gaussianBlurInPlace(image, sigma, work, threads, [&](int row, float* samples) {
    zeroOutsideSpansInRow(image.pixel(row, 0), row, image.cols, image.channels, spans);
    zeroOutsideSpansInRow(samples, row, image.cols, image.channels, spans);
    if (visit) visit(row, samples);
  });
}

Image maskedGaussianBlur(const Image& image, float sigma, const ValidSpans& spans, int threads) {
  Image out = image, work;
  maskedGaussianBlurInPlace(out, sigma, spans, work, threads);
  return out;
}

void applyChannelGains(Image& image, const std::vector<float>& gains) {
  const int k = image.channels;
  const size_t pixels = static_cast<size_t>(image.rows) * static_cast<size_t>(image.cols);
  for (size_t p = 0; p < pixels; ++p)
    for (int ch = 0; ch < k; ++ch) image.data[p * k + ch] *= gains[ch];
}

bool packWholeSamples(const Image& image, ByteImage& bytes) {
  bytes.resize(image.rows, image.cols, image.channels);
  // In runs, so that a picture of fractions (a halved photograph) is given
  // up at its first run rather than after a pass over all of it.
  constexpr size_t kRun = 16384;
  const size_t count = image.data.size();
  for (size_t first = 0; first < count; first += kRun) {
    if (!packWholeRun(image.data.data() + first, bytes.data.data() + first, std::min(kRun, count - first))) {
      bytes = ByteImage();
      return false;
    }
  }
  return true;
}

void unpackBytes(const ByteImage& bytes, Image& out) {
  reshapeForOverwrite(out, bytes.rows, bytes.cols, bytes.channels);
  std::transform(bytes.data.begin(), bytes.data.end(), out.data.begin(), [](uint8_t v) { return static_cast<float>(v); });
}

void photographWindow(const ByteImage& photograph, const PixelWindow& window, Image& out) {
  const PixelWindow kept = clipWindow(window, photograph.rows, photograph.cols);
  reshapeForOverwrite(out, kept.rows, kept.cols, photograph.channels);
  const size_t run = static_cast<size_t>(kept.cols) * photograph.channels;
  for (int r = 0; r < kept.rows; ++r) {
    const uint8_t* in = photograph.pixel(kept.firstRow + r, kept.firstCol);
    std::transform(in, in + run, out.pixel(r, 0), [](uint8_t v) { return static_cast<float>(v); });
  }
}

void halvedPhotograph(const ByteImage& photograph, int halvings, Image& out) {
  const int k = photograph.channels;
  const int rows = photograph.rows / 2, cols = photograph.cols / 2;
  reshapeForOverwrite(out, rows, cols, k);
  for (int r = 0; r < rows; ++r) {
    const uint8_t* a = photograph.pixel(2 * r, 0);
    const uint8_t* b = photograph.pixel(2 * r + 1, 0);
    float* o = out.pixel(r, 0);
    for (int c = 0; c < cols; ++c)
      for (int ch = 0; ch < k; ++ch) {
        const int i = 2 * k * c + ch;
        o[k * c + ch] = 0.25f * static_cast<float>(a[i] + a[i + k] + b[i] + b[i + k]);
      }
  }
  for (int h = 1; h < halvings; ++h) out = halveImage(out);
}

}  // namespace sw
