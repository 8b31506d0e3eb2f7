/*
 * These tests check that a panorama written to disk block row by block row is the same as one made
 * in a single piece. A render feeds rows to a PanoramaFileSink, which collects them in a .part
 * file until commit puts it under its final name; a sink dropped before that leaves the earlier
 * file alone. Tiles rendered separately carry a description of their place, which assembleTiles
 * reads to order, check and join them. Expected results come from a whole picture or a single
 * render with the same options.
 */
#include "pipeline/panorama_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/jpeg_io.h"
#include "image/panorama_xmp.h"
#include "image/tiff_io.h"
#include "pipeline/tile_assembly.h"
#include "render/renderer.h"
#include "tests/render/render_fixtures.h"
#include "tests/test_files.h"

namespace sw {
namespace {

namespace fs = std::filesystem;
constexpr double kPi = 3.14159265358979;

// The whole sphere 320 wide, multi-band, in 32-pixel blocks: 5 rows of 10.
RenderOptions manyRowsOfBlocks() {
  RenderOptions options;
  options.autoCrop = false;
  options.outputWidth = 320;
  // With no memory to spend, blocks come out at the minimum size: 320 / 32 = 10 across and 160 /
  // 32 = 5 down.
  options.renderMemoryBudget = 0;
  options.minBlockSize = 32;
  return options;
}

// Each call builds its own image set, so renders do not affect one another. The sink is left
// uncommitted, and the caller decides whether the file is kept.
RenderSummary renderInto(RowSink& sink, const RenderOptions& options) {
  ImageSet set = testing::sphereSet();
  ProgressReporter progress;
  std::ostringstream log;
  return Renderer(options).render(sink, set, progress, log);
}

TEST(PanoramaFile, StreamedJpegIsTheFileOfTheWholePicture) {
  const fs::path folder = testing::freshTestFolder("sw_panofile_");
  for (int quality : {75, 95}) {
    RenderOptions options = manyRowsOfBlocks();
    options.jpegQuality = quality;
    // The reference is rendered into memory with the same options and written with the same
    // quality and metadata, so the two files can be compared byte for byte.
    const ByteImage whole = testing::renderSphereSet(options);
    const PanoramaXmp xmp = panoramaXmpFor(whole.cols, whole.rows, -kPi, kPi, -kPi / 2, kPi / 2);
    whole.writeJpeg((folder / "whole.jpg").string(), quality, &xmp);

    // The second quality would otherwise find the first one's pano.jpg, and the check that no
    // final file exists before commit would fail.
    fs::remove(folder / "pano.jpg");
    PanoramaFileSink sink((folder / "pano.jpg").string(), options);
    const RenderSummary summary = renderInto(sink, options);
    EXPECT_GT(summary.blockCount, 10) << "more than one row of blocks";
    // Until commit, the rows are in the .part file alone, so an interrupted render cannot be taken
    // for a finished panorama.
    EXPECT_TRUE(fs::exists(folder / "pano.jpg.part"));
    EXPECT_FALSE(fs::exists(folder / "pano.jpg"));
    sink.commit(xmp);
    EXPECT_FALSE(fs::exists(folder / "pano.jpg.part"));
    EXPECT_EQ(testing::fileBytes(folder / "pano.jpg"), testing::fileBytes(folder / "whole.jpg")) << quality;
    EXPECT_EQ(readPanoramaXmp((folder / "pano.jpg").string()).croppedWidth, 320);
  }
}

TEST(PanoramaFile, TiffHoldsThePixelsOfTheWholePicture) {
  const fs::path folder = testing::freshTestFolder("sw_panofile_");
  RenderOptions options = manyRowsOfBlocks();
  options.outputFormat = OutputFormat::Tiff;
  // Rendered once, before the loop sets the sample size; both files are measured against these
  // 8-bit pixels.
  const ByteImage whole = testing::renderSphereSet(options);
  for (SampleBits bits : {SampleBits::Eight, SampleBits::Sixteen}) {
    options.sampleBits = bits;
    EXPECT_EQ(panoramaFileName(options), "pano.tif");
    PanoramaFileSink sink((folder / "pano.tif").string(), options);
    renderInto(sink, options);
    sink.commit(PanoramaXmp{});
    TiffRowReader reader((folder / "pano.tif").string());
    ASSERT_EQ(reader.width(), whole.cols);
    ASSERT_EQ(reader.height(), whole.rows);
    // A description marks a tile; a whole panorama must not carry one.
    EXPECT_TRUE(reader.description().empty());
    if (bits == SampleBits::Eight) {
      std::vector<uint8_t> samples(whole.data.size());
      reader.readRows(samples.data(), whole.rows);
      EXPECT_EQ(samples, whole.data);
    } else {
      std::vector<uint16_t> samples(whole.data.size());
      reader.readRows(samples.data(), whole.rows);
      long differ = 0;
      // 255 * 257 = 65535, so multiplying by 257 spreads 8 bits over 16, and dividing undoes it:
      // 51400 / 257 = 200. Integer division also accepts a sample up to 256 above the exact
      // multiple. Differences are summed so that a failure gives one message, not one per sample.
      for (size_t i = 0; i < samples.size(); ++i) differ += samples[i] / 257 != whole.data[i];
      EXPECT_EQ(differ, 0);
    }
  }
}

TEST(PanoramaFile, AnUncommittedFileLeavesTheEarlierOne) {
  const fs::path folder = testing::freshTestFolder("sw_panofile_");
  {
    std::ofstream old(folder / "pano.jpg");
    old << "the earlier panorama";
  }
  {
    // The sink goes out of scope at the end of this block without a commit; its destruction has to
    // remove the .part file.
    const RenderOptions options = manyRowsOfBlocks();
    PanoramaFileSink sink((folder / "pano.jpg").string(), options);
    renderInto(sink, options);
  }
  EXPECT_FALSE(fs::exists(folder / "pano.jpg.part"));
  EXPECT_EQ(testing::fileBytes(folder / "pano.jpg"), "the earlier panorama");
}

// Renders the tiles of count into their files in folder and returns their
// paths, last tile first.
std::vector<std::string> renderTiles(const fs::path& folder, int count, SampleBits bits) {
  std::vector<std::string> paths;
  // Counting down makes the caller hand over the tiles in reverse, so assembly cannot rely on the
  // order of its list. The first path is the last tile, and back() is tile 1.
  for (int index = count; index >= 1; --index) {
    RenderOptions options = manyRowsOfBlocks();
    options.tileIndex = index;
    options.tileCount = count;
    options.sampleBits = bits;
    // The file name depends on the tile index, so the tiles of one folder do not overwrite each
    // other.
    const std::string path = (folder / panoramaFileName(options)).string();
    PanoramaFileSink sink(path, options);
    renderInto(sink, options);
    sink.commit(PanoramaXmp{});
    paths.push_back(path);
  }
  return paths;
}

// Strips on the 256-pixel rows of TIFF tiles: the assembly copies their
// encoded tiles as they are, and the file is still the one render's.
TEST(TileAssembly, TilesOnTheTiffTileGridAreCopiedEncoded) {
  const fs::path folder = testing::freshTestFolder("sw_panofile_");
  RenderOptions options = manyRowsOfBlocks();
  options.outputWidth = 1100;  // 550 rows: 3 rows of 256-pixel blocks
  options.minBlockSize = 256;
  options.blendMode = BlendMode::Linear;
  options.outputFormat = OutputFormat::Tiff;
  {
    PanoramaFileSink sink((folder / "one.tif").string(), options);
    renderInto(sink, options);
    sink.commit(PanoramaXmp{});
  }
  std::vector<std::string> tiles;
  for (int index = 1; index <= 3; ++index) {
    RenderOptions tile = options;
    tile.tileIndex = index;
    // Three tiles for three rows of blocks, so the strips can begin at rows 0, 256 and 512.
    tile.tileCount = 3;
    tiles.push_back((folder / panoramaFileName(tile)).string());
    PanoramaFileSink sink(tiles.back(), tile);
    renderInto(sink, tile);
    sink.commit(PanoramaXmp{});
    // Checked on each file after commit, because equal bytes at the end would not show by
    // themselves that the tiles were suited to copying.
    EXPECT_TRUE(TiffRowReader(tiles.back()).tiledAsWritten());
  }
  assembleTiles(tiles, (folder / "pano.tif").string());
  EXPECT_EQ(testing::fileBytes(folder / "pano.tif"), testing::fileBytes(folder / "one.tif"));
}

TEST(TileAssembly, FourTilesJoinIntoTheFileOfOneRender) {
  const fs::path folder = testing::freshTestFolder("sw_panofile_");
  for (SampleBits bits : {SampleBits::Eight, SampleBits::Sixteen}) {
    RenderOptions options = manyRowsOfBlocks();
    options.outputFormat = OutputFormat::Tiff;
    options.sampleBits = bits;
    {
      PanoramaFileSink sink((folder / "one.tif").string(), options);
      renderInto(sink, options);
      sink.commit(PanoramaXmp{});
    }
    // The picture is 160 rows high, so no strip after the first can begin on a multiple of 256.
    // This covers joining tiles that do not line up with the TIFF grid.
    const std::vector<std::string> tiles = renderTiles(folder, 4, bits);
    EXPECT_EQ(fs::path(tiles.back()).filename(), "pano.tile-1.tif");
    TileDescription said;
    ASSERT_TRUE(parseTileDescription(TiffRowReader(tiles.back()).description(), said));
    EXPECT_EQ(said.index, 1);
    EXPECT_EQ(said.count, 4);
    EXPECT_EQ(said.firstRow, 0);
    assembleTiles(tiles, (folder / "pano.tif").string());
    EXPECT_EQ(testing::fileBytes(folder / "pano.tif"), testing::fileBytes(folder / "one.tif"));
  }
}

TEST(TileAssembly, RefusesTilesThatDoNotMakeOnePanorama) {
  const fs::path folder = testing::freshTestFolder("sw_panofile_");
  // The comma expression creates the folder and then yields the 4. Arguments are evaluated before
  // the function body runs, so the folder exists when the first tile is written.
  const std::vector<std::string> four = renderTiles(folder / "four", (fs::create_directories(folder / "four"), 4),
                                                    SampleBits::Eight);
  const std::vector<std::string> two = renderTiles(folder / "two", (fs::create_directories(folder / "two"), 2),
                                                   SampleBits::Eight);
  {
    std::ofstream plain(folder / "plain.tif");
    plain << "no picture";
  }
  struct Case {
    const char* what;
    std::vector<std::string> tiles;
    const char* message;
  };
  // The lists run from the last tile down: four[0] is tile 4 and four[3] is tile 1. Leaving out
  // four[2] therefore loses tile 2, and repeating four[3] gives tile 1 twice. two[0] is tile 2 of
  // 2, which fills the gap by number but belongs to a different division.
  const std::vector<Case> cases = {
      {"none", {}, "No tile files"},
      {"one missing", {four[0], four[1], four[3]}, "Tile 2 of 4 is missing"},
      {"the last missing", {four[1], four[2], four[3]}, "Tile 4 of 4 is missing"},
      {"twice", {four[0], four[1], four[2], four[3], four[3]}, "are both tile 1"},
      {"another panorama", {four[0], four[1], two[0], four[3]}, "is a tile of another panorama"},
      {"no tiff", {four[0], (folder / "plain.tif").string()}, "plain.tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      assembleTiles(c.tiles, (folder / "pano.tif").string());
      ADD_FAILURE() << "assembled";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // A refusal must leave neither a finished nor a partial file behind.
    EXPECT_FALSE(fs::exists(folder / "pano.tif"));
    EXPECT_FALSE(fs::exists(folder / "pano.tif.part"));
  }
}

TEST(TileAssembly, DescriptionsReadBackAndOthersAreRefused) {
  // The values are index, count, first row, last row, width and height. Both rows are included, so
  // 96..127 is a strip of 32 rows.
  const TileDescription tile{3, 4, 96, 127, 320, 160};
  const std::string text = tileDescriptionText(tile);
  EXPECT_EQ(text, "Seamwright tile 3 of 4: rows 96..127 of 320 x 160");
  TileDescription back;
  ASSERT_TRUE(parseTileDescription(text, back));
  EXPECT_EQ(back.index, 3);
  EXPECT_EQ(back.count, 4);
  EXPECT_EQ(back.firstRow, 96);
  EXPECT_EQ(back.lastRow, 127);
  EXPECT_EQ(back.width, 320);
  EXPECT_EQ(back.height, 160);
  // Well-formed text is not enough. Tile 5 of 4 does not exist, row 2 lies outside a picture of
  // rows 0 and 1, and text after the last number is refused too.
  for (const char* other : {"", "Seamwright tile 5 of 4: rows 0..1 of 2 x 2", "Seamwright tile 1 of 1: rows 0..2 of 2 x 2",
                            "Seamwright tile 1 of 1: rows 0..1 of 2 x 2 and more", "a photograph"})
    EXPECT_FALSE(parseTileDescription(other, back)) << other;
}

}  // namespace
}  // namespace sw
