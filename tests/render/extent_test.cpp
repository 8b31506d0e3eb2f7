/*
 * Checks the geometry between the photographs' footprints and the render blocks on hand-made
 * angles. Footprints, given as pieces in longitude and latitude, decide whether the panorama is
 * turned away from the seam at +-pi and which extent it fills; the extent and the options give the
 * output size; footprints are then put on the output's pixel grid and cut to single blocks. The
 * tests enter this chain with values of their own instead of the result of the step before. Rows
 * run against latitude, so phi steps are negative and phiMax belongs to the first row.
 */
#include "render/extent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "numerics/constants.h"
#include "render/blocks.h"

namespace sw {
namespace {

FootprintPiece piece(float thetaMin, float thetaMax, float phiMin = -0.5f, float phiMax = 0.5f) {
  FootprintPiece p;
  p.thetaMin = thetaMin;
  p.thetaMax = thetaMax;
  p.phiMin = phiMin;
  p.phiMax = phiMax;
  return p;
}

ImageFootprint footprint(std::vector<FootprintPiece> pieces) {
  ImageFootprint f;
  f.pieces = std::move(pieces);
  return f;
}

TEST(CoversTheta, FindsThePiecesHoldingALongitude) {
  const std::vector<ImageFootprint> fps = {footprint({piece(-kPi, -2.0f), piece(2.5f, kPi)}),
                                           footprint({piece(-2.5f, -1.0f)})};
  // At -2.2 a piece of each image holds the longitude, so lo and hi bound the union: -pi comes
  // from the first image, -1 from the second. At -1 only the second image counts.
  struct Case {
    float t;
    bool covered;
    float lo, hi;
  } cases[] = {
      {-2.2f, true, -kPi, -1.0f},
      {-1.0f, true, -2.5f, -1.0f},  // bounds are inclusive
      {-kPi, true, -kPi, -2.0f},
      {kPi, true, 2.5f, kPi},
      {0.0f, false, kPi, -kPi},  // nothing there: lo and hi keep their start
  };
  for (const Case& c : cases) {
    // Both start at 0, so the inverted pair kPi, -kPi of the uncovered case must come from
    // coversTheta itself.
    float lo = 0, hi = 0;
    EXPECT_EQ(coversTheta(fps, c.t, lo, hi), c.covered) << c.t;
    EXPECT_EQ(lo, c.lo) << c.t;
    EXPECT_EQ(hi, c.hi) << c.t;
  }
}

TEST(SeamTurn, TurnsTheMiddleOfTheGapOntoTheSeam) {
  // One image across the seam, one chained to it on each side, and empty
  // longitudes from -2 to 2.
  const std::vector<ImageFootprint> fps = {footprint({piece(-kPi, -2.5f), piece(2.8f, kPi)}),
                                           footprint({piece(-2.6f, -2.0f)}), footprint({piece(2.0f, 2.9f)})};
  std::ostringstream log;
  // The gap is found by walking from the seam until the cover stops growing: from -pi to -2.5, -2
  // and -2 again, and from +pi to 2.8, 2 and 2 again. Its middle is 0, and half a turn takes that
  // to the seam. The log line "theta middle" prints the turn, not the middle.
  const std::optional<double> turn = seamTurn(fps, log);
  ASSERT_TRUE(turn.has_value());
  EXPECT_NEAR(*turn, 3.14159274101, 1e-7);
  EXPECT_EQ(log.str(),
            "pano is split\n"
            "thetaMaxOverlap = -2.5\n"
            "thetaMaxOverlap = -2\n"
            "thetaMaxOverlap = -2\n"
            "thetaMinOverlap = 2.8\n"
            "thetaMinOverlap = 2\n"
            "thetaMinOverlap = 2\n"
            "theta middle = 3.14159\n");
}

TEST(SeamTurn, LeavesPanoramasAwayFromTheSeamOrAroundTheCircle) {
  struct Case {
    const char* name;
    std::vector<ImageFootprint> fps;
    // Whether the log reports a picture at the seam. It does so for the full circle too, where the
    // walk from -pi goes through -2, 0.1 and 2.1 to +pi and leaves no gap to turn.
    bool split;
  } cases[] = {
      {"away from the seam", {footprint({piece(-1.0f, 0.5f)}), footprint({piece(0.2f, 1.5f)})}, false},
      {"full circle",
       {footprint({piece(-kPi, -2.0f), piece(2.0f, kPi)}), footprint({piece(-2.1f, 0.1f)}),
        footprint({piece(0.0f, 2.1f)})},
       true},
      {"only the -pi side", {footprint({piece(-kPi, -2.0f)}), footprint({piece(-2.1f, -1.0f)})}, true},
  };
  for (const Case& c : cases) {
    std::ostringstream log;
    const std::optional<double> turn = seamTurn(c.fps, log);
    if (std::string(c.name) == "only the -pi side") {
      // Nothing reaches +pi: the gap runs from -1 to +pi and is turned.
      ASSERT_TRUE(turn.has_value()) << c.name;
      // -0.5 + pi / 2 is the middle of the gap, and another pi takes it to the seam. The sum is
      // about 4.21, so the turn is not wrapped into -pi..pi.
      EXPECT_NEAR(*turn, -0.5 + 3.14159274101 + 3.14159274101 * 0.5, 1e-6) << c.name;
      continue;
    }
    EXPECT_FALSE(turn.has_value()) << c.name;
    EXPECT_EQ(log.str().find("theta middle"), std::string::npos) << c.name;
    EXPECT_EQ(log.str().find("pano is split") != std::string::npos, c.split) << c.name;
  }
}

TEST(FootprintExtent, BoundsAllPieces) {
  // The first image supplies thetaMin and phiMin, the second thetaMax and phiMax, so an image left
  // out would show.
  const PanoramaExtent e = footprintExtent(
      {footprint({piece(-0.5f, 0.2f, -0.3f, 0.1f)}), footprint({piece(0.1f, 1.2f, -0.1f, 0.6f)})});
  EXPECT_EQ(e.thetaMin, -0.5f);
  EXPECT_EQ(e.thetaMax, 1.2f);
  EXPECT_EQ(e.phiMin, -0.3f);
  EXPECT_EQ(e.phiMax, 0.6f);
}

TEST(OutputSize, FollowsTheSizeMode) {
  const PanoramaExtent sphere;  // 2 pi by pi
  // Twice as wide as high: 201 columns make 200 steps of 0.01 rad and 101 rows make 100, so a
  // pixel covers the same angle both ways. With a scale given, the larger of the two candidate
  // widths is taken, 400 rather than 300.
  const PanoramaExtent box{-1.0f, 1.0f, -0.5f, 0.5f};
  ImageFootprint reference;
  reference.phiSpanRows = 0.5f;  // rows cover 0.5 rad, columns 1 rad
  reference.thetaSpanCols = 1.0f;
  struct Case {
    const char* name;
    PanoramaExtent extent;
    int mode, width, height;
    float scale;
    int expectedWidth, expectedHeight;
  } cases[] = {
      {"width given, full sphere", sphere, 0, 1400, 0, 0, 1400, 700},
      {"width given, box", box, 0, 201, 0, 0, 201, 101},
      {"height given, box", box, 1, 0, 101, 0, 201, 101},
      // a = 2 x 1000 x 0.1 / 0.5 = 400 from the rows, b = 2 x 1500 x 0.1 / 1 = 300
      {"scale given", box, 2, 0, 0, 0.1f, 400, 200},
      {"scale doubled", box, 2, 0, 0, 0.2f, 800, 400},
  };
  for (const Case& c : cases) {
    RenderOptions options;
    options.outputSizeMode = static_cast<OutputSizeMode>(c.mode);
    options.outputWidth = c.width;
    options.outputHeight = c.height;
    options.outputScale = c.scale;
    const OutputSize size = outputSize(c.extent, options, reference, 1000, 1500);
    EXPECT_EQ(size.width, c.expectedWidth) << c.name;
    EXPECT_EQ(size.height, c.expectedHeight) << c.name;
  }
}

TEST(OutputSize, RefusesDegenerateOutputsWithAClearMessage) {
  const PanoramaExtent sphere;
  ImageFootprint reference;
  reference.phiSpanRows = 0.5f;
  reference.thetaSpanCols = 1.0f;
  struct Case {
    const char* name;
    PanoramaExtent extent;
    int mode, width, height;
    float scale;
    // Text the message must contain. In "one row" a step is 2 / 99 = 0.02 rad, more than the whole
    // height of 0.001 rad. In "huge height" it is 2e-12 rad, and 2 rad of height would need about
    // 1e12 rows, beyond an int.
    const char* mentions;
  } cases[] = {
      {"width 1", sphere, 0, 1, 0, 0, "output width 1"},
      {"width 0", sphere, 0, 0, 0, 0, "output width 0"},
      {"negative height", sphere, 1, 0, -5, 0, "output height -5"},
      {"empty crop", {0.5f, 0.5f, -1.0f, 1.0f}, 0, 1400, 0, 0, "crop"},
      {"inverted crop", {-1.0f, 1.0f, 0.5f, -0.5f}, 0, 1400, 0, 0, "crop"},
      {"one row", {-1.0f, 1.0f, 0.0f, 0.001f}, 0, 100, 0, 0, "at least 2 rows"},
      {"zero scale", sphere, 2, 0, 0, 0.0f, "output scale"},
      {"huge height", {-1e-6f, 1e-6f, -1.0f, 1.0f}, 0, 1000000, 0, 0, "height"},
      {"wider than a JPEG file", sphere, 0, 65501, 0, 0, "65501 x "},
      {"higher than a JPEG file", sphere, 1, 0, 65501, 0, "65500 pixels a side"},
      {"unknown mode", sphere, 3, 1400, 0, 0, "size mode 3"},
  };
  for (const Case& c : cases) {
    RenderOptions options;
    options.outputSizeMode = static_cast<OutputSizeMode>(c.mode);
    options.outputWidth = c.width;
    options.outputHeight = c.height;
    options.outputScale = c.scale;
    try {
      outputSize(c.extent, options, reference, 1000, 1500);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// TIFF has no 65500-pixel limit of its own: what JPEG refuses is rendered,
// up to the TIFF limit.
TEST(OutputSize, TiffGoesBeyondTheJpegLimit) {
  const PanoramaExtent sphere;
  const ImageFootprint reference;
  RenderOptions options;
  options.outputFormat = OutputFormat::Tiff;
  options.outputWidth = 100000;
  const OutputSize size = outputSize(sphere, options, reference, 1000, 1500);
  EXPECT_EQ(size.width, 100000);
  EXPECT_EQ(size.height, 50000);
  options.outputSizeMode = OutputSizeMode::Height;
  // The height only reaches the limit; a full sphere is twice as wide as high, so it is the width
  // that exceeds it.
  options.outputHeight = kLargestTiffOutputSide;
  try {
    outputSize(sphere, options, reference, 1000, 1500);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("1000000 pixels a side this program writes as TIFF"), std::string::npos)
        << e.what();
  }
}

TEST(SnapFootprint, PutsPieceAnglesOnOutputPixelCentres) {
  // 5 x 3 output over [-1, 1] x [-0.5, 0.5]: columns every 0.5 rad from -1,
  // rows every -0.5 rad from 0.5.
  ImageFootprint f = footprint({piece(-0.6f, 0.3f, -0.2f, 0.5f), piece(0.9f, 3.0f, -3.0f, -0.45f)});
  f.thetaSpanRows = 0.25f;
  f.phiSpanRows = 1.0f;
  f.thetaSpanCols = 1.5f;
  f.phiSpanCols = 0.0f;
  snapFootprint(f, 1.0f, -1.0f, 0.5f, -0.5f, 3, 5, 0.5f, -0.5f);
  // Spans become pixels through the step and are joined by Pythagoras: 1 / 0.5 = 2 in latitude and
  // 0.25 / 0.5 = 0.5 in longitude.
  EXPECT_NEAR(f.projectedRows, std::sqrt(4.0f + 0.25f), 1e-5f);
  EXPECT_NEAR(f.projectedCols, 3.0f, 1e-5f);
  // Pieces snap inwards: -0.6 lies 0.8 columns from the left edge and goes up to column 1, while
  // 0.3 lies 2.6 columns from it and goes down to column 2.
  const FootprintPiece& a = f.pieces[0];
  EXPECT_EQ(a.firstCol, 1);
  EXPECT_EQ(a.lastCol, 2);
  EXPECT_EQ(a.firstRow, 0);
  EXPECT_EQ(a.lastRow, 1);
  EXPECT_NEAR(a.thetaMin, -0.5f, 1e-6f);
  EXPECT_NEAR(a.thetaMax, 0.0f, 1e-6f);
  EXPECT_NEAR(a.phiMax, 0.5f, 1e-6f);
  EXPECT_NEAR(a.phiMin, 0.0f, 1e-6f);
  // A piece reaching beyond the output keeps its range outside; the block
  // clipping cuts it.
  const FootprintPiece& b = f.pieces[1];
  EXPECT_EQ(b.firstCol, 4);
  EXPECT_EQ(b.lastCol, 8);
  EXPECT_EQ(b.firstRow, 2);
  EXPECT_EQ(b.lastRow, 7);
  EXPECT_NEAR(b.thetaMin, 1.0f, 1e-6f);
  EXPECT_NEAR(b.phiMax, -0.5f, 1e-6f);
}

TEST(RenderBlockSide, FollowsTheMemoryBudget) {
  struct Case {
    uint32_t budget;
    int width, height, minSize, maxSize, expected;
  } cases[] = {
      {268435456u, 1400, 700, 512, 8192, 2048},     // floor(sqrt(5105681)) = 2259
      {268435456u, 10000, 5000, 512, 8192, 1024},   // floor(sqrt(2277604)) = 1509
      {1000000u, 1000, 1000, 512, 8192, 512},       // the output alone is over budget
      {4294967295u, 100, 100, 512, 8192, 8192},     // capped by the largest block
      {4294967295u, 100, 100, 512, 4096, 4096},
      {4294967295u, 40000, 40000, 512, 8192, 512},  // W x H x 3 beyond 32 bits
      {3000000u, 900, 900, 512, 8192, 512},         // b = 64, raised to the smallest block
      {3000000u, 900, 900, 16, 8192, 64},
  };
  // The side is rounded down to a power of two, 2259 to 2048, and then held between minSize and
  // maxSize. The values under the roots fit (budget - W x H x 3) / 52, as in (268435456 - 2940000)
  // / 52 = 5105681. In 32 bits 40000 x 40000 x 3 would wrap to 505032704 and allow a side of 8192
  // instead of 512.
  for (const Case& c : cases)
    EXPECT_EQ(renderBlockSide(c.budget, c.width, c.height, c.minSize, c.maxSize), c.expected)
        << c.budget << " " << c.width << "x" << c.height;
  EXPECT_THROW(renderBlockSide(1000u, 10, 10, 0, 8192), std::runtime_error);
}

TEST(BlockMargin, OnlyMultiBandBlocksOverlap) {
  struct Case {
    int blendMode, blockOverlap, bands;
    float sigma;
    int expected;
  } cases[] = {{2, 1, 2, 5.0f, 30}, {2, 1, 3, 1.0f, 9}, {2, 0, 2, 5.0f, 0}, {1, 1, 2, 5.0f, 0}, {0, 1, 2, 5.0f, 0}};
  // Both non-zero margins equal 3 x sigma x bands: 3 x 5 x 2 = 30 and 3 x 1 x 3 = 9. Clearing
  // blockOverlap removes the margin even in mode 2.
  for (const Case& c : cases) {
    RenderOptions options;
    options.blendMode = static_cast<BlendMode>(c.blendMode);
    options.blockOverlap = c.blockOverlap;
    options.blendBands = c.bands;
    options.blendSigma = c.sigma;
    EXPECT_EQ(blockMargin(options), c.expected) << c.blendMode << " " << c.blockOverlap;
  }
}

TEST(ClipFootprintToBlock, KeepsWhatMeetsTheBlockInBlockCoordinates) {
  const float ts = 0.01f, ps = -0.02f;
  // Output pixels rows 10..20, columns 5..8; angles of those pixel centres.
  FootprintPiece whole = piece(0.05f, 0.08f, -0.4f, -0.2f);
  // Pixels and angles must agree, as the checks below count from them: 3 steps of 0.01 rad from
  // column 5 to 8, 10 steps of -0.02 rad from row 10 to 20.
  whole.firstRow = 10;
  whole.lastRow = 20;
  whole.firstCol = 5;
  whole.lastCol = 8;
  ImageFootprint f = footprint({whole});
  f.projectedRows = 11.0f;
  f.projectedCols = 4.0f;
  f.thetaSpanCols = 0.03f;
  struct Case {
    const char* name;
    // Block bounds are inclusive output pixels. The margin grows both block and piece: with 2,
    // piece rows 10..20 become 8..22 and block rows 0..9 become -2..11. They share 8..11, which is
    // 10..13 counted from -2.
    int rowStart, rowEnd, colStart, colEnd, margin;
    bool active;
    int firstRow, lastRow, firstCol, lastCol;
  } cases[] = {
      {"above the piece", 0, 9, 0, 9, 0, false, 0, 0, 0, 0},
      {"meets it in one row", 0, 10, 0, 9, 0, true, 10, 10, 5, 8},
      {"meets it in one column", 16, 31, 8, 15, 0, true, 0, 4, 0, 0},
      {"inside the block with margin", 0, 9, 0, 9, 2, true, 10, 13, 5, 12},
      {"grown into a block by the margin", 22, 30, 0, 9, 2, true, 0, 2, 5, 12},
  };
  for (const Case& c : cases) {
    const ImageFootprint clipped = clipFootprintToBlock(f, c.rowStart, c.rowEnd, c.colStart, c.colEnd, ts, ps, c.margin);
    // A piece that misses the block stays in the list and is only marked inactive.
    ASSERT_EQ(clipped.pieces.size(), 1u);
    const FootprintPiece& p = clipped.pieces[0];
    EXPECT_EQ(clipped.active, c.active) << c.name;
    EXPECT_EQ(p.active, c.active) << c.name;
    EXPECT_EQ(clipped.projectedRows, 11.0f);
    EXPECT_EQ(clipped.thetaSpanCols, 0.03f);
    if (!c.active) continue;
    EXPECT_EQ(p.firstRow, c.firstRow) << c.name;
    EXPECT_EQ(p.lastRow, c.lastRow) << c.name;
    EXPECT_EQ(p.firstCol, c.firstCol) << c.name;
    EXPECT_EQ(p.lastCol, c.lastCol) << c.name;
    // The angles still name the centres of the piece's first and last
    // pixels: one step of angle per output pixel from the whole piece.
    const int outFirstCol = p.firstCol + c.colStart - c.margin;
    const int outLastCol = p.lastCol + c.colStart - c.margin;
    const int outFirstRow = p.firstRow + c.rowStart - c.margin;
    const int outLastRow = p.lastRow + c.rowStart - c.margin;
    EXPECT_NEAR(p.thetaMin, whole.thetaMin + (outFirstCol - whole.firstCol) * ts, 1e-6f) << c.name;
    EXPECT_NEAR(p.thetaMax, whole.thetaMin + (outLastCol - whole.firstCol) * ts, 1e-6f) << c.name;
    // In the last case firstRow 0 is output row 0 + 22 - 2 = 20, ten steps below row 10, so phiMax
    // is -0.2 - 10 x 0.02 = -0.4.
    EXPECT_NEAR(p.phiMax, whole.phiMax + (outFirstRow - whole.firstRow) * ps, 1e-6f) << c.name;
    EXPECT_NEAR(p.phiMin, whole.phiMax + (outLastRow - whole.firstRow) * ps, 1e-6f) << c.name;
  }
}

TEST(ClipFootprintToBlock, BlocksContinueTheWalkOfTheWholeOutput) {
  // A piece over output columns 0..99 and rows 0..49 cut into 10-pixel
  // blocks: each block starts exactly where a walk over the whole output,
  // adding one step per pixel, would be.
  const float ts = 0.0123f, ps = -0.0071f;
  // The far ends may be products, as only the starting angles of the blocks are compared.
  FootprintPiece whole = piece(-0.61f, -0.61f + 99 * ts, 0.3f + 49 * ps, 0.3f);
  whole.firstCol = 0;
  whole.lastCol = 99;
  whole.firstRow = 0;
  whole.lastRow = 49;
  const ImageFootprint f = footprint({whole});
  float theta = whole.thetaMin;
  for (int colStart = 0; colStart < 100; colStart += 10) {
    float phi = whole.phiMax;
    for (int rowStart = 0; rowStart < 50; rowStart += 10) {
      const ImageFootprint clipped = clipFootprintToBlock(f, rowStart, rowStart + 9, colStart, colStart + 9, ts, ps, 0);
      // The comparison is exact on purpose: thetaMin + colStart x ts can round differently from
      // repeated addition, and a picture cut into blocks would then not sample the same angles as
      // an uncut one.
      EXPECT_EQ(clipped.pieces[0].thetaMin, theta) << colStart;
      EXPECT_EQ(clipped.pieces[0].phiMax, phi) << rowStart;
      for (int i = 0; i < 10; ++i) phi += ps;
    }
    for (int i = 0; i < 10; ++i) theta += ts;
  }
}

}  // namespace
}  // namespace sw
