/*
 * Checks that image sizes scale by a power of two per level, singly and for a list.
 */
#include "matching/feature_image_size.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

TEST(FeatureImageSize, HalvesPerLevelTruncatingAndKeepsChannels) {
  struct Case {
    ImageSize full;
    // Negative levels enlarge, so -1 doubles 200 to 400; level 40 must still give 0.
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
  for (const Case& c : cases) EXPECT_EQ(featureImageSize(c.full, c.level), c.expected) << c.level;
}

TEST(FeatureImageSize, ConvertsEveryImage) {
  // Sizes and levels pair by position: 751 / 4 = 187.75 becomes 187.
  EXPECT_EQ(featureImageSizes({{800, 600, 3}, {751, 1001, 1}}, {1, 2}),
            (std::vector<ImageSize>{{400, 300, 3}, {187, 250, 1}}));
}

}  // namespace
}  // namespace sw
