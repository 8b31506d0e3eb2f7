#include "tools/view_synthesis.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/constants.h"
#include "pipeline/description.h"

namespace sw {
namespace {

// 181 x 361 map, one pixel per degree: channel 0 is half the column (0 at
// longitude -180, 90 at 0, 180 at +180), channel 1 the row (0 at the north
// pole, 90 on the horizon), channel 2 constant.
Image gradientSphere() {
  Image sphere(181, 361, 3);
  for (int r = 0; r < sphere.rows; ++r)
    for (int c = 0; c < sphere.cols; ++c) {
      float* p = sphere.pixel(r, c);
      p[0] = 0.5f * c;
      p[1] = static_cast<float>(r);
      p[2] = 100;
    }
  return sphere;
}

double degrees(double radians) { return radians * 180.0 / kPiDouble; }

TEST(ViewSynthesisTest, StraightAheadIsTheIdentity) {
  EXPECT_EQ(rotationFromYawPitchRoll(0, 0, 0), Matrix::identity(3));
  std::ostringstream text;
  text << rotationFromYawPitchRoll(0, 0, 0);
  EXPECT_EQ(text.str(), "1 0 0 \n0 1 0 \n0 0 1 \n");
}

struct Angles {
  double yaw, pitch, roll;
};

TEST(ViewSynthesisTest, RotationIsRightHandedAndLooksAtYawAndPitch) {
  for (const Angles& a : std::vector<Angles>{{90, 0, 0}, {-135, 20, 0}, {30, -60, 15}, {180, 45, -90}, {10, 89, 0}}) {
    SCOPED_TRACE(std::to_string(a.yaw) + " " + std::to_string(a.pitch) + " " + std::to_string(a.roll));
    const double t = a.yaw * kPiDouble / 180, p = a.pitch * kPiDouble / 180;
    Matrix r = rotationFromYawPitchRoll(a.yaw, a.pitch, a.roll);
    Matrix product = multiply(r, transpose(r));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(product.at(i, j), i == j ? 1.0f : 0.0f, 1e-6f);
    Matrix rows = transpose(r);
    Matrix down = rows.block(0, 2, 0, 0), right = rows.block(0, 2, 1, 1), view = rows.block(0, 2, 2, 2);
    Matrix handed = cross(down, right);
    Matrix expectedView = sphereDirection(t, p);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(handed.at(k), view.at(k), 1e-6f);
      EXPECT_NEAR(view.at(k), expectedView.at(k), 1e-6f);
    }
    if (a.roll == 0) {
      // Columns run along the parallel (no height change), rows downwards.
      EXPECT_NEAR(right.at(0), 0.0f, 1e-7f);
      EXPECT_GT(down.at(0), 0.0f);
    }
  }
}

struct CentreCase {
  double yaw, pitch;
  float halfColumn, row;
};

TEST(ViewSynthesisTest, CentrePixelSamplesTheViewingDirection) {
  const Image sphere = gradientSphere();
  const std::vector<CentreCase> cases = {
      {0, 0, 90, 90},        // the centre of the sphere map
      {90, 0, 135, 90},      // three quarters of the width
      {-90, 0, 45, 90},      // one quarter
      {45, 30, 112.5f, 60},  // looking up: nearer the top row
      {-30, -45, 75, 135},   // looking down
  };
  for (const CentreCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.yaw) + " " + std::to_string(c.pitch));
    Image view = renderView(sphere, rotationFromYawPitchRoll(c.yaw, c.pitch, 0), 40.0f, 21, 31);
    ASSERT_EQ(view.size(), (ImageSize{21, 31, 3}));
    const float* centre = view.pixel(10, 15);
    EXPECT_NEAR(centre[0], c.halfColumn, 0.05f);
    EXPECT_NEAR(centre[1], c.row, 0.05f);
    EXPECT_NEAR(centre[2], 100.0f, 1e-3f);
  }
}

TEST(ViewSynthesisTest, RowsRunDownAndColumnsRightAndRollTurnsThem) {
  const Image sphere = gradientSphere();
  const float f = 40;
  // A view pixel 5 rows below the centre looks 5/f below the axis, one 5
  // columns right of it 5/f to the right.
  const double offset = degrees(std::atan(5.0 / f));
  Image plain = renderView(sphere, rotationFromYawPitchRoll(0, 0, 0), f, 21, 31);
  EXPECT_NEAR(plain.pixel(15, 15)[1], 90 + offset, 0.05);   // below: larger row of the map
  EXPECT_NEAR(plain.pixel(15, 15)[0], 90, 0.05);
  EXPECT_NEAR(plain.pixel(10, 20)[0], 0.5 * (180 + offset), 0.05);  // right: larger longitude
  EXPECT_NEAR(plain.pixel(10, 20)[1], 90, 0.05);

  // Rolled by 90 degrees the scene appears turned counter-clockwise: down
  // the view is towards smaller longitude, right is towards the ground.
  Image rolled = renderView(sphere, rotationFromYawPitchRoll(0, 0, 90), f, 21, 31);
  EXPECT_NEAR(rolled.pixel(15, 15)[0], 0.5 * (180 - offset), 0.05);
  EXPECT_NEAR(rolled.pixel(15, 15)[1], 90, 0.05);
  EXPECT_NEAR(rolled.pixel(10, 20)[1], 90 + offset, 0.05);
  EXPECT_NEAR(rolled.pixel(10, 20)[0], 90, 0.05);
}

TEST(ViewSynthesisTest, LongitudeWrapsAcrossTheSeam) {
  // A map that is continuous across +-180 degrees: 100 + 50 cos(theta).
  Image sphere(91, 181, 1);
  for (int r = 0; r < sphere.rows; ++r)
    for (int c = 0; c < sphere.cols; ++c)
      *sphere.pixel(r, c) = static_cast<float>(100 + 50 * std::cos(-kPiDouble + 2 * kPiDouble * c / (sphere.cols - 1)));
  const float f = 20;
  Image view = renderView(sphere, rotationFromYawPitchRoll(180, 0, 0), f, 11, 41);
  for (int c = 0; c < 41; ++c) {
    const double theta = kPiDouble + std::atan((c - 20) / f);
    EXPECT_NEAR(*view.pixel(5, c), 100 + 50 * std::cos(theta), 0.3) << "column " << c;
  }
}

TEST(ViewSynthesisTest, SupersamplingRemovesAliasingOfFineDetail) {
  // One-pixel checkerboard: its true mean over any view pixel is 127.5. A
  // view pixel here spans about 7 map pixels.
  Image sphere(256, 512, 1);
  for (int r = 0; r < sphere.rows; ++r)
    for (int c = 0; c < sphere.cols; ++c) *sphere.pixel(r, c) = (r + c) % 2 ? 255.0f : 0.0f;
  const Matrix R = rotationFromYawPitchRoll(20, 10, 0);
  auto rmsFromMean = [](const Image& view) {
    double sum = 0;
    for (float v : view.data) sum += (v - 127.5) * (v - 127.5);
    return std::sqrt(sum / view.data.size());
  };
  const double single = rmsFromMean(renderView(sphere, R, 12.0f, 24, 24, ViewSampling{1, 1}));
  const double smoothed = rmsFromMean(renderView(sphere, R, 12.0f, 24, 24));
  EXPECT_GT(single, 25.0);
  EXPECT_LT(smoothed, 6.0);
  EXPECT_LT(smoothed, single / 5);
}

TEST(ViewSynthesisTest, TruthFileHasTheDescriptionLayout) {
  std::vector<SyntheticView> views(2);
  views[0] = {"view_00.jpg", 480, 640, 500.0f, rotationFromYawPitchRoll(0, 0, 0)};
  views[1] = {"view_01.jpg", 21, 30, 123.456789f, rotationFromYawPitchRoll(90, 0, 0)};
  std::ostringstream out;
  writeTruthDescription(out, views);
  const std::string first =
      "view_00.jpg\n640 480\n\n1 0 239.5 \n0 1 319.5 \n0 0 1 \n\n1 0 0 \n0 1 0 \n0 0 1 \n\n500\n\n";
  ASSERT_GE(out.str().size(), first.size());
  EXPECT_EQ(out.str().substr(0, first.size()), first);

  std::istringstream in(out.str());
  ImageSet back;
  readDescription(in, back);
  ASSERT_EQ(back.imageNames.size(), views.size());
  EXPECT_EQ(back.panoramaImages, (std::vector<int>{0, 1}));
  for (size_t i = 0; i < views.size(); ++i) {
    const SyntheticView& v = views[i];
    EXPECT_EQ(back.imageNames[i], v.name);
    EXPECT_EQ(back.imageSizes[i].rows, v.rows);
    EXPECT_EQ(back.imageSizes[i].cols, v.cols);
    EXPECT_EQ(back.cameras[i].pixelTransform, viewPixelTransform(v.rows, v.cols));
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(back.cameras[i].R.at(k), v.R.at(k), 1e-6f);
    // Six significant digits survive the text form.
    EXPECT_NEAR(back.cameras[i].f, v.focal, 5e-4f);
  }
  EXPECT_EQ(viewPixelTransform(21, 30), Matrix::fromRows({{1, 0, 10}, {0, 1, 14.5f}, {0, 0, 1}}));
}

}  // namespace
}  // namespace sw
