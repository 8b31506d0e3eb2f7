// Pixel containers and the few image operations everything else is built
// from: halving, separable Gaussian blur, span-aware extension for masked
// blurs, channel gains and the conversion of float blocks to 8-bit output.
//
// Samples are row-major with interleaved channels: sample (r, c, k) lives at
// k + (c + r * cols) * channels. Colour samples stay on the 0..255 scale of
// the source file. Operations do not check sizes or indices.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "image/photo_metadata.h"
#include "image/zeroed_storage.h"

namespace sw {

struct PanoramaXmp;
class ByteImage;

// Whether loading turns a photograph upright by its EXIF orientation tag.
// Every read of one photograph in a run must use the same choice, so that
// sizes and cameras agree.
enum class ExifOrientation { Apply, Ignore };

// Whether a greyscale JPEG file is read as three equal channels, as every
// picture is by default, or as the one channel it has: a third of the
// memory and of the work for whatever treats each channel alike.
enum class GreyFiles { AsColour, AsGrey };

// Size of a photograph or working image: (rows, cols, channels).
struct ImageSize {
  int rows = 0;
  int cols = 0;
  int channels = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// A rectangle of pixels: rows firstRow..firstRow + rows - 1 and columns
// firstCol..firstCol + cols - 1.
struct PixelWindow {
  int firstRow = 0;
  int firstCol = 0;
  int rows = 0;
  int cols = 0;
  friend bool operator==(const PixelWindow&, const PixelWindow&) = default;
};

// The part of window inside a picture of rows x cols (empty when none is).
inline PixelWindow clipWindow(const PixelWindow& window, int rows, int cols) {
  const int r0 = std::clamp(window.firstRow, 0, rows), c0 = std::clamp(window.firstCol, 0, cols);
  const int r1 = std::clamp(window.firstRow + std::max(0, window.rows), r0, rows);
  const int c1 = std::clamp(window.firstCol + std::max(0, window.cols), c0, cols);
  return PixelWindow{r0, c0, r1 - r0, c1 - c0};
}

// Storage of float samples. Fresh storage comes from the zeroed storage
// (pages the system has just zeroed, or kept ones cleared by one memset),
// so a new zero image costs no pass of its own over memory; and growing by
// resize() leaves the new samples as the storage holds them (zero when
// fresh, old samples when reused) for images whose every sample is written
// next.
template <class T>
struct SampleAllocator {
  using value_type = T;
  SampleAllocator() = default;
  template <class U>
  SampleAllocator(const SampleAllocator<U>&) noexcept {}  // NOLINT: rebinding converts implicitly
  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
    void* p = allocateZeroed(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept { releaseZeroed(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  friend bool operator==(const SampleAllocator&, const SampleAllocator<U>&) noexcept {
    return true;
  }
};

using FloatSamples = std::vector<float, SampleAllocator<float>>;

// Samples compare equal to a plain list of the same values.
inline bool operator==(const FloatSamples& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Storage of byte samples (a panorama of several megabytes), from the same
// zeroed storage.
using ByteSamples = std::vector<uint8_t, SampleAllocator<uint8_t>>;

inline bool operator==(const ByteSamples& a, const std::vector<uint8_t>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Float image. The size fields are public for reading; change them only
// through resize() and release() so that they always match the samples.
class Image {
 public:
  Image() = default;
  Image(int rows, int cols, int channels) { resize(rows, cols, channels); }

  // All samples become 0; storage large enough is kept.
  void resize(int rows, int cols, int channels);
  // Empty image: all counts 0, no samples.
  void release();
  // True when the image has no pixels.
  bool empty() const { return rows <= 0 || cols <= 0; }
  // (rows, cols, channels).
  ImageSize size() const { return {rows, cols, channels}; }

  // Address of sample (row, col, channel); the pixel's other channels
  // follow it. Unchecked.
  float* pixel(int row, int col, int channel = 0) {
    return data.data() + channel + (static_cast<size_t>(col) + static_cast<size_t>(row) * cols) * channels;
  }
  const float* pixel(int row, int col, int channel = 0) const {
    return data.data() + channel + (static_cast<size_t>(col) + static_cast<size_t>(row) * cols) * channels;
  }
  // Samples from one row to the next: cols * channels.
  int rowStride() const { return cols * channels; }

  // Every sample to [0, 255]; not-a-number becomes 255. Large images are
  // done in row ranges on up to `threads` threads.
  void clampTo255(int threads = 1);

  // Replaces the image by the decoded JPEG file, three channels of 0..255
  // (greyscale and CMYK files are converted), turned upright by its EXIF
  // orientation unless told to ignore it. Returns the file's EXIF data.
  // Throws JpegError naming the file when it cannot be opened or decoded;
  // the image is then empty.
  PhotoMetadata loadJpeg(const std::string& path, ExifOrientation exifOrientation = ExifOrientation::Apply);
  // As loadJpeg, followed by halveImage as many times as halvings says for
  // the photograph's upright size (three channels), to the bit the same
  // picture: the first halving is summed while the rows are decoded (sums
  // of whole numbers, exact in any order), so a reduced photograph never
  // holds memory for the whole one as floats, only for a quarter of it.
  // With GreyFiles::AsGrey a greyscale file gives one channel, the samples
  // of each of the three loadJpeg would give.
  //
  // Given photograph, the upright photograph's own samples are kept there
  // too, as bytes, from the same decode: three channels, or one for a
  // greyscale file (the samples loadJpegWindow gives with GreyFiles::AsGrey),
  // so that a later read at the photograph's own scale needs no second
  // decode. It is empty when the file fails.
  PhotoMetadata loadJpegHalved(const std::string& path, ExifOrientation exifOrientation,
                               const std::function<int(const ImageSize& upright)>& halvings,
                               GreyFiles grey = GreyFiles::AsColour, ByteImage* photograph = nullptr);
  // As loadJpeg, keeping only the window of the upright picture (clipped to
  // it): the same samples as loadJpeg's in that window, while the rows are
  // decoded one by one, so a photograph needed at its own scale for a small
  // part of the output never holds memory for the whole of it as floats.
  // Greyscale files as for loadJpegHalved.
  PhotoMetadata loadJpegWindow(const std::string& path, ExifOrientation exifOrientation, const PixelWindow& window,
                               GreyFiles grey = GreyFiles::AsColour);

  int rows = 0;
  int cols = 0;
  int channels = 0;
  FloatSamples data;
};

// 8-bit image, the output format of rendering.
class ByteImage {
 public:
  ByteImage() = default;
  ByteImage(int rows, int cols, int channels) { resize(rows, cols, channels); }

  // Frees the old samples; all new samples are 0.
  void resize(int rows, int cols, int channels);
  // True when the image has no pixels.
  bool empty() const { return rows <= 0 || cols <= 0; }
  // Address of sample (row, col, channel). Unchecked.
  uint8_t* pixel(int row, int col, int channel = 0) {
    return data.data() + channel + (static_cast<size_t>(col) + static_cast<size_t>(row) * cols) * channels;
  }
  const uint8_t* pixel(int row, int col, int channel = 0) const {
    return data.data() + channel + (static_cast<size_t>(col) + static_cast<size_t>(row) * cols) * channels;
  }

  // Encodes the samples as RGB (cols wide, rows high) at the given quality,
  // with the panorama XMP when given. Throws JpegError naming the file when
  // it cannot be created or written.
  void writeJpeg(const std::string& path, int quality, const PanoramaXmp* panorama = nullptr) const;

  int rows = 0;
  int cols = 0;
  int channels = 0;
  ByteSamples data;
};

// A picture of rows x cols of which image holds the window starting at
// (firstRow, firstCol): pixel() takes the whole picture's coordinates, so
// that samplers compute positions, bounds and weights exactly as for the
// whole picture. A whole image converts to the window at (0, 0).
//
// A whole picture of bytes (a photograph kept as decoded) is read in place
// as well: samplers take each byte as the float of its value, which is
// what unpackBytes would have stored, so they give the same bits without a
// float copy four times its size. Then image is null and pixel() must not
// be called; pixelFloats() serves both.
//
// With gains (one per channel) the picture is image's samples times them:
// samplers multiply each sample they read, which gives the very floats
// applyChannelGains would have stored, without a copy of the image.
// Samplers read pictures of at most this many channels (photographs have
// one or three); a pixel converted from bytes needs this much room.
constexpr int kMaxSampledChannels = 4;

struct WindowedImage {
  WindowedImage(const Image& whole)  // NOLINT: an image is its own window
      : image(&whole), rows(whole.rows), cols(whole.cols), channels(whole.channels) {}
  WindowedImage(const Image& part, int firstRow, int firstCol, int rows, int cols)
      : image(&part), firstRow(firstRow), firstCol(firstCol), rows(rows), cols(cols), channels(part.channels) {}
  explicit WindowedImage(const ByteImage& whole)
      : image(nullptr), bytes(&whole), rows(whole.rows), cols(whole.cols), channels(whole.channels) {}

  const float* pixel(int row, int col) const { return image->pixel(row - firstRow, col - firstCol); }
  const uint8_t* bytePixel(int row, int col) const { return bytes->pixel(row - firstRow, col - firstCol); }
  // Pixel (row, col) as floats: the stored ones, or the bytes converted
  // into scratch (room for channels).
  const float* pixelFloats(int row, int col, float* scratch) const {
    if (!bytes) return pixel(row, col);
    const uint8_t* p = bytePixel(row, col);
    for (int ch = 0; ch < channels; ++ch) scratch[ch] = static_cast<float>(p[ch]);
    return scratch;
  }

  const Image* image;
  const ByteImage* bytes = nullptr;
  int firstRow = 0;
  int firstCol = 0;
  int rows = 0;
  int cols = 0;
  int channels = 0;
  const float* gains = nullptr;
};

// Stores the image's samples as bytes when every one is a whole number
// from 0 to 255 (not -0), as in a photograph just decoded: a quarter of the
// memory, and unpackBytes gives back the very same floats. Returns false,
// leaving bytes empty, when any sample is something else.
bool packWholeSamples(const Image& image, ByteImage& bytes);
// The byte samples as floats, into out (resized).
void unpackBytes(const ByteImage& bytes, Image& out);

// From a photograph kept as bytes (loadJpegHalved's photograph), the very
// floats a decode of its file would give: the window loadJpegWindow keeps
// (clipped to the picture), or the picture halved as loadJpegHalved halves
// it (halvings of at least 1: the first from the sums of four bytes, which
// are whole numbers and so the same in any order, the rest by halveImage).
void photographWindow(const ByteImage& photograph, const PixelWindow& window, Image& out);
void halvedPhotograph(const ByteImage& photograph, int halvings, Image& out);

// Per-row and per-column inclusive bounds of an image's valid region.
struct ValidSpans {
  std::vector<int> left;    // per row
  std::vector<int> right;   // per row
  std::vector<int> top;     // per column
  std::vector<int> bottom;  // per column
};

// Copies source rows firstRow..lastRow, columns firstCol..lastCol (inclusive)
// to the destination at (destRow, destCol), each sample truncated toward
// zero with its low 8 bits stored. Large regions of images with the same
// channels are copied in row ranges on up to `threads` threads.
void copyRegionToBytes(ByteImage& dest, int destRow, int destCol, const Image& source, int firstRow,
                       int firstCol, int lastRow, int lastCol, int threads = 1);
// W x H x K image with result(i, j) = in(j, i), all channels.
Image transposeImage(const Image& in);
// floor(H / 2) x floor(W / 2) plain 2 x 2 box average; an odd last row or
// column is dropped.
Image halveImage(const Image& in);
// 2r + 1 normalised Gaussian taps for sigma, written to taps.
void gaussianKernel(float* taps, float sigma, int radius);
// Every row convolved with the 2r + 1 taps, edges replicated.
Image convolveRows(const Image& in, const float* taps, int radius);
// Rows convolved, then columns, with the same taps; every sample sums its
// products in tap order in both passes. Large images are cut into row
// ranges done on up to `threads` threads; every sample is computed exactly
// as on one.
Image convolveSeparable(const Image& in, const float* taps, int radius, int threads = 1);
// Radius floor(3 sigma + 0.5); a radius of 0 returns a copy. Threads as for
// convolveSeparable.
Image gaussianBlur(const Image& in, float sigma, int threads = 1);
// The same blur into out, with work as working storage (a window of
// 2r + 1 row-convolved rows per thread, not a whole intermediate image):
// both keep their storage when it is large enough, so a loop of blurs
// allocates nothing once its images have grown. in must not be out or work.
void gaussianBlurInto(const Image& in, float sigma, Image& out, Image& work, int threads = 1);
// Sees row `row` of a result (channels x cols floats) before it is stored,
// and may change it.
using RowVisitor = std::function<void(int row, float* samples)>;
// The same blur of image into itself, with work as for gaussianBlurInto:
// no second image. Given visit, each row of the blurred image is handed to
// it before it is stored, while image still holds that row's old samples
// (and every row below it); rows of different row ranges may be visited
// on different threads at once, each row once.
void gaussianBlurInPlace(Image& image, float sigma, Image& work, int threads = 1, const RowVisitor& visit = {});
// a - b sample by sample (equal sizes).
Image imageDifference(const Image& a, const Image& b);
// Fills the region outside the spans from the nearest valid pixels: a row
// pass sets the pixels left and right of a row's span to half its edge
// pixel, then a column pass adds half the column's edge pixel (after the
// row pass) above and below the column's span. Large images are done on
// up to `threads` threads, every sample as on one.
void extendOutsideSpans(Image& image, const ValidSpans& spans, int threads = 1);
// Sets every sample outside the row spans and outside the column spans to
// 0; threads as for extendOutsideSpans.
void zeroOutsideSpans(Image& image, const ValidSpans& spans, int threads = 1);
// zeroOutsideSpans of row `row` alone, given as cols pixels of channels
// floats (a row of the image or a copy of one).
void zeroOutsideSpansInRow(float* samples, int row, int cols, int channels, const ValidSpans& spans);
// Blur that does not darken the borders of a warped image: extend, blur,
// zero outside the spans again. The image is left as it is.
Image maskedGaussianBlur(const Image& image, float sigma, const ValidSpans& spans, int threads = 1);
// The same blur of image into itself, with work as for gaussianBlurInto.
// Given visit, each row of the result is handed to it (as by
// gaussianBlurInPlace) while image holds that row as it was, zeroed outside
// the spans: for an image that is 0 outside its spans (every warped piece),
// exactly its old samples.
void maskedGaussianBlurInPlace(Image& image, float sigma, const ValidSpans& spans, Image& work, int threads = 1,
                               const RowVisitor& visit = {});
// Multiplies channel k by gains[k]; gains needs one entry per channel.
void applyChannelGains(Image& image, const std::vector<float>& gains);

}  // namespace sw
