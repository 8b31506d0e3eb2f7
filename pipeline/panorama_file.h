// The panorama's file in the output folder, written while the renderer
// works: each finished row of blocks goes straight to the JPEG or TIFF
// encoder, so the picture is never whole in memory. The file grows beside
// its final name ("pano.jpg.part") and is renamed into place by commit()
// once the job has succeeded; dropped before that, it removes the partial
// file and leaves an earlier panorama as it was.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "image/jpeg_io.h"
#include "image/panorama_xmp.h"
#include "image/tiff_io.h"
#include "render/render_options.h"
#include "render/row_sink.h"

namespace sw {

// "pano.jpg", "pano.tif", or "pano.tile-I.tif" for tile I; another stem
// ("pano_2") names a later panorama of the same run.
std::string panoramaFileName(const RenderOptions& options, const std::string& stem = "pano");

// What a tile file says of itself in its ImageDescription tag, and reads
// back: "Seamwright tile I of N: rows FIRST..LAST of WIDTH x HEIGHT".
struct TileDescription {
  int index = 0;
  int count = 0;
  int firstRow = 0;
  int lastRow = 0;
  int width = 0;
  int height = 0;
};
std::string tileDescriptionText(const TileDescription& tile);
// False when the text is no tile description.
bool parseTileDescription(const std::string& text, TileDescription& tile);

class PanoramaFileSink : public RowSink {
 public:
  // The file at path, in the format, bits and tile of the options (a copy
  // is kept of what is needed).
  PanoramaFileSink(std::string path, const RenderOptions& options);
  ~PanoramaFileSink() override;

  int bitsPerSample() const override { return bits_; }
  void place(const PanoramaExtent& extent) override { extent_ = extent; }
  void begin(int width, int height, int firstRow, int rows) override;
  void put(const PictureBand& band) override;
  void end() override;

  // Puts the complete file in place, JPEG files with the panorama XMP.
  // Throws (JpegError, TiffError) naming the file.
  void commit(const PanoramaXmp& xmp);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  OutputFormat format_;
  int quality_;
  int bits_;
  int tileIndex_;
  int tileCount_;
  // Where the render said the panorama lies, if it said so.
  std::optional<PanoramaExtent> extent_;
  std::unique_ptr<JpegStreamWriter> jpeg_;
  std::unique_ptr<TiffStreamWriter> tiff_;
};

}  // namespace sw
