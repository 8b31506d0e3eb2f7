#include "pipeline/tile_assembly.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "image/tiff_io.h"
#include "pipeline/panorama_file.h"

namespace sw {

void assembleTiles(const std::vector<std::string>& tilePaths, const std::string& path, const CancelFlag* cancel) {
  if (tilePaths.empty()) throw std::runtime_error("No tile files to assemble");
  struct Tile {
    std::string path;
    TileDescription said;
    std::unique_ptr<TiffRowReader> reader;
  };
  std::vector<Tile> tiles;
  for (const std::string& name : tilePaths) {
    Tile tile;
    tile.path = name;
    tile.reader = std::make_unique<TiffRowReader>(name);
    if (!parseTileDescription(tile.reader->description(), tile.said))
      throw std::runtime_error(name + " is not a tile of a panorama (written with --tile I/N)");
    const TileDescription& said = tile.said;
    if (tile.reader->width() != said.width || tile.reader->height() != said.lastRow - said.firstRow + 1)
      throw std::runtime_error(name + ": the picture's size does not match its tile description");
    if (!tiles.empty()) {
      const Tile& first = tiles.front();
      if (said.count != first.said.count || said.width != first.said.width || said.height != first.said.height ||
          tile.reader->bitsPerSample() != first.reader->bitsPerSample())
        throw std::runtime_error(name + " is a tile of another panorama than " + first.path);
    }
    tiles.push_back(std::move(tile));
  }
  std::sort(tiles.begin(), tiles.end(), [](const Tile& a, const Tile& b) { return a.said.index < b.said.index; });
  const TileDescription& whole = tiles.front().said;
  int nextRow = 0;
  for (size_t i = 0; i < tiles.size(); ++i) {
    const Tile& tile = tiles[i];
    if (i > 0 && tile.said.index == tiles[i - 1].said.index)
      throw std::runtime_error(tile.path + " and " + tiles[i - 1].path + " are both tile " +
                               std::to_string(tile.said.index));
    if (tile.said.index != static_cast<int>(i) + 1 || tile.said.firstRow != nextRow)
      throw std::runtime_error("Tile " + std::to_string(i + 1) + " of " + std::to_string(whole.count) +
                               " is missing: give every tile file of the panorama");
    nextRow = tile.said.lastRow + 1;
  }
  if (static_cast<int>(tiles.size()) != whole.count || nextRow != whole.height)
    throw std::runtime_error("Tile " + std::to_string(tiles.size() + 1) + " of " + std::to_string(whole.count) +
                             " is missing: give every tile file of the panorama");

  const int bits = tiles.front().reader->bitsPerSample();
  TiffStreamWriter writer(path, whole.width, whole.height, bits);
  // A strip that starts on a row of TIFF tiles and ends on one (or at the
  // picture's end) holds exactly the encoded tiles the render in one piece
  // writes there: they are copied as they are, without decoding. Strips
  // off that grid (render blocks smaller than the TIFF tiles) are decoded
  // and encoded again, one row of TIFF tiles at a time.
  const auto copiesRaw = [&](const Tile& tile) {
    return tile.reader->tiledAsWritten() && tile.said.firstRow % kTiffTileSide == 0 &&
           ((tile.said.lastRow + 1) % kTiffTileSide == 0 || tile.said.lastRow + 1 == whole.height);
  };
  std::vector<uint8_t> rows(static_cast<size_t>(whole.width) * 3 * (bits / 8) * kTiffTileSide);
  bool decoding = false;
  for (Tile& tile : tiles) {
    // Once a strip was decoded the writer's rows of tiles are off the grid
    // until its band is full; the rest is decoded too.
    decoding = decoding || !copiesRaw(tile);
    for (int left = tile.reader->height(); left > 0;) {
      if (cancel && cancel->load()) throw JobCancelled();
      const int count = std::min(left, kTiffTileSide);
      if (decoding) {
        tile.reader->readRows(rows.data(), count);
        writer.writeRows(rows.data(), count);
      } else {
        writer.writeRawTileRow(tile.reader->readRawTileRow(), count);
      }
      left -= count;
    }
  }
  writer.commit();
}

}  // namespace sw
