#include "render/warping.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "image/jpeg_io.h"
#include "numerics/constants.h"
#include "render/gain_statistics.h"
#include "render/resampling.h"
#include "render_fixtures.h"

namespace sw {
namespace {

TEST(RayFromAngles, PointsAlongTheWorldAxes) {
  struct Case {
    float theta, phi, x, y, z;
  } cases[] = {
      {0.0f, 0.0f, 0.0f, 0.0f, 1.0f},          // longitude 0 on the horizon: +z
      {kPi / 2, 0.0f, 0.0f, 1.0f, 0.0f},       // longitude pi/2: +y
      {0.0f, -kPi / 2, 1.0f, 0.0f, 0.0f},      // latitude -pi/2: +x, down
      {kPi, 0.0f, 0.0f, 0.0f, -1.0f},          // behind
      {0.5f, 0.3f, -std::sin(0.3f), std::sin(0.5f) * std::cos(0.3f), std::cos(0.5f) * std::cos(0.3f)},
  };
  for (const Case& c : cases) {
    const Matrix d = rayFromAngles(c.theta, c.phi);
    EXPECT_NEAR(d.at(0), c.x, 1e-6f) << c.theta << " " << c.phi;
    EXPECT_NEAR(d.at(1), c.y, 1e-6f) << c.theta << " " << c.phi;
    EXPECT_NEAR(d.at(2), c.z, 1e-6f) << c.theta << " " << c.phi;
  }
}

TEST(AnglesOfDirection, InvertsRayAndPutsTheBackMeridianAtPlusPi) {
  float theta = 0, phi = 0;
  // y = 0 behind the viewer: sign(0) is +1.
  anglesOfDirection(0.0f, 0.0f, -1.0f, theta, phi);
  EXPECT_EQ(theta, kPi);
  anglesOfDirection(0.0f, -0.0f, -1.0f, theta, phi);
  EXPECT_EQ(theta, kPi);
  // Straight down and straight up (no longitude of their own).
  anglesOfDirection(1.0f, 0.0f, 0.0f, theta, phi);
  EXPECT_FLOAT_EQ(phi, -kPi / 2);
  EXPECT_EQ(theta, 0.0f);
  anglesOfDirection(-1.0f, 0.0f, 0.0f, theta, phi);
  EXPECT_FLOAT_EQ(phi, kPi / 2);
  // A direction a hair longer than 1 still gets finite angles.
  anglesOfDirection(0.0f, 0.70710683f, 0.70710683f, theta, phi);
  EXPECT_TRUE(std::isfinite(phi));
  EXPECT_NEAR(theta, kPi / 4, 1e-6f);
  for (float t : {-3.0f, -1.0f, 0.0f, 0.7f, 2.9f})
    for (float p : {-1.2f, 0.0f, 0.4f}) {
      const Matrix d = rayFromAngles(t, p);
      anglesOfDirection(d.at(0), d.at(1), d.at(2), theta, phi);
      EXPECT_NEAR(theta, t, 2e-3f);
      EXPECT_NEAR(phi, p, 2e-3f);
    }
}

TEST(ProjectionMatrix, MapsTheViewingDirectionToTheImageCentre) {
  const Camera camera = testing::lookAtCamera(0.8, -0.3, 250.0f, 101, 151);
  const Matrix p = projectionMatrix(camera);
  const Matrix centre = multiply(p, rayFromAngles(0.8f, -0.3f));
  EXPECT_NEAR(centre.at(0) / centre.at(2), 50.0f, 1e-3f);
  EXPECT_NEAR(centre.at(1) / centre.at(2), 75.0f, 1e-3f);
  // 0.1 rad further along the horizon of the view lands f tan(0.1) further
  // right (a longitude step shrinks by cos(latitude) on the sphere).
  const Matrix right = multiply(p, rayFromAngles(0.8f + 0.1f / std::cos(0.3f), -0.3f));
  EXPECT_NEAR(right.at(1) / right.at(2), 75.0f + 250.0f * std::tan(0.1f), 0.5f);
}

// A narrow camera: 100 x 100 pixels at focal length 1000 spans about
// 0.099 rad each way.
Camera narrowCamera(const Matrix& r) {
  Camera camera;
  camera.R = r;
  camera.f = 1000.0f;
  camera.pixelTransform = Matrix::fromRows({{1, 0, 49.5f}, {0, 1, 49.5f}, {0, 0, 1}});
  return camera;
}

TEST(ComputeFootprint, CameraAlongZGivesOnePieceAroundZero) {
  ImageFootprint footprint;
  computeFootprint(footprint, narrowCamera(Matrix::identity(3)), 100, 100);
  ASSERT_EQ(footprint.pieces.size(), 1u);
  const FootprintPiece& p = footprint.pieces[0];
  const float half = std::atan(49.5f / 1000.0f);
  EXPECT_NEAR(p.thetaMin, -half, 1e-5f);
  EXPECT_NEAR(p.thetaMax, half, 1e-5f);
  EXPECT_NEAR(p.phiMax, half, 1e-5f);
  EXPECT_NEAR(p.phiMin, -half, 1e-5f);
  // Rows run down in latitude, columns along longitude.
  EXPECT_NEAR(footprint.phiSpanRows, 2 * std::atan(49.5f / std::hypot(1000.0f, 49.5f)), 1e-5f);
  EXPECT_NEAR(footprint.thetaSpanRows, 0.0f, 1e-6f);
  EXPECT_NEAR(footprint.thetaSpanCols, 2 * half, 1e-5f);
  EXPECT_NEAR(footprint.phiSpanCols, 0.0f, 1e-6f);
}

TEST(ComputeFootprint, CameraTurnedByPiGivesTwoPiecesAtTheSeam) {
  ImageFootprint footprint;
  computeFootprint(footprint, narrowCamera(rotationX(kPi)), 100, 100);
  ASSERT_EQ(footprint.pieces.size(), 2u);
  const float half = std::atan(49.5f / 1000.0f);
  EXPECT_EQ(footprint.pieces[0].thetaMin, -kPi);
  EXPECT_NEAR(footprint.pieces[0].thetaMax, -kPi + half, 1e-5f);
  EXPECT_NEAR(footprint.pieces[1].thetaMin, kPi - half, 1e-5f);
  EXPECT_EQ(footprint.pieces[1].thetaMax, kPi);
  for (const FootprintPiece& p : footprint.pieces) {
    EXPECT_NEAR(p.phiMax, half, 1e-5f);
    EXPECT_NEAR(p.phiMin, -half, 1e-5f);
  }
  // Measured the short way across the seam, not nearly 2 pi.
  EXPECT_NEAR(footprint.thetaSpanCols, 2 * half, 1e-4f);
  EXPECT_NEAR(footprint.thetaSpanRows, 0.0f, 1e-4f);
}

TEST(ComputeFootprint, CamerasAtThePolesGiveFullWidthPieces) {
  for (int sign : {1, -1}) {
    SCOPED_TRACE(sign > 0 ? "looking up" : "looking down");
    Camera camera = testing::lookAtCamera(0.3, sign * 1.5707963267948966, 300.0f, 120, 160);
    ImageFootprint footprint;
    computeFootprint(footprint, camera, 120, 160);
    ASSERT_EQ(footprint.pieces.size(), 1u);
    const FootprintPiece& p = footprint.pieces[0];
    EXPECT_EQ(p.thetaMin, -kPi);
    EXPECT_EQ(p.thetaMax, kPi);
    // The piece reaches down to the lowest boundary sample: a corner,
    // hypot(59.5, 79.5) pixels from the centre.
    const float rim = kPi / 2 - std::atan(std::hypot(59.5f, 79.5f) / 300.0f);
    if (sign > 0) {
      EXPECT_EQ(p.phiMax, 1.5707964f);
      EXPECT_NEAR(p.phiMin, rim, 1e-4f);
      EXPECT_FLOAT_EQ(footprint.phiSpanCols, 1.5707964f - p.phiMin);
    } else {
      EXPECT_EQ(p.phiMin, -1.5707964f);
      EXPECT_NEAR(p.phiMax, -rim, 1e-4f);
      EXPECT_FLOAT_EQ(footprint.phiSpanCols, p.phiMax + 1.5707964f);
    }
    EXPECT_EQ(footprint.thetaSpanRows, 6.2831855f);
    EXPECT_EQ(footprint.phiSpanRows, 0.0f);
    EXPECT_EQ(footprint.thetaSpanCols, 0.0f);
  }
}

TEST(ComputeFootprint, ContainsEveryPixelOfAnUntiltedView) {
  // Footprints bound their boundary samples; for cameras without roll the
  // whole image lies inside, which the renderer relies on to reach every
  // pixel an image covers.
  for (double yaw : {-2.0, 0.0, 1.0, 3.0})
    for (double pitch : {-0.6, 0.0, 0.5}) {
      const Camera camera = testing::lookAtCamera(yaw, pitch, 200.0f, 90, 120);
      ImageFootprint footprint;
      computeFootprint(footprint, camera, 90, 120);
      const Matrix back = transpose(camera.R);
      for (int r = 0; r < 90; r += 11)
        for (int c = 0; c < 120; c += 13) {
          const Matrix d = normalized(multiply(back, Matrix::column({(r - 44.5f) / 200.0f, (c - 59.5f) / 200.0f, 1})));
          float theta, phi;
          anglesOfDirection(d.at(0), d.at(1), d.at(2), theta, phi);
          bool inside = false;
          for (const FootprintPiece& p : footprint.pieces)
            inside |= theta >= p.thetaMin - 1e-3f && theta <= p.thetaMax + 1e-3f && phi >= p.phiMin - 1e-3f &&
                      phi <= p.phiMax + 1e-3f;
          EXPECT_TRUE(inside) << "yaw " << yaw << " pitch " << pitch << " pixel " << r << "," << c;
        }
    }
}

TEST(Sampling, NearestRoundsHalvesUpAndRejectsOutside) {
  Image image(4, 3, 1);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) *image.pixel(r, c) = static_cast<float>(10 * r + c);
  struct Case {
    float row, col;
    bool exists;
    float value;
  } cases[] = {
      {2.5f, 0.0f, true, 30.0f},   {-0.5f, 0.0f, true, 0.0f},  {-0.51f, 0.0f, false, 0},
      {2.49f, 1.5f, true, 22.0f},  {3.49f, 2.49f, true, 32.0f}, {3.5f, 0.0f, false, 0},
      {0.0f, 2.5f, false, 0},      {NAN, 0.0f, false, 0},      {1e30f, 0.0f, false, 0},
      {-1e30f, 0.0f, false, 0},    {0.0f, INFINITY, false, 0},
  };
  for (const Case& c : cases) {
    float out = -1.0f;
    int r = -1, col = -1;
    EXPECT_EQ(sampleNearest(image, c.row, c.col, &out), c.exists) << c.row << "," << c.col;
    EXPECT_EQ(nearestPixel(image, c.row, c.col, r, col), c.exists) << c.row << "," << c.col;
    if (c.exists) {
      EXPECT_EQ(out, c.value) << c.row << "," << c.col;
    }
  }
}

TEST(Sampling, BilinearWeighsTheFourNeighbours) {
  Image image(3, 3, 2);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      *image.pixel(r, c, 0) = static_cast<float>(10 * r + c);
      *image.pixel(r, c, 1) = static_cast<float>(r * c);
    }
  struct Case {
    float row, col;
    bool exists;
    float v0, v1;
  } cases[] = {
      {0.0f, 0.0f, true, 0.0f, 0.0f},
      {0.25f, 0.5f, true, 3.0f, 0.125f},  // rows weighted 3:1, columns 1:1
      {1.5f, 1.5f, true, 16.5f, 2.25f},
      {1.99f, 0.0f, true, 19.9f, 0.0f},
      {2.0f, 0.0f, false, 0, 0},  // needs row r + 1
      {0.0f, 2.0f, false, 0, 0},
      {-0.01f, 0.0f, false, 0, 0},
      {NAN, 1.0f, false, 0, 0},
  };
  for (const Case& c : cases) {
    float out[2] = {-1, -1};
    EXPECT_EQ(sampleBilinear(image, c.row, c.col, out), c.exists) << c.row << "," << c.col;
    if (!c.exists) continue;
    EXPECT_NEAR(out[0], c.v0, 1e-5f) << c.row << "," << c.col;
    EXPECT_NEAR(out[1], c.v1, 1e-5f) << c.row << "," << c.col;
  }
}

// Gains applied as a source is sampled give the very bits of sampling a
// copy with the gains applied to every pixel, for every sampler.
TEST(Sampling, GainsWhileSamplingGiveTheBitsOfAGainedCopy) {
  Image image(9, 11, 3);
  for (size_t i = 0; i < image.data.size(); ++i)
    image.data[i] = 0.5f + 254.0f * std::fabs(std::sin(0.37f * static_cast<float>(i)));
  const std::vector<float> gains = {1.0731f, 0.8817f, 1.3333f};
  Image gained = image;
  applyChannelGains(gained, gains);
  WindowedImage lent(image);
  lent.gains = gains.data();
  const KernelSampler lanczos(ResampleMethod::Lanczos, 1.7f);
  const KernelSampler cubic(ResampleMethod::Bicubic, 1.0f);
  const struct {
    const char* name;
    std::function<bool(const WindowedImage&, float, float, float*)> sample;
  } samplers[] = {
      {"nearest", sampleNearest},
      {"bilinear", sampleBilinear},
      {"lanczos", [&](const WindowedImage& s, float r, float c, float* o) { lanczos.sample(s, r, c, o); return true; }},
      {"bicubic", [&](const WindowedImage& s, float r, float c, float* o) { cubic.sample(s, r, c, o); return true; }},
  };
  // The same picture as bytes, read in place: each byte is the float of
  // its value, with and without gains.
  Image whole = image;
  for (float& v : whole.data) v = std::floor(v);
  Image wholeGained = whole;
  applyChannelGains(wholeGained, gains);
  ByteImage bytes;
  ASSERT_TRUE(packWholeSamples(whole, bytes));
  WindowedImage lentBytes(bytes);
  WindowedImage lentBytesGained(bytes);
  lentBytesGained.gains = gains.data();
  const struct {
    const char* name;
    const Image& expected;
    const WindowedImage& lent;
  } views[] = {{"floats with gains", gained, lent},
               {"bytes", whole, lentBytes},
               {"bytes with gains", wholeGained, lentBytesGained}};
  for (const auto& view : views)
    for (const auto& sampler : samplers)
      for (float row = -0.5f; row < 9.0f; row += 0.613f)
        for (float col = -0.5f; col < 11.0f; col += 0.771f) {
          float expected[3] = {-1, -1, -1}, got[3] = {-2, -2, -2};
          const bool exists = sampler.sample(view.expected, row, col, expected);
          ASSERT_EQ(sampler.sample(view.lent, row, col, got), exists) << view.name << ", " << sampler.name;
          if (!exists) continue;
          for (int ch = 0; ch < 3; ++ch)
            ASSERT_EQ(std::bit_cast<uint32_t>(got[ch]), std::bit_cast<uint32_t>(expected[ch]))
                << view.name << ", " << sampler.name << " at " << row << "," << col << " channel " << ch;
        }
}

// Source preparation: which image is sampled for a block, and how much it is
// reduced first.
class PrepareSource : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder per test: ctest runs the tests of this fixture side by side,
    // and two of them writing one file spoil each other's photograph.
    directory = std::string(SW_BINARY_DIR) + "/render_prepare_source/" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(directory);
    camera = testing::lookAtCamera(0.2, 0.1, 400.0f, 160, 240);
    photo = testing::synthView(camera, 160, 240);
    ByteImage bytes(160, 240, 3);
    for (size_t i = 0; i < photo.data.size(); ++i) bytes.data[i] = static_cast<uint8_t>(photo.data[i]);
    bytes.writeJpeg(directory + "/photo.jpg", 95);

    set.cameras = {camera};
    set.imagePathPrefix = directory + "/";
    set.imageNames = {"photo.jpg"};
    set.imageSizes = {{160, 240, 3}};
    // The feature image kept at level 2: a quarter of each side.
    set.featureImages = {halveImage(halveImage(photo))};
    set.featureLevels = {2};
  }

  std::string directory;
  Camera camera;
  Image photo;
  ImageSet set;
  RenderOptions options;
};

TEST_F(PrepareSource, UsesTheFeatureImageWhenItIsLargeEnough) {
  ImageFootprint footprint;
  footprint.projectedRows = 20.0f;  // 40 x 60 feature image: ratio 2
  footprint.projectedCols = 30.0f;
  Image source;
  Camera copy = camera;
  prepareSourceImage(source, copy, 0, footprint, set, options);
  const Image expected = gaussianBlur(halveImage(set.featureImages[0]), 0.375f);
  EXPECT_EQ(source.size(), expected.size());
  EXPECT_EQ(source.data, expected.data);
  EXPECT_EQ(copy.pixelTransform,
            multiply(levelTransform(-1), multiply(levelTransform(-2), camera.pixelTransform)));
  // The caller's camera list is left alone.
  EXPECT_EQ(set.cameras[0].pixelTransform, camera.pixelTransform);
}

TEST_F(PrepareSource, ReadsThePhotographWhenTheFeatureImageIsTooSmall) {
  ImageFootprint footprint;
  footprint.projectedRows = 50.0f;  // feature ratio 0.8, photograph ratio 3.2
  footprint.projectedCols = 75.0f;
  Image source;
  Camera copy = camera;
  prepareSourceImage(source, copy, 0, footprint, set, options);
  Image read;
  read.loadJpeg(directory + "/photo.jpg");
  const Image expected = gaussianBlur(halveImage(read), 0.6f);
  EXPECT_EQ(source.size(), (ImageSize{80, 120, 3}));
  EXPECT_EQ(source.data, expected.data);
  EXPECT_EQ(copy.pixelTransform, multiply(levelTransform(-1), camera.pixelTransform));
}

TEST_F(PrepareSource, KeepsASourceThatIsNotLargerThanItsFootprint) {
  struct Case {
    float projectedRows, projectedCols;
    int level;
  } cases[] = {
      {40.0f, 60.0f, 2},   // ratio exactly 1: neither halved nor blurred
      {400.0f, 100.0f, 0}, // level 0 is always good enough, even magnified
  };
  for (const Case& c : cases) {
    set.featureLevels = {c.level};
    ImageFootprint footprint;
    footprint.projectedRows = c.projectedRows;
    footprint.projectedCols = c.projectedCols;
    Image source;
    Camera copy = camera;
    prepareSourceImage(source, copy, 0, footprint, set, options);
    EXPECT_EQ(source.data, set.featureImages[0].data) << c.projectedRows;
    EXPECT_EQ(copy.pixelTransform, multiply(levelTransform(-c.level), camera.pixelTransform));
    // Asked to, it lends the kept image instead of copying it.
    Image lent;
    Camera lentCopy = camera;
    const Image* borrowed = nullptr;
    prepareSourceImage(lent, lentCopy, 0, footprint, set, options, nullptr, &borrowed);
    EXPECT_EQ(borrowed, &set.featureImages[0]) << c.projectedRows;
    EXPECT_TRUE(lent.empty());
    EXPECT_EQ(lentCopy.pixelTransform, copy.pixelTransform);
  }
}

TEST_F(PrepareSource, LendsNothingItHadToChange) {
  ImageFootprint footprint;
  footprint.projectedRows = 20.0f;  // ratio 2: halved and blurred
  footprint.projectedCols = 30.0f;
  Image source;
  Camera copy = camera;
  const Image* borrowed = &set.featureImages[0];
  prepareSourceImage(source, copy, 0, footprint, set, options, nullptr, &borrowed);
  EXPECT_EQ(borrowed, nullptr);
  EXPECT_EQ(source.data, gaussianBlur(halveImage(set.featureImages[0]), 0.375f).data);
}

// A photograph kept at its own size is held as bytes: every source made of
// it, lent or not, halved, blurred or reduced for a kernel, and its gain
// image, are those of the same image kept as floats; nothing is lent, since
// the floats exist only in the source.
TEST_F(PrepareSource, AKeptImageInBytesGivesWhatItsFloatsGive) {
  ImageSet floats = set;
  floats.featureImages = {photo};
  floats.featureLevels = {0};
  ImageSet bytes = floats;
  bytes.featureImages = {Image()};
  bytes.featureBytes.resize(1);
  ASSERT_TRUE(packWholeSamples(photo, bytes.featureBytes[0]));
  struct Case {
    float projectedRows, projectedCols;
    ResampleMethod resample;
  } cases[] = {
      {160.0f, 240.0f, ResampleMethod::Bilinear},  // used as it stands
      {400.0f, 600.0f, ResampleMethod::Bilinear},  // magnified
      {40.0f, 60.0f, ResampleMethod::Bilinear},    // halved twice and blurred
      {50.0f, 75.0f, ResampleMethod::Lanczos},     // reduced by area
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.projectedRows);
    options.resample = c.resample;
    ImageFootprint footprint;
    footprint.projectedRows = c.projectedRows;
    footprint.projectedCols = c.projectedCols;
    Image expected;
    Camera expectedCamera = camera;
    const Image* lent = nullptr;
    const float expectedSpacing =
        prepareSourceImage(expected, expectedCamera, 0, footprint, floats, options, nullptr, &lent);
    if (lent) expected = *lent;
    Image source;
    Camera copy = camera;
    const Image* borrowed = &photo;
    const float spacing = prepareSourceImage(source, copy, 0, footprint, bytes, options, nullptr, &borrowed);
    EXPECT_EQ(borrowed, nullptr);
    EXPECT_EQ(spacing, expectedSpacing);
    EXPECT_EQ(source.size(), expected.size());
    EXPECT_EQ(source.data, expected.data);
    EXPECT_EQ(copy.pixelTransform, expectedCamera.pixelTransform);
    // Asked to lend bytes as well, it lends the kept bytes exactly where
    // the floats would have been lent, and makes no copy then.
    Image lentSource;
    Camera lentCamera = camera;
    const Image* lentFloats = &photo;
    const ByteImage* lentBytes = nullptr;
    prepareSourceImage(lentSource, lentCamera, 0, footprint, bytes, options, nullptr, &lentFloats, &lentBytes);
    EXPECT_EQ(lentFloats, nullptr);
    EXPECT_EQ(lentBytes, lent ? &bytes.featureBytes[0] : nullptr);
    EXPECT_EQ(lentSource.empty(), lent != nullptr);
    if (!lent) {
      EXPECT_EQ(lentSource.data, expected.data);
    }
    EXPECT_EQ(lentCamera.pixelTransform, expectedCamera.pixelTransform);
  }
  ensureGainImage(floats, 0, options);
  ensureGainImage(bytes, 0, options);
  EXPECT_EQ(bytes.gainLevels, floats.gainLevels);
  EXPECT_EQ(bytes.gainImages[0].size(), floats.gainImages[0].size());
  EXPECT_EQ(bytes.gainImages[0].data, floats.gainImages[0].data);
}

TEST_F(PrepareSource, ReportsAnUnreadablePhotographByName) {
  set.featureImages = {Image()};
  set.imageNames = {"missing.jpg"};
  ImageFootprint footprint;
  footprint.projectedRows = 100.0f;
  footprint.projectedCols = 100.0f;
  Image source;
  Camera copy = camera;
  try {
    prepareSourceImage(source, copy, 0, footprint, set, options);
    FAIL() << "no error for a missing photograph";
  } catch (const JpegError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.jpg"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace sw
