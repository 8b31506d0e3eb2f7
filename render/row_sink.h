// Where a render's finished picture goes: the rows of one row of blocks at
// a time, top to bottom, as soon as the last block of that row is done.
// Only the band being filled is held by the renderer, so a sink that writes
// the rows out keeps the render's memory at its budget plus one row of
// blocks, whatever the size of the panorama.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image.h"
#include "render/extent.h"

namespace sw {

// Rows firstRow .. firstRow + rows - 1 of a picture cols wide, three
// interleaved channels: 8-bit samples in bytes (rows x cols x 3), or 16-bit
// ones in words (rows x cols x 3 of them), as the sink asked for.
struct PictureBand {
  int firstRow = 0;
  int rows = 0;
  int cols = 0;
  int bitsPerSample = 8;
  ByteImage bytes;
  std::vector<uint16_t> words;
};

class RowSink {
 public:
  virtual ~RowSink() = default;
  // 8 or 16; asked once, before begin.
  virtual int bitsPerSample() const { return 8; }
  // True when the sink keeps the whole picture in memory, so that the
  // render budget is charged for it as it always was.
  virtual bool holdsWholePicture() const { return false; }
  // Once, before begin: where the panorama lies on the sphere, the
  // longitudes of its first and last columns and the latitudes of its first
  // and last rows (radians), for a sink that records it with the picture.
  virtual void place(const PanoramaExtent& extent) { (void)extent; }
  // Once, when the picture's size is settled and before any rows: the whole
  // panorama is width x height; the rows that will come are firstRow ..
  // firstRow + rows - 1 (all of them unless one tile is rendered).
  virtual void begin(int width, int height, int firstRow, int rows) = 0;
  // The next band, in order; its rows follow the previous band's.
  virtual void put(const PictureBand& band) = 0;
  // After the last band.
  virtual void end() {}
};

// Keeps the whole 8-bit picture, as the render has always given it.
class WholePictureSink : public RowSink {
 public:
  explicit WholePictureSink(ByteImage& picture) : picture_(picture) {}
  bool holdsWholePicture() const override { return true; }
  void begin(int width, int height, int firstRow, int rows) override;
  void put(const PictureBand& band) override;

 private:
  ByteImage& picture_;
  int firstRow_ = 0;
};

// A float block's samples (already within 0..255) into 16-bit samples:
// floor(v x 257), so that the 8-bit picture's sample is the 16-bit one
// divided by 257, rounded down. Rows firstRow..lastRow, columns
// firstCol..lastCol of the source go to (destRow, destCol) of the band.
void copyRegionToWords(PictureBand& band, int destRow, int destCol, const Image& source, int firstRow,
                       int firstCol, int lastRow, int lastCol);

}  // namespace sw
