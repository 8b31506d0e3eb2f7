#include "matching/automatic_alpha.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

TEST(AutomaticAlpha, ScalesWithFeaturesPerImageWithinTheClamp) {
  struct Case {
    int totalFeatures, n;
    float min, max;
    float expected;
  } cases[] = {
      {4000, 4, 10.0f, 30.0f, 15.0f},   // 0.015 x 4000 / 4
      {1000, 4, 10.0f, 30.0f, 10.0f},   // 3.75 raised to the lower bound
      {20000, 4, 10.0f, 30.0f, 30.0f},  // 75 capped at the upper bound
      {2000, 1, 10.0f, 30.0f, 30.0f},
      {0, 3, 10.0f, 30.0f, 10.0f},
      // Crossed bounds: always the lower bound, whatever the value.
      {100, 4, 40.0f, 20.0f, 40.0f},
      {8000, 4, 40.0f, 20.0f, 40.0f},
      {100000, 4, 40.0f, 20.0f, 40.0f},
      // No images: nothing to divide by, the lower bound.
      {500, 0, 10.0f, 30.0f, 10.0f},
  };
  for (const Case& c : cases) {
    RansacOptions options;
    options.autoAlphaMin = c.min;
    options.autoAlphaMax = c.max;
    EXPECT_FLOAT_EQ(automaticAlpha(options, c.totalFeatures, c.n), c.expected)
        << c.totalFeatures << " features, " << c.n << " images, [" << c.min << ", " << c.max << "]";
  }
}

}  // namespace
}  // namespace sw
