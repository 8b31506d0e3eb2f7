/*
 * Streams a rendered panorama, or one tile of it, into a JPEG or TIFF encoder, and names and
 * labels such files. The constructor settles format and depth, begin() opens the one writer that
 * fits, and put(), end() and commit() act on whichever writer is set. The calls come in that
 * order, with place() before begin() if a JPEG is to get its XMP ahead of the picture.
 */
#include "pipeline/panorama_file.h"

#include <cstdio>
#include <utility>

namespace sw {

// A tile is TIFF whatever outputFormat says, as in the constructor's choice of format_; index 3
// with stem "pano" gives "pano.tile-3.tif".
std::string panoramaFileName(const RenderOptions& options, const std::string& stem) {
  if (options.tileCount > 0) return stem + ".tile-" + std::to_string(options.tileIndex) + ".tif";
  return stem + (options.outputFormat == OutputFormat::Tiff ? ".tif" : ".jpg");
}

std::string tileDescriptionText(const TileDescription& tile) {
  return "Seamwright tile " + std::to_string(tile.index) + " of " + std::to_string(tile.count) + ": rows " +
         std::to_string(tile.firstRow) + ".." + std::to_string(tile.lastRow) + " of " + std::to_string(tile.width) +
         " x " + std::to_string(tile.height);
}

bool parseTileDescription(const std::string& text, TileDescription& tile) {
  TileDescription read;
  int consumed = 0;
  // %n stores the number of characters read and does not count towards the 6; comparing it with
  // the length refuses trailing text.
  if (std::sscanf(text.c_str(), "Seamwright tile %d of %d: rows %d..%d of %d x %d%n", &read.index, &read.count,
                  &read.firstRow, &read.lastRow, &read.width, &read.height, &consumed) != 6 ||
      static_cast<size_t>(consumed) != text.size())
    return false;
  // Tiles count from 1, rows from 0 with lastRow included: rows 300..399 of height 400 pass,
  // 300..400 do not. The caller's tile is assigned only after this check, so a refused text leaves
  // it unchanged.
  if (read.count < 1 || read.index < 1 || read.index > read.count || read.width < 1 || read.height < 1 ||
      read.firstRow < 0 || read.lastRow < read.firstRow || read.lastRow >= read.height)
    return false;
  tile = read;
  return true;
}

PanoramaFileSink::PanoramaFileSink(std::string path, const RenderOptions& options)
    : path_(std::move(path)),
      format_(options.tileCount > 0 ? OutputFormat::Tiff : options.outputFormat),
      quality_(options.jpegQuality),
      bits_(options.sampleBits == SampleBits::Sixteen ? 16 : 8),
      tileIndex_(options.tileIndex),
      tileCount_(options.tileCount) {}

PanoramaFileSink::~PanoramaFileSink() = default;

void PanoramaFileSink::begin(int width, int height, int firstRow, int rows) {
  // A second render into the same sink starts the file afresh.
  jpeg_.reset();
  tiff_.reset();
  if (format_ == OutputFormat::Jpeg) {
    // The panorama XMP that commit() will be given for this extent goes
    // into the file ahead of the picture rather than into a rewrite of it.
    std::optional<PanoramaXmp> xmp;
    if (extent_)
      xmp = panoramaXmpFor(width, height, extent_->thetaMin, extent_->thetaMax, extent_->phiMin, extent_->phiMax);
    jpeg_ = std::make_unique<JpegStreamWriter>(path_, width, rows, quality_, xmp ? &*xmp : nullptr);
    return;
  }
  std::string description;
  // The last row is inclusive: firstRow 100 with 100 rows is described as 100..199.
  if (tileCount_ > 0)
    description = tileDescriptionText({tileIndex_, tileCount_, firstRow, firstRow + rows - 1, width, height});
  tiff_ = std::make_unique<TiffStreamWriter>(path_, width, rows, bits_, description);
}

void PanoramaFileSink::put(const PictureBand& band) {
  if (jpeg_) jpeg_->writeRows(band.bytes.data.data(), band.rows);
  if (tiff_) {
    if (bits_ == 16) {
      tiff_->writeRows(band.words.data(), band.rows);
    } else {
      tiff_->writeRows(band.bytes.data.data(), band.rows);
    }
  }
}

void PanoramaFileSink::end() {
  if (jpeg_) jpeg_->finish();
  if (tiff_) tiff_->finish();
}

void PanoramaFileSink::commit(const PanoramaXmp& xmp) {
  if (jpeg_) jpeg_->commit(&xmp);
  if (tiff_) tiff_->commit();
}

}  // namespace sw
