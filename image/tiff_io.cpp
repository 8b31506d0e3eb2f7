/*
 * Moves RGB pictures to and from TIFF through libtiff, holding one band of rows in memory at a
 * time. The writer collects rows in a band and cuts it into tiles when it is full or the picture
 * ends; the reader decodes a band when the next row lies past the one it holds. Encoded tiles can
 * also pass straight from reader to writer, bypassing both bands. Writing goes in order: all rows
 * from the top, then finish, then the rename in commit. What libtiff complains about is kept per
 * thread and ends up in the thrown TiffError.
 */
#include "image/tiff_io.h"

#include <unistd.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "image/file_access.h"

namespace sw {
namespace {

// The first message libtiff gives about one file, kept to be thrown with
// the file's name instead of printed.
struct Messages {
  std::string first;
};

// Keeps the first message because later ones tend to be consequences of it. Text beyond 511
// characters is cut off. Returning 1 tells libtiff the message is dealt with, so its global
// handler does not print it as well.
int onTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* messages = static_cast<Messages*>(user);
  if (messages && messages->first.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    messages->first = std::string(module ? module : "libtiff") + ": " + text;
  }
  return 1;
}

int onTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Messages live as long as the process: a handler may be called while a
// file is being closed, after its owner is gone.
thread_local Messages tiffMessages;

// Clearing first keeps a message about an earlier file on this thread out of this one's errors.
// libtiff copies the handlers while opening, so the options can be freed at once. On success the
// handle owns fd and TIFFClose closes it; on null the caller still has to close fd.
TIFF* openTiff(int fd, const std::string& name, const char* mode) {
  tiffMessages.first.clear();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, onTiffError, &tiffMessages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, onTiffWarning, nullptr);
  TIFF* tiff = TIFFFdOpenExt(fd, name.c_str(), mode, options);
  TIFFOpenOptionsFree(options);
  return tiff;
}

// The fallback covers failures about which libtiff said nothing.
std::string why(const std::string& fallback) {
  return tiffMessages.first.empty() ? fallback : tiffMessages.first;
}

TIFF* handle(void* tiff) { return static_cast<TIFF*>(tiff); }

}  // namespace

// The limit is 4294967296 - 67108864 = 4227858432 bytes. A 30000 x 30000 picture of 8 bits has
// 2700000000 bytes and stays classic; at 16 bits it has 5400000000 and needs BigTIFF. The 64-bit
// parameters keep the product from overflowing at such sizes.
bool needsBigTiff(int64_t width, int64_t height, int bitsPerSample) {
  const int64_t sampleBytes = width * height * 3 * (bitsPerSample / 8);
  return sampleBytes >= (int64_t{4} << 30) - (int64_t{64} << 20);
}

TiffStreamWriter::TiffStreamWriter(const std::string& path, int width, int height, int bitsPerSample,
                                   const std::string& description)
    : path_(path), width_(width), height_(height), bits_(bitsPerSample) {
  // The byte counts below divide the bits by 8, so a depth that is not whole bytes would give
  // wrong buffer sizes.
  if (bits_ != 8 && bits_ != 16) throw TiffError(path + ": " + std::to_string(bits_) + " bits per sample");
  if (std::string inTheWay = partFileProblem(path); !inTheWay.empty()) throw TiffError(inTheWay);
  std::string problem;
  const int fd = createPartFile(path, &problem);
  if (fd < 0) throw TiffError("Cannot write " + path + ": " + problem);
  bigTiff_ = needsBigTiff(width, height, bits_);
  TIFF* tiff = openTiff(fd, path, bigTiff_ ? "w8" : "w");
  if (!tiff) {
    ::close(fd);
    // A constructor that throws gets no destructor call, so the partial file has to be removed
    // here.
    std::remove((path + ".part").c_str());
    throw TiffError("Cannot write " + path + ": " + why("libtiff cannot start the file"));
  }
  tiff_ = tiff;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits_));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(3));
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Compression comes before the predictor: libtiff knows the predictor tag only once a codec that
  // supports it has been chosen.
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tiff, TIFFTAG_TILEWIDTH, static_cast<uint32_t>(kTiffTileSide));
  TIFFSetField(tiff, TIFFTAG_TILELENGTH, static_cast<uint32_t>(kTiffTileSide));
  if (!description.empty()) TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
  const size_t rowBytes = static_cast<size_t>(width_) * 3 * (bits_ / 8);
  // For a width of 1000 at 16 bits a row is 6000 bytes, the band 1536000 and a tile 393216,
  // whatever the height of the picture.
  band_.assign(rowBytes * kTiffTileSide, 0);
  tile_.assign(static_cast<size_t>(kTiffTileSide) * kTiffTileSide * 3 * (bits_ / 8), 0);
}

// The file is removed even after a successful finish if commit was not reached or its rename
// failed.
TiffStreamWriter::~TiffStreamWriter() {
  if (tiff_) TIFFClose(handle(tiff_));
  if (!committed_) std::remove((path_ + ".part").c_str());
}

void TiffStreamWriter::writeTileRow() {
  const int bytesPerPixel = 3 * (bits_ / 8);
  const size_t rowBytes = static_cast<size_t>(width_) * bytesPerPixel;
  const size_t tileRowBytes = static_cast<size_t>(kTiffTileSide) * bytesPerPixel;
  // rowsGiven_ already counts the rows in the band, so the difference is the band's first row.
  // With 600 rows the last band holds 88, and 600 - 88 = 512.
  const int top = rowsGiven_ - bandRows_;
  for (int left = 0; left < width_; left += kTiffTileSide) {
    // Past the picture's edge a tile is padded with zeros, the same in
    // every file.
    std::fill(tile_.begin(), tile_.end(), 0);
    // In a picture 600 wide the tiles start at 0, 256 and 512, and the last takes 88 pixels a row.
    const size_t used = static_cast<size_t>(std::min(kTiffTileSide, width_ - left)) * bytesPerPixel;
    for (int r = 0; r < bandRows_; ++r)
      std::memcpy(tile_.data() + r * tileRowBytes, band_.data() + r * rowBytes + left * bytesPerPixel, used);
    // TIFFComputeTile takes pixel coordinates, not tile numbers.
    const uint32_t index = TIFFComputeTile(handle(tiff_), static_cast<uint32_t>(left), static_cast<uint32_t>(top), 0, 0);
    if (TIFFWriteEncodedTile(handle(tiff_), index, tile_.data(), static_cast<tmsize_t>(tile_.size())) < 0)
      throw TiffError("Cannot write " + path_ + ": " + why("writing failed (disk full?)"));
  }
  bandRows_ = 0;
}

void TiffStreamWriter::writeRows(const void* samples, int count) {
  const size_t rowBytes = static_cast<size_t>(width_) * 3 * (bits_ / 8);
  const auto* in = static_cast<const uint8_t*>(samples);
  for (int i = 0; i < count; ++i) {
    if (rowsGiven_ >= height_) throw TiffError("Cannot write " + path_ + ": more rows than the picture has");
    std::memcpy(band_.data() + bandRows_ * rowBytes, in + i * rowBytes, rowBytes);
    ++bandRows_;
    ++rowsGiven_;
    // The second condition flushes a last band shorter than a tile; without it those rows would
    // stay in memory.
    if (bandRows_ == kTiffTileSide || rowsGiven_ == height_) writeTileRow();
  }
}

void TiffStreamWriter::writeRawTileRow(const std::vector<std::vector<uint8_t>>& tiles, int rows) {
  const int top = rowsGiven_;
  // Encoded tiles cannot be merged with buffered rows, so the band must be empty and the position
  // a multiple of 256. Fewer than 256 rows are accepted only at the bottom. The tile count is
  // rounded up: a width of 600 needs (600 + 255) / 256 = 3.
  if (bandRows_ != 0 || top % kTiffTileSide != 0 || rows < 1 || rows > kTiffTileSide || top + rows > height_ ||
      (rows < kTiffTileSide && top + rows != height_) ||
      tiles.size() != static_cast<size_t>((width_ + kTiffTileSide - 1) / kTiffTileSide))
    throw TiffError("Cannot write " + path_ + ": a row of tiles out of place");
  for (size_t k = 0; k < tiles.size(); ++k) {
    const uint32_t index = TIFFComputeTile(handle(tiff_), static_cast<uint32_t>(k * kTiffTileSide),
                                           static_cast<uint32_t>(top), 0, 0);
    // libtiff takes a non-const buffer, so it gets a copy and the caller's tiles stay unchanged.
    std::vector<uint8_t> bytes = tiles[k];
    if (TIFFWriteRawTile(handle(tiff_), index, bytes.data(), static_cast<tmsize_t>(bytes.size())) < 0)
      throw TiffError("Cannot write " + path_ + ": " + why("writing failed (disk full?)"));
  }
  rowsGiven_ += rows;
}

void TiffStreamWriter::finish() {
  if (finished_) return;
  if (rowsGiven_ != height_)
    throw TiffError("Cannot write " + path_ + ": " + std::to_string(rowsGiven_) + " of " + std::to_string(height_) +
                    " rows were given");
  TIFF* tiff = handle(tiff_);
  if (TIFFWriteDirectory(tiff) != 1 || TIFFFlush(tiff) != 1)
    throw TiffError("Cannot write " + path_ + ": " + why("writing failed (disk full?)"));
  // The sync needs the descriptor, which TIFFClose closes. Its result is held back until the
  // handle is closed and cleared, so that throwing does not make the destructor close it a second
  // time.
  const bool synced = ::fsync(TIFFFileno(tiff)) == 0;
  TIFFClose(tiff);
  tiff_ = nullptr;
  if (!synced) throw TiffError("Cannot write " + path_ + ": writing failed (disk full?)");
  finished_ = true;
}

void TiffStreamWriter::commit() {
  // Finishing first means that the final name never refers to a file still lacking rows or its
  // directory.
  finish();
  if (std::rename((path_ + ".part").c_str(), path_.c_str()) != 0) throw TiffError("Cannot write " + path_);
  committed_ = true;
}

TiffRowReader::TiffRowReader(const std::string& path) : path_(path) {
  std::string problem;
  const int fd = openRegularFile(path, &problem);
  if (fd < 0) throw TiffError(problem.empty() ? "Cannot read " + path : problem);
  TIFF* tiff = openTiff(fd, path, "r");
  if (!tiff) {
    ::close(fd);
    throw TiffError(path + ": " + why("not a TIFF file"));
  }
  tiff_ = tiff;
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  // Absent tags get the TIFF defaults, such as 1 bit and 1 sample, which the check below turns
  // down.
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  if (samples != 3 || (bits != 8 && bits != 16) || planar != PLANARCONFIG_CONTIG || width == 0 || height == 0 ||
      width > 0x7fffffffu || height > 0x7fffffffu)
    throw TiffError(path + ": not an RGB picture of 8 or 16 bits per sample");
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  bits_ = bits;
  bigTiff_ = TIFFIsBigTIFF(tiff) != 0;
  tiled_ = TIFFIsTiled(tiff) != 0;
  char* text = nullptr;
  // The text belongs to libtiff and goes away with the handle, hence the copy.
  if (TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &text) == 1 && text) description_ = text;
  if (tiled_) {
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth_);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight_);
  } else {
    // A strip is treated as a tile as wide as the picture. The default rows per strip is the
    // largest 32-bit value, meaning a single strip, so it is capped at the height.
    uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    tileWidth_ = width;
    tileHeight_ = std::min(rowsPerStrip, height);
  }
  if (tileWidth_ == 0 || tileHeight_ == 0) throw TiffError(path + ": the file has no tile size");
}

// Compares the tile size and encoding; bit depth and picture size are left to the caller.
bool TiffRowReader::tiledAsWritten() const {
  TIFF* tiff = handle(tiff_);
  uint16_t compression = 0, predictor = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &predictor);
  return tiled_ && tileWidth_ == static_cast<uint32_t>(kTiffTileSide) &&
         tileHeight_ == static_cast<uint32_t>(kTiffTileSide) && compression == COMPRESSION_ADOBE_DEFLATE &&
         predictor == PREDICTOR_HORIZONTAL;
}

std::vector<std::vector<uint8_t>> TiffRowReader::readRawTileRow() {
  TIFF* tiff = handle(tiff_);
  if (!tiled_ || nextRow_ % static_cast<int>(tileHeight_) != 0 || nextRow_ >= height_)
    throw TiffError(path_ + ": no row of tiles starts at row " + std::to_string(nextRow_));
  std::vector<std::vector<uint8_t>> tiles;
  for (uint32_t left = 0; left < static_cast<uint32_t>(width_); left += tileWidth_) {
    const uint32_t index = TIFFComputeTile(tiff, left, static_cast<uint32_t>(nextRow_), 0, 0);
    uint64_t* sizes = nullptr;
    // The array has one entry per tile and stays libtiff's property, so it is not freed here.
    if (TIFFGetField(tiff, TIFFTAG_TILEBYTECOUNTS, &sizes) != 1 || !sizes)
      throw TiffError(path_ + ": " + why("the tile sizes cannot be read"));
    std::vector<uint8_t> bytes(static_cast<size_t>(sizes[index]));
    if (TIFFReadRawTile(tiff, index, bytes.data(), static_cast<tmsize_t>(bytes.size())) !=
        static_cast<tmsize_t>(bytes.size()))
      throw TiffError(path_ + ": " + why("a tile cannot be read"));
    tiles.push_back(std::move(bytes));
  }
  // Moving past the band makes a later readRows decode afresh. The cap matters for a short last
  // row: with 600 rows, 512 + 256 becomes 600.
  nextRow_ = std::min(height_, nextRow_ + static_cast<int>(tileHeight_));
  return tiles;
}

TiffRowReader::~TiffRowReader() {
  if (tiff_) TIFFClose(handle(tiff_));
}

void TiffRowReader::readRows(void* samples, int count) {
  const int bytesPerPixel = 3 * (bits_ / 8);
  const size_t rowBytes = static_cast<size_t>(width_) * bytesPerPixel;
  auto* out = static_cast<uint8_t*>(samples);
  TIFF* tiff = handle(tiff_);
  for (int i = 0; i < count; ++i, ++nextRow_) {
    if (nextRow_ >= height_) throw TiffError(path_ + ": fewer rows than asked for");
    // Rows only advance, so checking the band's end is enough. Bands follow one another from row
    // 0, which puts each new one at the start of a row of tiles or a strip.
    if (nextRow_ >= bandFirst_ + bandRows_) {
      bandFirst_ = nextRow_;
      bandRows_ = std::min<int>(static_cast<int>(tileHeight_), height_ - nextRow_);
      band_.assign(rowBytes * bandRows_, 0);
      if (tiled_) {
        std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tiff)));
        const size_t tileRowBytes = static_cast<size_t>(tileWidth_) * bytesPerPixel;
        for (uint32_t left = 0; left < static_cast<uint32_t>(width_); left += tileWidth_) {
          const uint32_t index = TIFFComputeTile(tiff, left, static_cast<uint32_t>(bandFirst_), 0, 0);
          if (TIFFReadEncodedTile(tiff, index, tile.data(), static_cast<tmsize_t>(tile.size())) < 0)
            throw TiffError(path_ + ": " + why("a tile cannot be read"));
          const size_t used = static_cast<size_t>(std::min<uint32_t>(tileWidth_, width_ - left)) * bytesPerPixel;
          for (int r = 0; r < bandRows_; ++r)
            std::memcpy(band_.data() + r * rowBytes + left * bytesPerPixel, tile.data() + r * tileRowBytes, used);
        }
      } else {
        const uint32_t strip = TIFFComputeStrip(tiff, static_cast<uint32_t>(bandFirst_), 0);
        // A strip has the band's own row layout, so it is decoded straight into place without a
        // tile buffer.
        if (TIFFReadEncodedStrip(tiff, strip, band_.data(), static_cast<tmsize_t>(band_.size())) < 0)
          throw TiffError(path_ + ": " + why("a strip cannot be read"));
      }
    }
    std::memcpy(out + i * rowBytes, band_.data() + (nextRow_ - bandFirst_) * rowBytes, rowBytes);
  }
}

}  // namespace sw
