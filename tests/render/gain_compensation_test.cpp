#include "render/gain_compensation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "image/jpeg_io.h"
#include "progress/log_stream.h"
#include "render/gain_statistics.h"
#include "tests/render/blend_views.h"

namespace sw {
namespace {

using testing::renderView;
using testing::yawCamera;

constexpr int kRows = 200;
constexpr int kCols = 300;
constexpr float kFocal = 300.0f;

// A panorama of views at the given yaws whose feature images are the
// full-resolution views (level 0), exposed per image and channel.
ImageSet syntheticSet(const std::vector<float>& yaws, const std::vector<std::vector<float>>& exposures) {
  ImageSet set;
  for (size_t k = 0; k < yaws.size(); ++k) {
    set.cameras.push_back(yawCamera(yaws[k], kFocal, kRows, kCols));
    set.imageNames.push_back("view" + std::to_string(k) + ".jpg");
    set.imageSizes.push_back({kRows, kCols, 3});
    set.featureImages.push_back(renderView(set.cameras.back(), kRows, kCols, exposures[k].data()));
    set.featureLevels.push_back(0);
    set.panoramaImages.push_back(static_cast<int>(k));
  }
  set.gainImages.resize(yaws.size());
  set.gainLevels.resize(yaws.size(), 0);
  return set;
}

ChannelGains gainsOf(ImageSet& set, const RenderOptions& options, std::ostream& log) {
  ProgressReporter progress;
  return computeGains(set, options, progress, log);
}

float channelMean(const ChannelGains& gains, const std::vector<int>& pano, int c) {
  float sum = 0.0f;
  for (int k : pano) sum += gains[k][c];
  return sum / static_cast<float>(pano.size());
}

struct RecoveryCase {
  float gainMean;
  float gainSigma;
};

class GainRecovery : public ::testing::TestWithParam<RecoveryCase> {};

// Views of one scene exposed differently: the gains undo the exposures up to
// one common factor per channel, and that factor puts the mean at gainMean.
TEST_P(GainRecovery, GainsUndoKnownExposures) {
  const std::vector<std::vector<float>> exposures = {
      {1.0f, 1.0f, 1.0f}, {1.15f, 0.9f, 1.05f}, {0.85f, 1.1f, 0.95f}, {1.05f, 0.95f, 1.2f}};
  ImageSet set = syntheticSet({-0.75f, -0.25f, 0.25f, 0.75f}, exposures);
  RenderOptions options;
  options.gainMean = GetParam().gainMean;
  options.gainSigma = GetParam().gainSigma;
  NullLog log;
  const ChannelGains gains = gainsOf(set, options, log);
  ASSERT_EQ(gains.size(), 4u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(channelMean(gains, set.panoramaImages, c), options.gainMean, 1e-5f) << "channel " << c;
    const float reference = gains[0][c] * exposures[0][c];
    for (int k = 1; k < 4; ++k) {
      const float relative = gains[k][c] * exposures[k][c] / reference;
      EXPECT_NEAR(relative, 1.0f, 0.03f) << "image " << k << " channel " << c;
    }
  }
  // The gain images were made from the 200 x 300 views: halved twice.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(set.gainImages[k].rows, 50);
    EXPECT_EQ(set.gainImages[k].cols, 75);
    EXPECT_EQ(set.gainLevels[k], 2);
  }
}

INSTANTIATE_TEST_SUITE_P(MeansAndPriors, GainRecovery,
                         ::testing::Values(RecoveryCase{1.0f, 1.0f}, RecoveryCase{1.2f, 1.0f},
                                           RecoveryCase{1.0f, 0.5f}),
                         [](const auto& info) {
                           return "Mean" + std::to_string(int(info.param.gainMean * 10)) + "Sigma" +
                                  std::to_string(int(info.param.gainSigma * 10));
                         });

// With the default prior the gains stay closer to 1 than the exposures ask
// for, but they still move every image towards its neighbours.
TEST(GainCompensation, DefaultPriorReducesExposureDifferences) {
  const std::vector<std::vector<float>> exposures = {{1.0f, 1.0f, 1.0f}, {1.2f, 1.2f, 1.2f}};
  ImageSet set = syntheticSet({-0.25f, 0.25f}, exposures);
  RenderOptions options;
  NullLog log;
  const ChannelGains gains = gainsOf(set, options, log);
  for (int c = 0; c < 3; ++c) {
    const float before = exposures[1][c] / exposures[0][c];
    const float after = gains[1][c] * exposures[1][c] / (gains[0][c] * exposures[0][c]);
    EXPECT_LT(std::fabs(after - 1.0f), 0.5f * (before - 1.0f)) << "channel " << c;
    EXPECT_GT(gains[0][c], 1.0f);
    EXPECT_LT(gains[1][c], 1.0f);
  }
}

// Uniform photographs of one colour agree everywhere: every gain is gainMean.
TEST(GainCompensation, EqualMeansGiveEqualGains) {
  ImageSet set = syntheticSet({-0.3f, 0.0f, 0.3f}, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
  for (Image& view : set.featureImages)
    for (int r = 0; r < view.rows; ++r)
      for (int c = 0; c < view.cols; ++c) {
        view.pixel(r, c)[0] = 120.0f;
        view.pixel(r, c)[1] = 60.0f;
        view.pixel(r, c)[2] = 200.0f;
      }
  for (float gainMean : {1.0f, 1.2f}) {
    for (Image& gain : set.gainImages) gain.release();
    RenderOptions options;
    options.gainMean = gainMean;
    NullLog log;
    const ChannelGains gains = gainsOf(set, options, log);
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(gains[k][c], gainMean, 1e-4f) << "image " << k << " channel " << c;
  }
}

// Images outside the panorama keep zero gains and are never looked at.
TEST(GainCompensation, ImagesOutsideThePanoramaKeepZeroGains) {
  ImageSet set = syntheticSet({-0.25f, 0.25f, 0.0f}, {{1, 1, 1}, {1.1f, 1.1f, 1.1f}, {1, 1, 1}});
  set.panoramaImages = {0, 1};
  set.featureImages[2].release();
  set.imageNames[2] = "does-not-exist.jpg";
  RenderOptions options;
  NullLog log;
  const ChannelGains gains = gainsOf(set, options, log);
  ASSERT_EQ(gains.size(), 3u);
  EXPECT_EQ(gains[2], std::vector<float>({0.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(set.gainImages[2].empty());
}

// Camera of a 60 x 80 photograph (small enough to be its own gain image)
// with the given rotation; its pixel transform puts column 0 on the optical
// axis's column so that some corners can lie exactly on another camera's
// focal plane.
Camera uncentredCamera(const Matrix& r, float f) {
  Camera camera;
  camera.f = f;
  camera.R = r;
  camera.pixelTransform = Matrix::fromRows({{1.0f, 0.0f, 29.5f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}});
  return camera;
}

struct UnmeasuredCase {
  const char* name;
  Matrix rotation;  // of the third camera
  float focal;      // of the third camera
};

class UnmeasuredImage : public ::testing::TestWithParam<UnmeasuredCase> {};

// Two overlapping images and a third that shares no measurable overlap with
// either: the third keeps gainMean, nothing turns non-finite, and the two
// others are still compensated against each other.
TEST_P(UnmeasuredImage, KeepsGainMean) {
  ImageSet set;
  const Matrix rotations[2] = {Matrix::identity(3), yawCamera(-0.3f, 100.0f, 60, 80).R};
  const float levels[3] = {100.0f, 130.0f, 90.0f};
  for (int k = 0; k < 3; ++k) {
    set.cameras.push_back(k < 2 ? uncentredCamera(rotations[k], 100.0f)
                                : uncentredCamera(GetParam().rotation, GetParam().focal));
    set.imageNames.push_back("x.jpg");
    set.imageSizes.push_back({60, 80, 3});
    Image view(60, 80, 3);
    for (float& v : view.data) v = levels[k];
    set.featureImages.push_back(view);
    set.featureLevels.push_back(0);
    set.panoramaImages.push_back(k);
  }
  set.gainImages.resize(3);
  set.gainLevels.resize(3, 0);
  RenderOptions options;
  options.gainMean = 1.2f;
  NullLog log;
  const ChannelGains gains = gainsOf(set, options, log);

  const OverlapStatistics stats = measureOverlaps(set);
  EXPECT_GT(stats.counts.at(0, 1), 0.0f);
  EXPECT_GT(stats.counts.at(1, 0), 0.0f);
  for (int other = 0; other < 2; ++other) {
    EXPECT_EQ(stats.counts.at(2, other), 0.0f) << GetParam().name;
    EXPECT_EQ(stats.counts.at(other, 2), 0.0f) << GetParam().name;
  }
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(gains[k][c])) << GetParam().name;
    EXPECT_NEAR(gains[2][c], 1.2f, 1e-5f) << GetParam().name;
    EXPECT_GT(gains[0][c], gains[1][c]) << GetParam().name;
    EXPECT_NEAR(channelMean(gains, set.panoramaImages, c), 1.2f, 1e-5f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnmeasuredImage,
    ::testing::Values(
        // Looking the opposite way: all corners behind the other cameras.
        UnmeasuredCase{"behind", yawCamera(3.1415927f, 100.0f, 60, 80).R, 100.0f},
        // Upside down, looking along +y with the column axis along +z and a
        // wide field: column 0 of the first image and of this one each lie
        // exactly on the other camera's focal plane (third component 0),
        // where the rectangle has no finite corners, although the two
        // photographs do overlap.
        UnmeasuredCase{"focal plane", Matrix::fromRows({{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}), 40.0f}),
    [](const auto& info) { return info.index == 0 ? std::string("Behind") : std::string("FocalPlane"); });

// The per-channel solve on hand-made statistics: a position without a pair
// measured both ways is left out and reported as unmeasured.
TEST(SolveChannelGains, OneWayPairDoesNotEnterTheSystem) {
  OverlapStatistics stats;
  stats.counts = Matrix::fromRows({{0, 100, 50}, {100, 0, 0}, {0, 0, 0}});
  stats.means.assign(9, {100.0f, 100.0f, 100.0f});
  std::vector<char> measured;
  const Matrix g = solveChannelGains(stats, 0, 0.1f, &measured);
  EXPECT_EQ(measured, std::vector<char>({1, 1, 0}));
  EXPECT_NEAR(g.at(0), 1.0f, 1e-5f);
  EXPECT_NEAR(g.at(1), 1.0f, 1e-5f);
  EXPECT_NEAR(g.at(2), 1.0f, 1e-5f);
  EXPECT_TRUE(std::isfinite(g.at(2)));
}

struct GainImageCase {
  int rows, cols;
  int featureRows, featureCols, featureLevel;  // featureRows 0: none kept
  int gainRows, gainCols, gainLevel;
};

class GainImageSize : public ::testing::TestWithParam<GainImageCase> {};

// Gain images are halved from the feature image, or from the photograph when
// none is kept, until a side drops below 2 x gainImageMinSize.
TEST_P(GainImageSize, HalvesToTheMinimumSize) {
  const GainImageCase& tc = GetParam();
  ImageSet set;
  set.imagePathPrefix = std::string(SW_BINARY_DIR) + "/";
  const std::string name = "blend_gain_" + std::to_string(tc.rows) + "x" + std::to_string(tc.cols) + ".jpg";
  set.imageNames = {name};
  set.imageSizes = {{tc.rows, tc.cols, 3}};
  set.featureImages.resize(1);
  set.featureLevels = {0};
  if (tc.featureRows > 0) {
    set.featureImages[0].resize(tc.featureRows, tc.featureCols, 3);
    set.featureLevels[0] = tc.featureLevel;
  } else {
    ByteImage photo(tc.rows, tc.cols, 3);
    for (uint8_t& v : photo.data) v = 90;
    photo.writeJpeg(set.imagePath(0), 90);
  }
  RenderOptions options;
  ensureGainImage(set, 0, options);
  ASSERT_EQ(set.gainImages.size(), 1u);
  EXPECT_EQ(set.gainImages[0].rows, tc.gainRows);
  EXPECT_EQ(set.gainImages[0].cols, tc.gainCols);
  EXPECT_EQ(set.gainImages[0].channels, 3);
  EXPECT_EQ(set.gainLevels[0], tc.gainLevel);
  if (tc.featureRows == 0) {
    EXPECT_NEAR(set.gainImages[0].data[0], 90.0f, 2.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GainImageSize,
                         ::testing::Values(GainImageCase{1200, 1600, 300, 400, 2, 75, 100, 4},
                                           GainImageCase{480, 640, 0, 0, 0, 60, 80, 3},
                                           GainImageCase{99, 500, 99, 500, 0, 99, 500, 0},
                                           GainImageCase{100, 100, 100, 100, 1, 50, 50, 2}),
                         [](const auto& info) {
                           return std::to_string(info.param.rows) + "x" + std::to_string(info.param.cols) +
                                  (info.param.featureRows > 0 ? "Feature" : "Photograph");
                         });

TEST(GainCompensation, ExistingGainImageIsReused) {
  ImageSet set = syntheticSet({-0.2f, 0.2f}, {{1, 1, 1}, {1, 1, 1}});
  Image kept(7, 9, 3);
  for (float& v : kept.data) v = 42.0f;
  set.gainImages[1] = kept;
  set.gainLevels[1] = 5;
  RenderOptions options;
  NullLog log;
  gainsOf(set, options, log);
  EXPECT_EQ(set.gainImages[1].data, kept.data);
  EXPECT_EQ(set.gainImages[1].rows, 7);
  EXPECT_EQ(set.gainLevels[1], 5);
}

// A photograph that has to be read and cannot be is reported to the caller.
TEST(GainCompensation, UnreadablePhotographThrowsNamingTheFile) {
  ImageSet set = syntheticSet({-0.2f, 0.2f}, {{1, 1, 1}, {1, 1, 1}});
  set.featureImages[1].release();
  set.imagePathPrefix = "/nonexistent-folder/";
  set.imageNames[1] = "missing_photo.jpg";
  RenderOptions options;
  NullLog log;
  try {
    gainsOf(set, options, log);
    FAIL() << "no error for a missing photograph";
  } catch (const JpegError& error) {
    EXPECT_NE(std::string(error.what()).find("missing_photo.jpg"), std::string::npos) << error.what();
  }
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The log of three images: the positions, then per channel the band block
// with one gain per line and their mean.
TEST(GainCompensation, LogListsPositionsAndEveryChannelsGains) {
  ImageSet set = syntheticSet({-0.3f, 0.0f, 0.3f}, {{1, 1, 1}, {1.1f, 1.0f, 0.9f}, {0.95f, 1.0f, 1.1f}});
  set.panoramaImages = {0, 1, 2};
  RenderOptions options;
  std::ostringstream log;
  const ChannelGains gains = gainsOf(set, options, log);
  const std::vector<std::string> lines = linesOf(log.str());
  ASSERT_EQ(lines.size(), 4u + 3u * 12u) << log.str();
  EXPECT_EQ(lines[0], "[ Compute Image Gain ]");
  EXPECT_EQ(lines[1], "  Image 0");
  EXPECT_EQ(lines[2], "  Image 1");
  EXPECT_EQ(lines[3], "  Image 2");
  for (int c = 0; c < 3; ++c) {
    const size_t at = 4 + 12 * c;
    EXPECT_EQ(lines[at], "");
    EXPECT_EQ(lines[at + 1], " band = " + std::to_string(c));
    EXPECT_EQ(lines[at + 2], "");
    EXPECT_EQ(lines[at + 3], " g = ");
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
      const std::string& line = lines[at + 4 + i];
      ASSERT_FALSE(line.empty());
      EXPECT_EQ(line.back(), ' ');
      sum += std::stof(line);
    }
    EXPECT_EQ(lines[at + 7], "");
    EXPECT_EQ(lines[at + 8], "");
    EXPECT_EQ(lines[at + 9], " g mean = ");
    const float mean = std::stof(lines[at + 10]);
    EXPECT_NEAR(mean, sum / 3.0f, 1e-5f);
    EXPECT_EQ(lines[at + 11], "");
    // The printed gains scaled by their mean are the returned gains.
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(gains[i][c], std::stof(lines[at + 4 + i]) / mean, 1e-4f);
  }
}

}  // namespace
}  // namespace sw
