// Panoramas as tiled TIFF files through libtiff: written a few rows at a
// time, so that no picture has to be whole in memory, and read back the
// same way. Three samples a pixel (RGB) of 8 or 16 bits, square tiles of
// kTiffTileSide pixels, deflate compression with the horizontal predictor,
// no date or other varying tag: the same pixels always make the same file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sw {

class TiffError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kTiffTileSide = 256;

// True when a classic TIFF (32-bit offsets) might not hold the picture:
// when its uncompressed samples come within 64 MiB of 4 GiB (compression
// can only be relied on to save nothing). Files that need it are written
// as BigTIFF, which every current reader opens; smaller ones stay classic.
bool needsBigTiff(int64_t width, int64_t height, int bitsPerSample);

// Writes path + ".part" (created exclusively, never through a link) and
// renames it into place on commit(); destroyed before commit() it removes
// the partial file, leaving whatever was at path untouched. description,
// when not empty, goes into the ImageDescription tag. Every step throws
// TiffError naming the file.
class TiffStreamWriter {
 public:
  TiffStreamWriter(const std::string& path, int width, int height, int bitsPerSample,
                   const std::string& description = std::string());
  ~TiffStreamWriter();
  TiffStreamWriter(const TiffStreamWriter&) = delete;
  TiffStreamWriter& operator=(const TiffStreamWriter&) = delete;

  // The next count rows of width x 3 samples: bytes for 8 bits, uint16_t
  // for 16.
  void writeRows(const void* samples, int count);
  // The next kTiffTileSide rows (fewer for the last) as their row of
  // tiles, already encoded: tiles[k] is the k-th tile from the left, as
  // TiffRowReader::readRawTiles gives it from a file of this writer's
  // settings. The file is the one writeRows of the decoded rows makes.
  void writeRawTileRow(const std::vector<std::vector<uint8_t>>& tiles, int rows);
  // Completes and syncs the partial file; every row must have been given.
  void finish();
  void commit();
  bool bigTiff() const { return bigTiff_; }

 private:
  void writeTileRow();

  std::string path_;
  void* tiff_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int bits_ = 8;
  bool bigTiff_ = false;
  int rowsGiven_ = 0;
  // One row of tiles being filled.
  std::vector<uint8_t> band_;
  int bandRows_ = 0;
  std::vector<uint8_t> tile_;
  bool finished_ = false;
  bool committed_ = false;
};

// Reads a TIFF written by TiffStreamWriter (or any tiled or stripped
// contiguous RGB file of 8 or 16 bits) row by row, top to bottom.
class TiffRowReader {
 public:
  explicit TiffRowReader(const std::string& path);
  ~TiffRowReader();
  TiffRowReader(const TiffRowReader&) = delete;
  TiffRowReader& operator=(const TiffRowReader&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  int bitsPerSample() const { return bits_; }
  bool bigTiff() const { return bigTiff_; }
  // The ImageDescription tag, empty when there is none.
  const std::string& description() const { return description_; }
  // The next count rows into samples (width x 3 samples of 1 or 2 bytes
  // each per row).
  void readRows(void* samples, int count);
  // True when the file is tiled as TiffStreamWriter tiles, with its
  // compression, so that its encoded tiles can be copied as they are.
  bool tiledAsWritten() const;
  // The next row of tiles as stored (encoded), left to right; the next
  // row read is then the first after them. Only at a row of tiles' start.
  std::vector<std::vector<uint8_t>> readRawTileRow();

 private:
  std::string path_;
  void* tiff_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int bits_ = 8;
  bool bigTiff_ = false;
  bool tiled_ = false;
  uint32_t tileWidth_ = 0;
  uint32_t tileHeight_ = 0;
  std::string description_;
  int nextRow_ = 0;
  // The decoded row of tiles (or strip) holding nextRow_.
  std::vector<uint8_t> band_;
  int bandFirst_ = 0;
  int bandRows_ = 0;
};

}  // namespace sw
