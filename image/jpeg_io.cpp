#include "image/jpeg_io.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <jpeglib.h>

#include "image/file_access.h"
#include "image/jpeg_coefficient_arrays.h"
#include "image/image.h"
#include "image/panorama_xmp.h"
#include "image/photo_metadata.h"

namespace sw {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return.
// We jump back to the caller's frame and turn the message into an exception
// there, after the library object has been destroyed.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  // The first warning, kept to be reported with the file's name.
  char warning[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// Replaces the library's printing of warnings (level -1), which names no
// file; trace messages (level >= 0) stay silent as with the defaults.
void onMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  if (info->err->num_warnings++ == 0) (*info->err->format_message)(info, manager->warning);
}

thread_local JpegWarningSink* currentWarningSink = nullptr;


struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The file opened for the library when it is a regular file, or null
// (problem and wrongKind as openRegularFile gives them).
FilePtr openForDecoding(const std::string& path, std::string* problem, bool* wrongKind) {
  const int fd = openRegularFile(path, problem, wrongKind);
  FilePtr file(fd >= 0 ? ::fdopen(fd, "rb") : nullptr);
  if (!file && fd >= 0) ::close(fd);
  return file;
}

// Errors jump back to the frame that set errors.jump; warnings are kept,
// the first of them formatted, for the caller to report or drop.
void useErrorManager(jpeg_decompress_struct& info, ErrorManager& errors) {
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = onError;
  errors.base.emit_message = onMessage;
}

// Adobe writes CMYK inverted (0 = full ink); nearly every CMYK JPEG in the
// wild follows it, so the plain product gives the RGB value.
void cmykRowToRgb(const uint8_t* cmyk, uint8_t* rgb, int width) {
  for (int x = 0; x < width; ++x) {
    const int k = cmyk[4 * x + 3];
    for (int ch = 0; ch < 3; ++ch) rgb[3 * x + ch] = static_cast<uint8_t>((cmyk[4 * x + ch] * k + 127) / 255);
  }
}

void greyRowToRgb(const uint8_t* grey, uint8_t* rgb, int width) {
  for (int x = 0; x < width; ++x) rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = grey[x];
}

// Receives a decoded file: its size once, then its rows in order, RGB or,
// for a greyscale file given to a sink that keeps grey, one byte a pixel.
struct ScanlineSink {
  virtual ~ScanlineSink() = default;
  virtual bool keepsGrey() const { return false; }
  // greyFile: the file is greyscale (its rows may still come as RGB).
  virtual void begin(int width, int height, int channels, bool greyFile) = 0;
  virtual void row(int index, const uint8_t* pixels) = 0;
};

// Decodes row by row, so that callers need no buffer of the whole file's
// bytes. Returns false when the file cannot be opened; throws JpegError naming it when it is no
// regular file (a FIFO would block the read forever) or the library rejects
// it.
bool decodeRows(const std::string& path, ScanlineSink& sink) {
  std::string problem;
  bool wrongKind = false;
  FilePtr file = openForDecoding(path, &problem, &wrongKind);
  if (wrongKind) throw JpegError(problem);
  if (!file) return false;
  jpeg_decompress_struct info;
  ErrorManager errors;
  useErrorManager(info, errors);
  // Everything the jump skips lives outside this frame or is trivially
  // destructible, so longjmp is safe here.
  std::vector<uint8_t> decoded, rgbRow;
  CoefficientArrays arrays;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    throw JpegError(path + ": " + errors.message);
  }
  jpeg_create_decompress(&info);
  holdCoefficientArraysInZeroedStorage(info, arrays);
  jpeg_stdio_src(&info, file.get());
  jpeg_read_header(&info, TRUE);
  const long long claimed = static_cast<long long>(info.image_width) * static_cast<long long>(info.image_height);
  if (claimed > kMaxPhotographPixels) {
    const std::string size = std::to_string(info.image_width) + " x " + std::to_string(info.image_height);
    jpeg_destroy_decompress(&info);
    throw JpegError(path + ": " + size + " pixels is more than the " +
                    std::to_string(kMaxPhotographPixels / 1000000) + " megapixels a photograph may have");
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // Grey is expanded here rather than by the library: the 6b interface has
  // no grey-to-RGB conversion, and this works with every release.
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  const bool expandGrey = grey && !sink.keepsGrey();
  info.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  const int width = static_cast<int>(info.output_width);
  const int height = static_cast<int>(info.output_height);
  // The sink may fail (out of memory); the library object must not leak.
  try {
    decoded.resize(static_cast<size_t>(width) * (cmyk ? 4 : grey ? 1 : 3));
    rgbRow.resize(static_cast<size_t>(width) * 3);
    sink.begin(width, height, grey && !expandGrey ? 1 : 3, grey);
  } catch (...) {
    jpeg_destroy_decompress(&info);
    throw;
  }
  while (info.output_scanline < info.output_height) {
    const int index = static_cast<int>(info.output_scanline);
    JSAMPROW target = decoded.data();
    jpeg_read_scanlines(&info, &target, 1);
    const uint8_t* rgb = decoded.data();
    if (cmyk) {
      cmykRowToRgb(decoded.data(), rgbRow.data(), width);
      rgb = rgbRow.data();
    } else if (expandGrey) {
      greyRowToRgb(decoded.data(), rgbRow.data(), width);
      rgb = rgbRow.data();
    }
    try {
      sink.row(index, rgb);
    } catch (...) {
      jpeg_destroy_decompress(&info);
      throw;
    }
  }
  jpeg_finish_decompress(&info);
  const bool warned = errors.base.num_warnings > 0;
  jpeg_destroy_decompress(&info);
  if (warned) reportJpegWarning(path, errors.warning);
  return true;
}

}  // namespace

bool readJpegDimensions(const std::string& path, int& width, int& height) {
  FilePtr file = openForDecoding(path, nullptr, nullptr);
  if (!file) return false;
  jpeg_decompress_struct info;
  ErrorManager errors;
  // Warnings are counted and dropped: the decode reports them.
  useErrorManager(info, errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file.get());
  jpeg_read_header(&info, TRUE);
  width = static_cast<int>(info.image_width);
  height = static_cast<int>(info.image_height);
  jpeg_destroy_decompress(&info);
  return true;
}

struct JpegStreamWriter::State {
  jpeg_compress_struct info;
  ErrorManager errors;
  FilePtr file;
  bool started = false;
  bool finished = false;
  bool committed = false;
  // The panorama XMP written ahead of the picture, if any.
  std::optional<PanoramaXmp> written;
};

JpegStreamWriter::JpegStreamWriter(const std::string& path, int width, int height, int quality,
                                   const PanoramaXmp* panorama)
    : state_(nullptr), path_(path) {
  const std::string partial = path + ".part";
  // Something other than our own leftover in the partial file's place is
  // refused by name rather than written through.
  if (std::string inTheWay = partFileProblem(path); !inTheWay.empty()) throw JpegError(inTheWay);
  const int fd = createPartFile(path, nullptr);
  FilePtr file(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
  if (!file) {
    if (fd >= 0) {
      ::close(fd);
      std::remove(partial.c_str());
    }
    std::fprintf(stderr, "can't open %s\n", path.c_str());
    throw JpegError("can't open " + path + " for writing");
  }
  auto state = std::make_unique<State>();
  state->file = std::move(file);
  jpeg_compress_struct& info = state->info;
  ErrorManager& errors = state->errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = onError;
  if (setjmp(errors.jump)) {
    if (state->started) jpeg_destroy_compress(&info);
    state->file.reset();
    std::remove(partial.c_str());
    throw JpegError(path + ": " + errors.message);
  }
  jpeg_create_compress(&info);
  state->started = true;
  jpeg_stdio_dest(&info, state->file.get());
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // Made before the encoder starts, so that a failure throws from here
  // with nothing to unwind but the partial file.
  std::string segment;
  if (panorama) {
    try {
      segment = panoramaXmpSegment(*panorama);
    } catch (const std::exception& e) {
      jpeg_destroy_compress(&info);
      state->file.reset();
      std::remove(partial.c_str());
      throw JpegError("could not write the panorama metadata of " + path + ": " + e.what());
    }
  }
  jpeg_start_compress(&info, TRUE);
  if (panorama) {
    // Right after the JFIF header, where exiv2 adds it.
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(segment.data()),
                      static_cast<unsigned int>(segment.size()));
    state->written = *panorama;
  }
  state_ = state.release();
}

JpegStreamWriter::~JpegStreamWriter() {
  if (!state_) return;
  if (state_->started) jpeg_destroy_compress(&state_->info);
  state_->file.reset();
  if (!state_->committed) std::remove((path_ + ".part").c_str());
  delete state_;
}

void JpegStreamWriter::writeRows(const uint8_t* rgb, int count) {
  jpeg_compress_struct& info = state_->info;
  if (setjmp(state_->errors.jump)) throw JpegError(path_ + ": " + state_->errors.message);
  const size_t rowBytes = static_cast<size_t>(info.image_width) * 3;
  for (int i = 0; i < count && info.next_scanline < info.image_height; ++i) {
    JSAMPROW row = const_cast<uint8_t*>(rgb + static_cast<size_t>(i) * rowBytes);
    jpeg_write_scanlines(&info, &row, 1);
  }
}

void JpegStreamWriter::finish() {
  jpeg_compress_struct& info = state_->info;
  if (setjmp(state_->errors.jump)) throw JpegError(path_ + ": " + state_->errors.message);
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  state_->started = false;
  FILE* file = state_->file.get();
  const bool written = std::fflush(file) == 0 && !std::ferror(file) && ::fsync(::fileno(file)) == 0;
  const bool closed = std::fclose(state_->file.release()) == 0;
  if (!written || !closed) throw JpegError("could not write " + path_);
  state_->finished = true;
}

void JpegStreamWriter::commit(const PanoramaXmp* panorama) {
  if (!state_->finished) finish();
  const std::string partial = path_ + ".part";
  // The metadata goes into the partial file too, so that the final name
  // never holds a panorama without it; once rewritten with it, the file is
  // synced again before it takes the final name.
  if (panorama && !(state_->written && *state_->written == *panorama)) {
    try {
      writePanoramaXmp(partial, *panorama);
    } catch (const std::exception& e) {
      throw JpegError("could not write the panorama metadata of " + path_ + ": " + e.what());
    }
    if (!syncFile(partial)) throw JpegError("could not write " + path_);
  }
  if (std::rename(partial.c_str(), path_.c_str()) != 0) throw JpegError("could not write " + path_);
  state_->committed = true;
}

void encodeJpeg(const std::string& path, const uint8_t* rgb, int width, int height, int quality,
                const PanoramaXmp* panorama) {
  JpegStreamWriter writer(path, width, height, quality, panorama);
  writer.writeRows(rgb, height);
  writer.commit(panorama);
}

namespace {

// Decoded rows straight into the float samples, each pixel to its upright
// place: no second copy of the photograph in bytes or turned. With halving
// asked for, each pixel is added into its place in the halved picture
// instead (the last row or column of an odd side dropped, as halveImage
// does) and the sums are scaled once at the end.
class FloatRows : public ScanlineSink {
 public:
  // With a window only its rows and columns of the upright picture are
  // kept (a photograph decoded for part of the output); it applies without
  // halvings only.
  // With photograph the upright picture's own samples are kept there as
  // well, as bytes: one channel for a greyscale file, three otherwise.
  FloatRows(Image& image, int orientation, const std::function<int(const ImageSize&)>* halvings,
            const PixelWindow* window, bool keepGrey, ByteImage* photograph = nullptr)
      : image_(image),
        orientation_(orientation),
        halvings_(halvings),
        window_(window),
        keepGrey_(keepGrey),
        photograph_(photograph) {}

  bool keepsGrey() const override { return keepGrey_; }

  void begin(int width, int height, int channels, bool greyFile) override {
    storedRows_ = height;
    storedCols_ = width;
    k_ = channels;
    const bool swapped = orientationSwapsSides(orientation_);
    const int rows = swapped ? width : height, cols = swapped ? height : width;
    if (photograph_) {
      photographChannels_ = greyFile ? 1 : 3;
      // Every sample is written from the rows.
      photograph_->resize(rows, cols, photographChannels_);
    }
    levels_ = halvings_ ? (*halvings_)(ImageSize{rows, cols, 3}) : 0;
    if (levels_ > 0) {
      halfRows_ = static_cast<int>(std::floor(rows * 0.5));
      halfCols_ = static_cast<int>(std::floor(cols * 0.5));
      image_.resize(halfRows_, halfCols_, k_);
    } else {
      kept_ = window_ ? clipWindow(*window_, rows, cols) : PixelWindow{0, 0, rows, cols};
      whole_ = kept_ == PixelWindow{0, 0, rows, cols};
      image_.resize(kept_.rows, kept_.cols, k_);
    }
  }

  void row(int index, const uint8_t* bytes) override {
    if (photograph_) keepPhotographRow(index, bytes);
    if (levels_ > 0 && orientation_ == 1) {
      halveUnturnedRow(index, bytes);
      return;
    }
    if (levels_ > 0) {
      for (int c = 0; c < storedCols_; ++c) {
        int r = 0, k = 0;
        uprightPosition(orientation_, storedRows_, storedCols_, index, c, r, k);
        r >>= 1;
        k >>= 1;
        if (r >= halfRows_ || k >= halfCols_) continue;
        float* out = image_.pixel(r, k);
        for (int ch = 0; ch < k_; ++ch) out[ch] += static_cast<float>(bytes[k_ * c + ch]);
      }
      return;
    }
    if (orientation_ == 1 && whole_) {
      float* out = image_.pixel(index, 0);
      const int n = image_.rowStride();
      for (int i = 0; i < n; ++i) out[i] = static_cast<float>(bytes[i]);
      return;
    }
    if (orientation_ == 1) {
      // An unturned window is a run of each of its rows.
      const int r = index - kept_.firstRow;
      if (r < 0 || r >= kept_.rows) return;
      float* out = image_.pixel(r, 0);
      const uint8_t* in = bytes + static_cast<size_t>(kept_.firstCol) * k_;
      const int n = image_.rowStride();
      for (int i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]);
      return;
    }
    for (int c = 0; c < storedCols_; ++c) {
      int r = 0, k = 0;
      uprightPosition(orientation_, storedRows_, storedCols_, index, c, r, k);
      r -= kept_.firstRow;
      k -= kept_.firstCol;
      if (r < 0 || r >= kept_.rows || k < 0 || k >= kept_.cols) continue;
      float* out = image_.pixel(r, k);
      for (int ch = 0; ch < k_; ++ch) out[ch] = static_cast<float>(bytes[k_ * c + ch]);
    }
  }

  // The rest of the halvings, once every row is in.
  void finishHalvings() {
    if (levels_ <= 0) return;
    if (orientation_ != 1)
      for (float& v : image_.data) v = 0.25f * v;
    for (int h = 1; h < levels_; ++h) image_ = halveImage(image_);
  }

 private:
  // An unturned picture's rows pair as they come: the first of a pair is
  // summed by neighbouring pixels into whole numbers, the second adds its
  // own and the pair's four-pixel sums are scaled into place. Every sum is
  // a whole number below 2^24, so it is the float sum of the general path
  // in any order, and 0.25 times it the same sample.
  void halveUnturnedRow(int index, const uint8_t* bytes) {
    const int r = index >> 1;
    if (r >= halfRows_) return;
    const int n = halfCols_ * k_;
    if (pairSums_.size() != static_cast<size_t>(n)) pairSums_.assign(static_cast<size_t>(n), 0);
    uint16_t* sums = pairSums_.data();
    const int pair = 2 * k_;
    if ((index & 1) == 0) {
      for (int k = 0; k < halfCols_; ++k)
        for (int ch = 0; ch < k_; ++ch)
          sums[k_ * k + ch] = static_cast<uint16_t>(bytes[pair * k + ch] + bytes[pair * k + k_ + ch]);
      return;
    }
    float* out = image_.pixel(r, 0);
    for (int k = 0; k < halfCols_; ++k)
      for (int ch = 0; ch < k_; ++ch)
        out[k_ * k + ch] =
            0.25f * static_cast<float>(sums[k_ * k + ch] + bytes[pair * k + ch] + bytes[pair * k + k_ + ch]);
  }

  // The row's pixels to their upright places in the kept photograph; a
  // greyscale file's rows come as three equal channels (or one), of which
  // the first is kept.
  void keepPhotographRow(int index, const uint8_t* bytes) {
    const int kept = photographChannels_;
    if (orientation_ == 1) {
      uint8_t* out = photograph_->pixel(index, 0);
      if (kept == k_) {
        std::copy(bytes, bytes + static_cast<size_t>(storedCols_) * k_, out);
      } else {
        for (int c = 0; c < storedCols_; ++c) out[c] = bytes[k_ * c];
      }
      return;
    }
    for (int c = 0; c < storedCols_; ++c) {
      int r = 0, k = 0;
      uprightPosition(orientation_, storedRows_, storedCols_, index, c, r, k);
      uint8_t* out = photograph_->pixel(r, k);
      for (int ch = 0; ch < kept; ++ch) out[ch] = bytes[k_ * c + ch];
    }
  }

  Image& image_;
  std::vector<uint16_t> pairSums_;
  int orientation_;
  const std::function<int(const ImageSize&)>* halvings_;
  int storedRows_ = 0, storedCols_ = 0;
  int levels_ = 0;
  int halfRows_ = 0, halfCols_ = 0;
  const PixelWindow* window_;
  bool keepGrey_;
  ByteImage* photograph_;
  int photographChannels_ = 3;
  // Channels of the rows and of the picture: 1 for a greyscale file kept
  // as such, 3 otherwise.
  int k_ = 3;
  // The part of the upright picture kept, and whether that is all of it.
  PixelWindow kept_;
  bool whole_ = true;
};

// exiv2 opens the file by name and would wait on a FIFO forever: refuse
// what is no regular file before it looks.
void refuseWrongKind(const std::string& path) {
  std::string problem;
  bool wrongKind = false;
  const int probe = openRegularFile(path, &problem, &wrongKind);
  if (wrongKind) throw JpegError(problem);
  if (probe >= 0) ::close(probe);
}

PhotoMetadata decodeInto(Image& image, const std::string& path, ExifOrientation exifOrientation,
                         const std::function<int(const ImageSize&)>* halvings, const PixelWindow* window = nullptr,
                         GreyFiles grey = GreyFiles::AsColour, ByteImage* photograph = nullptr) {
  image.release();
  if (photograph) *photograph = ByteImage();
  refuseWrongKind(path);
  PhotoMetadata metadata = readPhotoMetadata(path);
  const int orientation = exifOrientation == ExifOrientation::Apply ? metadata.orientation : 1;
  FloatRows sink(image, orientation, halvings, window, grey == GreyFiles::AsGrey, photograph);
  try {
    // The error names the file; saying it on standard error as well would
    // report one missing photograph twice.
    if (!decodeRows(path, sink)) throw JpegError("can't open " + path);
    sink.finishHalvings();
  } catch (...) {
    image.release();
    if (photograph) *photograph = ByteImage();
    throw;
  }
  return metadata;
}

}  // namespace

PhotoMetadata Image::loadJpeg(const std::string& path, ExifOrientation exifOrientation) {
  return decodeInto(*this, path, exifOrientation, nullptr);
}

PhotoMetadata Image::loadJpegHalved(const std::string& path, ExifOrientation exifOrientation,
                                    const std::function<int(const ImageSize& upright)>& halvings, GreyFiles grey,
                                    ByteImage* photograph) {
  return decodeInto(*this, path, exifOrientation, &halvings, nullptr, grey, photograph);
}

PhotoMetadata Image::loadJpegWindow(const std::string& path, ExifOrientation exifOrientation,
                                    const PixelWindow& window, GreyFiles grey) {
  return decodeInto(*this, path, exifOrientation, nullptr, &window, grey);
}

void reportJpegWarning(const std::string& path, const std::string& message) {
  if (currentWarningSink) {
    currentWarningSink->warn(path, message);
  } else {
    std::fprintf(stderr, "Warning: %s: %s\n", path.c_str(), message.c_str());
  }
}

JpegWarningScope::JpegWarningScope(JpegWarningSink& sink) : previous_(currentWarningSink) {
  currentWarningSink = &sink;
}

JpegWarningScope::~JpegWarningScope() { currentWarningSink = previous_; }

void ByteImage::writeJpeg(const std::string& path, int quality, const PanoramaXmp* panorama) const {
  encodeJpeg(path, data.data(), cols, rows, quality, panorama);
}

}  // namespace sw
