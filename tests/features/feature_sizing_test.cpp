/*
 * Checks the arithmetic that fixes image sizes before detection: how often a photograph is halved,
 * which size results, where detection starts, and whether an image fits a memory budget. The last
 * test covers the ratio test that accepts matches. Most tests are tables of cases placed at or
 * beside a limit, so a changed comparison or rounding shows up as a failed row. One test runs
 * halveImage itself to tie the computed sizes to real ones.
 */
#include "features/feature_sizing.h"

#include <gtest/gtest.h>

#include <vector>

namespace sw {
namespace {

// Leaves siftSizeMode untouched, so it also relies on the default mode being the one that uses
// siftMinDim.
TEST(FeatureSizing, HalvingsByMinimumDimension) {
  struct Case {
    int rows, cols, minDim, halvings;
  };
  // The last row goes 4000, 2000, 1000, 500, 250 on its shorter side and stops there, because 250
  // is below 2 x 200.
  const Case cases[] = {
      {3000, 2000, 400, 2},  // to 750 x 500; a third needs both sides >= 800
      {600, 800, 400, 0},    // 600 is below 800
      {800, 800, 400, 1},    // exactly 2 x siftMinDim halves
      {806, 1142, 400, 1},
      {1536, 2048, 400, 1},  // to 768 x 1024
      {2048, 1536, 400, 1},
      {4000, 6000, 200, 4},
  };
  for (const Case& c : cases) {
    FeatureOptions options;
    options.siftMinDim = c.minDim;
    EXPECT_EQ(featureHalvings({c.rows, c.cols, 3}, options), c.halvings) << c.rows << "x" << c.cols;
  }
}

// Halving goes on only while the result is no smaller than the requested fraction: 0.1 gives 3,
// since 1/8 is still above it and 1/16 is not, and 0.3 stops at 1/2.
TEST(FeatureSizing, HalvingsByFraction) {
  struct Case {
    float scale;
    int halvings;
  };
  for (const Case c : {Case{0.25f, 2}, Case{0.1f, 3}, Case{1.0f, 0}, Case{0.5f, 1}, Case{0.3f, 1}}) {
    FeatureOptions options;
    options.siftSizeMode = SiftSizeMode::Scale;
    options.siftScale = c.scale;
    EXPECT_EQ(featureHalvings({3000, 2000, 3}, options), c.halvings) << c.scale;
  }
}

TEST(FeatureSizing, SettingsOutsideTheirRangeCannotEmptyTheImage) {
  FeatureOptions options;
  options.siftMinDim = 0;
  // Seven halvings take 200 to 1; an eighth would leave no columns.
  EXPECT_EQ(featureHalvings({300, 200, 3}, options), 7);  // down to 2 x 1
  options.siftSizeMode = SiftSizeMode::Scale;
  options.siftScale = 0.0f;
  EXPECT_EQ(featureHalvings({300, 200, 3}, options), 7);
  options.smallImageMinDim = -5;
  EXPECT_EQ(gainHalvings({4, 9, 3}, options), 2);  // 2 x 4, then 1 x 2
}

// With the default options a side of 100 still halves and 99 does not, so 750 x 500 stops at 93 x
// 62.
TEST(FeatureSizing, GainImageOfAFeatureImage) {
  FeatureOptions options;
  EXPECT_EQ(gainHalvings({750, 500, 3}, options), 3);  // 375 x 250, 187 x 125, 93 x 62
  EXPECT_EQ(featureImageSize({750, 500, 3}, 3), (ImageSize{93, 62, 3}));
  EXPECT_EQ(gainHalvings({99, 500, 3}, options), 0);
  EXPECT_EQ(gainHalvings({100, 100, 3}, options), 1);
}

TEST(FeatureImageSize, HalvesPerLevelTruncatingAndKeepsChannels) {
  struct Case {
    ImageSize full;
    int level;
    ImageSize expected;
  } cases[] = {
      {{751, 1001, 3}, 1, {375, 500, 3}},
      {{3000, 2000, 3}, 2, {750, 500, 3}},
      {{806, 1142, 1}, 0, {806, 1142, 1}},
      {{200, 300, 3}, -1, {400, 600, 3}},
      {{7, 9, 3}, 3, {0, 1, 3}},
      {{5, 5, 3}, 40, {0, 0, 3}},
  };
  // A negative level doubles, and a level beyond the width of an int must still give 0.
  for (const Case& c : cases) EXPECT_EQ(featureImageSize(c.full, c.level), c.expected) << c.level;
}

TEST(FeatureImageSize, ConvertsEveryImage) {
  EXPECT_EQ(featureImageSizes({{800, 600, 3}, {751, 1001, 1}}, {1, 2}),
            (std::vector<ImageSize>{{400, 300, 3}, {187, 250, 1}}));
  // An image without a level keeps its size.
  EXPECT_EQ(featureImageSizes({{800, 600, 3}, {751, 1001, 1}}, {1}),
            (std::vector<ImageSize>{{400, 300, 3}, {751, 1001, 1}}));
}

// The feature stage halves its images with halveImage; the size the rest of
// the run assumes for them must be the size they have.
TEST(FeatureImageSize, IsTheSizeOfTheHalvedImage) {
  // Odd sides make truncation matter at several levels, as in 37, 18, 9, 4.
  const ImageSize photos[] = {{37, 53, 3}, {64, 64, 1}, {75, 41, 3}, {9, 130, 3}};
  for (const ImageSize& photo : photos) {
    Image image(photo.rows, photo.cols, photo.channels);
    for (int level = 0; level <= 3; ++level) {
      EXPECT_EQ(featureImageSize(photo, level), image.size()) << photo.rows << "x" << photo.cols << " " << level;
      image = halveImage(image);
    }
  }
}

// Only the smaller side counts, so 500 x 280 and 280 x 500 agree. The table needs the default
// options to choose the mode by size.
TEST(FeatureSizing, StartModeBySmallerSide) {
  FeatureOptions options;
  struct Case {
    int rows, cols, mode;
  };
  const Case cases[] = {
      {600, 800, 2}, {500, 300, 2}, {500, 280, 1}, {280, 500, 1}, {213, 900, 1},
      {212, 900, 0}, {400, 200, 0}, {30, 30, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(detectorStartModeFor(c.rows, c.cols, options), c.mode) << c.rows << "x" << c.cols;
  // An explicit setting overrides the size rule, which gives 2 for 600 x 800.
  options.detectorStartMode = static_cast<DetectorStart>(3);
  EXPECT_EQ(detectorStartModeFor(600, 800, options), 3);
}

TEST(FeatureSizing, MemoryBudgetSharePerImage) {
  // 67108864 / (4 x 3 x 4) = 1398101 pixels per image.
  EXPECT_TRUE(keepFeatureImage(1, 1398101, 3, 4, 67108864));
  EXPECT_FALSE(keepFeatureImage(1, 1398102, 3, 4, 67108864));
  // 1000 x 1398 is 1398000 pixels, just within the share.
  EXPECT_TRUE(keepFeatureImage(1000, 1398, 3, 4, 67108864));
  EXPECT_FALSE(keepFeatureImage(1, 1, 3, 4, 0));
  // The limit is inclusive: zero pixels fit a budget of zero.
  EXPECT_TRUE(keepFeatureImage(0, 0, 3, 4, 0));
}

// The farthest neighbour found, up to k, is the reference. Distances 0.2, 0.5, 0.7 give a limit of
// 0.8 x 0.7 = 0.56, so two are accepted; the comparison is strict.
TEST(RatioTest, CountsLeadingNeighboursUntilTheFirstFailure) {
  struct Case {
    const char* name;
    std::vector<double> distances;  // found entries
    int k, matchesPerFeature, accepted;
  };
  const Case cases[] = {
      {"first passes", {0.5, 0.85, 0.9, 1.0}, 4, 3, 1},
      {"stops at the second even though the third passes", {0.5, 0.9, 0.6, 1.0}, 4, 3, 1},
      {"limited by matchesPerFeature", {0.1, 0.1, 0.1, 0.1, 1.0}, 5, 2, 2},
      {"equal to the limit fails", {0.8, 0.1, 1.0}, 3, 2, 0},
      {"all pass up to the cap", {0.1, 0.2, 0.3, 0.4, 0.5, 1.0}, 6, 5, 5},
      {"a lone neighbour is never accepted", {0.3}, 9, 5, 0},
      {"fewer than k: the farthest found is the reference", {0.2, 0.5, 0.7}, 9, 5, 2},
      {"nothing found", {}, 9, 5, 0},
      {"zero distances never pass", {0.0, 0.0}, 2, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(acceptedMatchCount(c.distances.data(), static_cast<int>(c.distances.size()), c.k,
                                 c.matchesPerFeature, 0.8f),
              c.accepted)
        << c.name;
}

}  // namespace
}  // namespace sw
