#include "tools/camera_accuracy.h"

#include <gtest/gtest.h>

#include "camera/camera.h"

namespace sw {
namespace {

Camera camera(const Matrix& r, float f, float scale = 1.0f) {
  Camera c;
  c.R = r;
  c.f = f;
  c.pixelTransform = Matrix::identity(3);
  c.pixelTransform.at(0, 0) = scale;
  c.pixelTransform.at(1, 1) = scale;
  return c;
}

ImageSet set(const std::vector<std::string>& names, const std::vector<Camera>& cameras) {
  ImageSet s;
  s.imageNames = names;
  s.cameras = cameras;
  return s;
}

// A common turn of all cameras changes no relative rotation, but moves the
// vertical; a turn of one camera shows in every pair it belongs to; focal
// lengths compare in full-resolution pixels; names match without folders.
TEST(CompareCameras, MeasuresRelativeRotationsFocalLengthsAndTheVertical) {
  const ImageSet truth = set({"a.jpg", "b.jpg", "c.jpg"}, {camera(Matrix::identity(3), 1000),
                                                           camera(rotationX(0.5f), 1000),
                                                           camera(rotationX(1.0f), 1000)});
  // World turned by 2 degrees about the viewing axis, camera c turned by one
  // more degree, feature images halved (f in half pixels).
  const float two = 2.0f / 57.29578f, one = 1.0f / 57.29578f;
  const Matrix turn = rotationZ(two);
  const ImageSet estimate =
      set({"run/a.jpg", "run/b.jpg", "run/c.jpg"},
          {camera(turn, 500, 2), camera(multiply(rotationX(0.5f), turn), 505, 2),
           camera(multiply(rotationX(one), multiply(rotationX(1.0f), turn)), 500, 2)});
  const CameraAccuracy a = compareCameras(truth, estimate);
  EXPECT_EQ(a.trueImages, 3);
  EXPECT_EQ(a.registeredImages, 3);
  EXPECT_NEAR(a.medianRotationError, 1.0, 1e-3);
  EXPECT_NEAR(a.largestRotationError, 1.0, 1e-3);
  EXPECT_NEAR(a.medianFocalError, 0.0, 1e-6);
  EXPECT_NEAR(a.largestFocalError, 1.0, 1e-4);
  EXPECT_NEAR(a.verticalError, 2.0, 1e-3);
}

TEST(CompareCameras, ImagesWithoutAnEstimatedCameraAreNotRegistered) {
  const ImageSet truth = set({"a.jpg", "b.jpg", "c.jpg"}, {camera(Matrix::identity(3), 900),
                                                           camera(rotationX(0.4f), 900),
                                                           camera(rotationX(0.8f), 900)});
  ImageSet estimate = truth;
  estimate.cameras[1].f = 0;  // left out of the panorama
  estimate.imageNames.pop_back();
  const CameraAccuracy a = compareCameras(truth, estimate);
  EXPECT_EQ(a.trueImages, 3);
  EXPECT_EQ(a.registeredImages, 1);
  EXPECT_EQ(a.largestRotationError, 0.0);
}

}  // namespace
}  // namespace sw
