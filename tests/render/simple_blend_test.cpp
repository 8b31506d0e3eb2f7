/*
 * Compares block pixels from blendNone and blendLinear with colours worked out by hand. The
 * fixture's blend() turns a list of shots into an image set and matching footprints, runs one of
 * the two blenders and returns the block. It starts from a fresh set but leaves that set in the
 * fixture, next to the options and the log, so a test can blend once and go on with the same
 * images, as the gain test does.
 */
#include "render/simple_blend.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "render/block_context.h"

namespace sw {
namespace {

// Tiny scenes in which every image is a uniformly coloured 9 x 9 picture
// and the single block pixel (0, 0), at longitude 0 and latitude 0, is
// sampled at a chosen source pixel: the camera looks along +z and its pixel
// transform moves the image centre to that pixel. In a 9 x 9 image the tent
// weight of pixel (4, 3) is 0.75, of (4, 1) 0.25 and of any border pixel 0.
struct Shot {
  float row, col;
  float colour[3];
  bool active = true;
};

class SimpleBlend : public ::testing::Test {
 protected:
  Image blend(int mode, const std::vector<Shot>& shots, int blockCols = 1) {
    set = ImageSet();
    std::vector<ImageFootprint> footprints;
    for (size_t k = 0; k < shots.size(); ++k) {
      const Shot& s = shots[k];
      Camera camera;
      camera.R = Matrix::identity(3);
      camera.f = 1.0f;
      // The block pixel looks along (0, 0, 1), which this transform takes to (row, col, 1), so the
      // shot's position is reached without scaling.
      camera.pixelTransform = Matrix::fromRows({{1, 0, s.row}, {0, 1, s.col}, {0, 0, 1}});
      Image picture(9, 9, 3);
      for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c)
          for (int ch = 0; ch < 3; ++ch) *picture.pixel(r, c, ch) = s.colour[ch];
      set.cameras.push_back(camera);
      set.imageNames.push_back("shot" + std::to_string(k) + ".jpg");
      set.imageSizes.push_back({9, 9, 3});
      set.featureImages.push_back(picture);
      // Level 0 means the kept picture has full size, so it can serve as the source and no file
      // named shot0.jpg has to exist.
      set.featureLevels.push_back(0);
      set.panoramaImages.push_back(static_cast<int>(k));

      ImageFootprint footprint;
      footprint.active = s.active;
      footprint.projectedRows = 9.0f;  // source ratio 1: sampled as it is
      footprint.projectedCols = 9.0f;
      FootprintPiece piece;
      piece.active = s.active;
      // First and last are both inclusive, so the piece covers pixel (0, 0) alone; in a wider
      // block the other columns belong to no piece.
      piece.firstRow = piece.lastRow = 0;
      piece.firstCol = piece.lastCol = 0;
      footprint.pieces.push_back(piece);
      footprints.push_back(footprint);
    }
    ProgressReporter progress;
    const ChannelGains gains;
    BlockContext context{set, options, progress, log, 0.01f, -0.01f, gains};
    Image block;
    if (mode == 0)
      blendNone(block, context, footprints, 1, blockCols);
    else
      blendLinear(block, context, footprints, 1, blockCols);
    return block;
  }

  ImageSet set;
  RenderOptions options;
  std::ostringstream log;
};

// Along row 4 the weight drops by a quarter per pixel from the centre column 4. Weighted colours
// are divided by the sum of the weights: red is 125 in the first case, and a single image of
// weight 0.75 still gives its full 100. Where the sum is 0, as for a lone border pixel, the result
// is black.
TEST_F(SimpleBlend, LinearBlendingWeighsImagesByTheirTent) {
  struct Case {
    const char* name;
    std::vector<Shot> shots;
    float expected[3];
  } cases[] = {
      {"weights 0.75 and 0.25",
       {{4, 3, {100, 50, 10}}, {4, 1, {200, 20, 250}}},
       {0.75f * 100 + 0.25f * 200, 0.75f * 50 + 0.25f * 20, 0.75f * 10 + 0.25f * 250}},
      {"one image passes unchanged", {{4, 3, {100, 50, 10}}}, {100, 50, 10}},
      {"a border pixel has weight 0 and stays black", {{0, 4, {100, 50, 10}}}, {0, 0, 0}},
      {"a border pixel adds nothing to another image", {{4, 8, {100, 50, 10}}, {2, 2, {200, 20, 250}}}, {200, 20, 250}},
      {"an inactive footprint is skipped", {{4, 4, {100, 50, 10}}, {4, 4, {200, 20, 250}, false}}, {100, 50, 10}},
      {"outside every image", {{-0.51f, 4, {100, 50, 10}}}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Image block = blend(1, c.shots);
    ASSERT_EQ(block.size(), (ImageSize{1, 1, 3})) << c.name;
    for (int ch = 0; ch < 3; ++ch) EXPECT_FLOAT_EQ(*block.pixel(0, 0, ch), c.expected[ch]) << c.name << " " << ch;
  }
}

// The comparison is exact because a pixel is copied, not averaged. Position (-0.5, 8.49) rounds to
// (0, 8), inside the 9 x 9 image, while row 9.5 rounds to 10 and misses.
TEST_F(SimpleBlend, NoBlendingShowsTheLastImageThatReachesAPixel) {
  struct Case {
    const char* name;
    std::vector<Shot> shots;
    float expected[3];
  } cases[] = {
      {"later image wins", {{4, 3, {100, 50, 10}}, {4, 1, {200, 20, 250}}}, {200, 20, 250}},
      {"list order, not weight", {{4, 1, {200, 20, 250}}, {4, 4, {100, 50, 10}}}, {100, 50, 10}},
      {"border pixels are taken as they are", {{0, 0, {100, 50, 10}}}, {100, 50, 10}},
      {"rounded half up onto the image", {{-0.5f, 8.49f, {100, 50, 10}}}, {100, 50, 10}},
      {"a later image that misses keeps the earlier", {{4, 4, {100, 50, 10}}, {9.5f, 4, {200, 20, 250}}}, {100, 50, 10}},
  };
  for (const Case& c : cases) {
    const Image block = blend(0, c.shots);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(*block.pixel(0, 0, ch), c.expected[ch]) << c.name << " " << ch;
  }
}

TEST_F(SimpleBlend, PixelsOutsideEveryPieceStayBlack) {
  for (int mode : {0, 1}) {
    const Image block = blend(mode, {{4, 4, {100, 50, 10}}}, 3);
    ASSERT_EQ(block.size(), (ImageSize{1, 3, 3}));
    EXPECT_EQ(*block.pixel(0, 0, 0), 100.0f) << mode;
    for (int c = 1; c < 3; ++c)
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(*block.pixel(0, c, ch), 0.0f) << mode;
  }
  // A block that no image reaches: nothing is prepared or logged.
  log.str("");
  // The log is shared with the blends above, so it has to be emptied before this call for the
  // check on it to mean anything.
  const Image empty = blend(1, {{4, 4, {100, 50, 10}, false}}, 2);
  for (float v : empty.data) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(log.str(), "");
}

TEST_F(SimpleBlend, AppliesTheGainsOfEachImage) {
  // Gains multiply the source before it is sampled.
  const Image plain = blend(1, {{4, 4, {100, 50, 10}}});
  // Set after the plain blend, which thus stays free of gains and serves as the reference.
  options.gainCompensation = true;
  // The footprint is built by hand because blend() passes empty gains; it covers the same pixel,
  // and the image is the one left in the set.
  std::vector<ImageFootprint> footprints(1);
  footprints[0].active = true;
  footprints[0].projectedRows = footprints[0].projectedCols = 9.0f;
  footprints[0].pieces.resize(1);
  footprints[0].pieces[0].active = true;
  footprints[0].pieces[0].firstRow = footprints[0].pieces[0].lastRow = 0;
  footprints[0].pieces[0].firstCol = footprints[0].pieces[0].lastCol = 0;
  ProgressReporter progress;
  const ChannelGains gains = {{2.0f, 0.5f, 1.0f}};
  BlockContext context{set, options, progress, log, 0.01f, -0.01f, gains};
  Image block;
  blendLinear(block, context, footprints, 1, 1);
  // With plain at 100, 50 and 10, the gains give 200, 25 and 10.
  EXPECT_FLOAT_EQ(*block.pixel(0, 0, 0), 2.0f * *plain.pixel(0, 0, 0));
  EXPECT_FLOAT_EQ(*block.pixel(0, 0, 1), 0.5f * *plain.pixel(0, 0, 1));
  EXPECT_FLOAT_EQ(*block.pixel(0, 0, 2), *plain.pixel(0, 0, 2));
}

}  // namespace
}  // namespace sw
