#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "camera/orientation.h"
#include "numerics/constants.h"
#include "tests/camera/identity_cameras.h"

namespace sw {
namespace {

void expectNear(const Matrix& expected, const Matrix& actual, float tolerance) {
  ASSERT_EQ(expected.rows(), actual.rows());
  ASSERT_EQ(expected.cols(), actual.cols());
  for (int i = 0; i < expected.rows(); ++i)
    for (int j = 0; j < expected.cols(); ++j)
      EXPECT_NEAR(expected.at(i, j), actual.at(i, j), tolerance) << "element (" << i << ", " << j << ")";
}

// A level ring: rows along world axis 0 (down), looking round the vertical.
// The yaws start at 0.3 so that no camera looks exactly along an axis.
Matrix levelCamera(float yaw, float pitch = 0.0f) { return multiply(rotationY(pitch), rotationX(yaw + 0.3f)); }

TEST(ImageRotationMatrix, TurnsThePhotographsByQuarterTurns) {
  expectNear(Matrix::identity(3), imageRotationMatrix(ImageRotation::None), 0.0f);
  expectNear(rotationZ(-kHalfPi), imageRotationMatrix(ImageRotation::Clockwise), 0.0f);
  expectNear(rotationZ(kHalfPi), imageRotationMatrix(ImageRotation::Anticlockwise), 0.0f);
  expectNear(rotationZ(kPi), imageRotationMatrix(ImageRotation::UpsideDown), 0.0f);
}

TEST(OrientCameras, ManualAnglesTurnTheWorldInTheOrderThetaPhiPsi) {
  struct Case {
    const char* name;
    float theta, phi, psi;
    Matrix expected;
  };
  const Case cases[] = {
      {"none", 0.0f, 0.0f, 0.0f, Matrix::identity(3)},
      {"theta", 0.5f, 0.0f, 0.0f, rotationX(0.5f)},
      {"theta then phi", kHalfPi, kHalfPi, 0.0f, multiply(rotationX(kHalfPi), rotationY(kHalfPi))},
      {"all three", 0.1f, -0.2f, 0.3f, multiply(multiply(rotationX(0.1f), rotationY(-0.2f)), rotationZ(0.3f))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Camera> cameras = identityCameras(3);
    OrientationSettings options;
    options.autoStraighten = false;
    options.theta = c.theta;
    options.phi = c.phi;
    options.psi = c.psi;
    orientCameras(cameras, {0, 1, 2}, options);
    for (const Camera& camera : cameras) EXPECT_EQ(c.expected, camera.R);
  }
  // The order matters: a quarter turn about x then y is not y then x.
  EXPECT_NE(multiply(rotationX(kHalfPi), rotationY(kHalfPi)), multiply(rotationY(kHalfPi), rotationX(kHalfPi)));
}

TEST(OrientCameras, AnAngleThatIsNotANumberIsApplied) {
  std::vector<Camera> cameras = identityCameras(2);
  OrientationSettings options;
  options.autoStraighten = false;
  options.phi = std::numeric_limits<float>::quiet_NaN();
  orientCameras(cameras, {0, 1}, options);
  EXPECT_TRUE(std::isnan(cameras[0].R.at(0, 0)));
}

TEST(LevelCameras, ReferenceCameraEndsWithTheImageRotation) {
  for (const ImageRotation q : {ImageRotation::None, ImageRotation::Clockwise, ImageRotation::Anticlockwise,
                                ImageRotation::UpsideDown}) {
    SCOPED_TRACE(static_cast<int>(q));
    std::vector<Camera> cameras = identityCameras(4);
    cameras[1].R = multiply(rotationY(0.4f), rotationZ(0.2f));
    cameras[2].R = multiply(cameras[1].R, rotationX(0.3f));
    cameras[3].R = rotationZ(1.0f);  // not in the panorama
    const Matrix relative = multiply(cameras[2].R, transpose(cameras[1].R));
    levelCameras(cameras, {1, 2}, q);
    expectNear(imageRotationMatrix(q), cameras[1].R, 2e-6f);
    // A common turn keeps the cameras' relative rotation.
    expectNear(relative, multiply(cameras[2].R, transpose(cameras[1].R)), 2e-6f);
    EXPECT_EQ(rotationZ(1.0f), cameras[3].R);
    EXPECT_EQ(Matrix::identity(3), cameras[0].R);
  }
}

// A level ring turned by an arbitrary common rotation: straightening must
// bring the vertical back to world axis 0 (only a turn about the vertical
// may remain) and point the reference camera along world axis 2.
TEST(Straighten, RecoversTheVerticalOfATurnedRingAndFacesTheReferenceCamera) {
  const Matrix turn = multiply(multiply(rotationX(0.7f), rotationY(-0.4f)), rotationZ(0.25f));
  for (const ImageRotation q : {ImageRotation::None, ImageRotation::Clockwise, ImageRotation::Anticlockwise,
                                ImageRotation::UpsideDown}) {
    SCOPED_TRACE(static_cast<int>(q));
    const Matrix s = imageRotationMatrix(q);
    std::vector<Camera> truth = identityCameras(6);
    std::vector<Camera> cameras = truth;
    for (int k = 0; k < 6; ++k) {
      // Photographs turned by q: the camera is the level one turned by s.
      truth[k].R = multiply(s, levelCamera(0.9f * static_cast<float>(k), k % 3 == 0 ? 0.05f : -0.04f));
      cameras[k].R = multiply(truth[k].R, turn);
    }
    straighten(cameras, {0, 1, 2, 3, 4, 5}, q);
    for (int k = 0; k < 6; ++k) {
      // cameras[k].R = truth[k].R x g with g a turn about world axis 0.
      const Matrix g = multiply(transpose(truth[k].R), cameras[k].R);
      EXPECT_NEAR(1.0f, g.at(0, 0), 1e-5f) << "camera " << k;
    }
    const Matrix view = cameras[0].R.row(2);
    EXPECT_NEAR(0.0f, view.at(0, 1), 1e-5f);
    EXPECT_GT(view.at(0, 2), 0.0f);
  }
}

// The vertical points the way the rows of more than half of the cameras
// point: three of four agreeing keep it, two of four flip it.
TEST(Straighten, MajorityOfRowDirectionsDecidesWhichWayIsDown) {
  struct Case {
    const char* name;
    std::vector<bool> upsideDown;
    std::vector<float> expectRowDown;  // R(0, 0) after straightening
  };
  const Case cases[] = {
      {"three upright", {false, false, false, true}, {1, 1, 1, -1}},
      {"one upright", {false, true, true, true}, {-1, 1, 1, 1}},
      {"two and two", {false, false, true, true}, {-1, -1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Camera> cameras = identityCameras(4);
    for (int k = 0; k < 4; ++k) {
      cameras[k].R = levelCamera(0.5f * static_cast<float>(k));
      if (c.upsideDown[k]) cameras[k].R = multiply(rotationZ(kPi), cameras[k].R);
    }
    straighten(cameras, {0, 1, 2, 3}, ImageRotation::None);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(c.expectRowDown[k], cameras[k].R.at(0, 0), 1e-5f) << "camera " << k;
  }
}

TEST(Straighten, AReferenceCameraLookingStraightDownKeepsFiniteRotations) {
  std::vector<Camera> cameras = identityCameras(4);
  for (int k = 1; k < 4; ++k) cameras[k].R = levelCamera(0.6f * static_cast<float>(k));
  // Looking along world axis 0 (down), its rows along world axis 2.
  cameras[0].R = Matrix::fromRows({{0, 0, -1}, {0, 1, 0}, {1, 0, 0}});
  straighten(cameras, {0, 1, 2, 3}, ImageRotation::None);
  for (const Camera& c : cameras)
    for (int e = 0; e < 9; ++e) EXPECT_TRUE(std::isfinite(c.R.at(e)));
  EXPECT_NEAR(1.0f, cameras[0].R.at(2, 0), 1e-5f);
}

// Photographs stacked in one column share their column direction (up to the
// roll of a hand-held camera), so the column directions say nothing about
// the vertical: it is then taken from the reference camera's rows, which
// leaves that camera level. Photographs side by side keep the vertical of
// the scene, whatever the reference camera's own tilt, and so do narrow
// pans: two cameras pitched 20 degrees up and panned 2 to 3 degrees apart
// tell the vertical as well as a wide ring.
TEST(Straighten, VerticalOfASingleColumnOfPhotographsComesFromTheReferenceCamera) {
  struct Case {
    const char* name;
    std::vector<Matrix> level;  // true cameras in a level world
    float referencePitch;       // of the reference camera after straightening
  };
  const Case cases[] = {
      {"stacked, exactly", {rotationY(-0.2f), rotationY(0.1f), rotationY(0.4f)}, 0.0f},
      {"stacked, 2 degrees of roll", {rotationY(-0.2f), multiply(rotationZ(0.035f), rotationY(0.3f))}, 0.0f},
      {"stacked, 8 degrees of roll", {rotationY(-0.2f), multiply(rotationZ(0.14f), rotationY(0.3f))}, 0.0f},
      {"side by side, reference tilted",
       {multiply(rotationY(0.1f), rotationX(0.3f)), rotationX(0.6f), rotationX(0.9f)}, 0.1f},
      {"narrow pan pitched 20 degrees up, 2.5 degrees apart",
       {rotationY(0.349f), multiply(rotationY(0.349f), rotationX(0.0436f))}, 0.349f},
      {"narrow pan pitched 20 degrees up, 2 degrees apart, three cameras",
       {multiply(rotationY(0.349f), rotationX(-0.0349f)), rotationY(0.349f),
        multiply(rotationY(0.349f), rotationX(0.0349f))},
       0.349f},
  };
  const Matrix turn = multiply(rotationX(0.3f), rotationZ(0.2f));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.level.size());
    std::vector<Camera> cameras = identityCameras(n);
    std::vector<int> panorama;
    for (int k = 0; k < n; ++k) {
      cameras[k].R = multiply(c.level[k], turn);
      panorama.push_back(k);
    }
    const Matrix relative = multiply(cameras[1].R, transpose(cameras[0].R));
    straighten(cameras, panorama, ImageRotation::None);
    for (const Camera& camera : cameras)
      for (int e = 0; e < 9; ++e) ASSERT_TRUE(std::isfinite(camera.R.at(e)));
    // Row 0 of the reference camera: straight down when its rows define the
    // vertical, tilted by its own pitch otherwise.
    expectNear(rotationY(c.referencePitch).row(0), cameras[0].R.row(0), 1e-5f);
    expectNear(relative, multiply(cameras[1].R, transpose(cameras[0].R)), 1e-5f);
  }
}

// Orientation depends only on the cameras relative to each other, so a
// second orientation with the same options lands where the first did.
TEST(OrientCameras, RepeatedOrientationDoesNotAccumulateTheManualTurn) {
  for (const bool automatic : {false, true}) {
    SCOPED_TRACE(automatic ? "straighten" : "level");
    std::vector<Camera> cameras = identityCameras(5);
    for (int k = 0; k < 5; ++k)
      cameras[k].R = multiply(levelCamera(0.7f * static_cast<float>(k), 0.02f * static_cast<float>(k)),
                              rotationY(0.3f));
    OrientationSettings options;
    options.autoStraighten = automatic;
    options.theta = 0.5f;
    options.psi = -0.2f;
    orientCameras(cameras, {0, 1, 2, 3, 4}, options);
    const std::vector<Camera> once = cameras;
    orientCameras(cameras, {0, 1, 2, 3, 4}, options);
    for (int k = 0; k < 5; ++k) expectNear(once[k].R, cameras[k].R, 1e-5f);
  }
}

}  // namespace
}  // namespace sw
