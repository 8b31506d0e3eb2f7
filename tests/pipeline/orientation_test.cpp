/*
 * These tests cover the step that turns the cameras before rendering and works out how much memory
 * rendering may use. Orientation settings are copied out of the render options, then Stitcher
 * applies them to the cameras in place and returns the budget in its outcome. The Stitcher is
 * shared by all cases of the second test, so whatever a run changes must be set again first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <vector>

#include "pipeline/orientation.h"
#include "pipeline/stitcher.h"
#include "tests/camera/identity_cameras.h"

namespace sw {
namespace {

TEST(OrientationSettings, TakesTheOrientationPartOfTheRenderOptions) {
  RenderOptions options;
  const OrientationSettings defaults = orientationSettings(options);
  EXPECT_EQ(ImageRotation::None, defaults.imageRotation);
  EXPECT_TRUE(defaults.autoStraighten);
  EXPECT_EQ(0.0f, defaults.theta);
  // Every field gets a value of its own, so two swapped angles would be noticed.
  options.imageRotation = ImageRotation::UpsideDown;
  options.autoStraighten = false;
  options.theta = 0.25f;
  options.phi = -0.5f;
  options.psi = 1.5f;
  const OrientationSettings s = orientationSettings(options);
  EXPECT_EQ(ImageRotation::UpsideDown, s.imageRotation);
  EXPECT_FALSE(s.autoStraighten);
  EXPECT_EQ(0.25f, s.theta);
  EXPECT_EQ(-0.5f, s.phi);
  EXPECT_EQ(1.5f, s.psi);
}

TEST(OrientAndRender, DisabledRenderingTouchesNothingAndTheBudgetNeverWraps) {
  Stitcher stitcher;
  // Without automatic straightening, the expected rotation depends on the angles alone.
  stitcher.options.renderOptions.autoStraighten = false;
  stitcher.images.cameras = identityCameras(2);
  stitcher.images.panoramaImages = {0, 1};
  stitcher.options.renderOptions.theta = 0.5f;
  ByteImage output;

  stitcher.options.renderOptions.renderEnabled = 0;
  stitcher.orientAndRender(output, std::cout);
  EXPECT_EQ(Matrix::identity(3), stitcher.images.cameras[0].R);
  EXPECT_EQ(0, output.rows);

  struct Case {
    uint32_t maxMemory;
    int siftImageMemory;
    uint32_t budget;
  };
  // The budget is maxMemory less the feature image memory: 268435456 - 1000 = 268434456. In the
  // last case 1000 - 5000 must stop at 0; unsigned arithmetic would wrap to 4294963296.
  const Case cases[] = {
      {268435456u, 1000, 268434456u},
      {2147483648u, 0, 2147483648u},
      {1000u, 5000, 0u},
  };
  for (const auto& c : cases) {
    // The run writes its rotation into the cameras, so each case starts from identity again.
    stitcher.images.cameras = identityCameras(2);
    stitcher.options.renderOptions.renderEnabled = 1;
    stitcher.options.maxMemory = c.maxMemory;
    stitcher.siftImageMemory = c.siftImageMemory;
    stitcher.orientOnly = true;
    const StitchOutcome outcome = stitcher.orientAndRender(output, std::cout);
    EXPECT_EQ(outcome.status, StitchStatus::Done);
    EXPECT_EQ(c.budget, outcome.renderMemoryBudget);
    // The budget is the run's own: the settings keep their value.
    EXPECT_EQ(RenderOptions{}.renderMemoryBudget, stitcher.options.renderOptions.renderMemoryBudget);
    EXPECT_EQ(rotationX(0.5f), stitcher.images.cameras[1].R);
    // With orientOnly set, the cameras are turned but no picture is made.
    EXPECT_EQ(0, output.rows);
  }
}

}  // namespace
}  // namespace sw
