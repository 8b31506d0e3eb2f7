#include "matching/image_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "image/jpeg_io.h"
#include "matching/automatic_alpha.h"

namespace sw {
namespace {

// A colour texture of soft blobs on grey: rich in blob-like features and
// with no repeating structure, so only true overlaps match.
std::vector<float> blobTexture(int rows, int cols, unsigned seed) {
  std::vector<float> grey(static_cast<size_t>(rows) * cols, 128.0f);
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const int blobs = rows * cols / 250;
  for (int k = 0; k < blobs; ++k) {
    const float r0 = unit(engine) * rows, c0 = unit(engine) * cols;
    const float sigma = 1.5f + 4.0f * unit(engine);
    const float amplitude = (unit(engine) < 0.5f ? -1.0f : 1.0f) * (30.0f + 50.0f * unit(engine));
    const int reach = static_cast<int>(3.0f * sigma) + 1;
    for (int r = std::max(0, static_cast<int>(r0) - reach); r < std::min(rows, static_cast<int>(r0) + reach); ++r)
      for (int c = std::max(0, static_cast<int>(c0) - reach); c < std::min(cols, static_cast<int>(c0) + reach); ++c) {
        const float dr = r - r0, dc = c - c0;
        grey[static_cast<size_t>(r) * cols + c] += amplitude * std::exp(-(dr * dr + dc * dc) / (2.0f * sigma * sigma));
      }
  }
  return grey;
}

// Writes the rows x cols window at (row0, col0) of the texture as a JPEG.
void writeWindow(const std::string& path, const std::vector<float>& texture, int textureCols, int row0, int col0,
                 int rows, int cols) {
  std::vector<uint8_t> rgb(static_cast<size_t>(rows) * cols * 3);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const float v = texture[static_cast<size_t>(r + row0) * textureCols + (c + col0)];
      const uint8_t byte = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
      for (int k = 0; k < 3; ++k) rgb[(static_cast<size_t>(r) * cols + c) * 3 + k] = byte;
    }
  encodeJpeg(path, rgb.data(), cols, rows, 95);
}

class ImageMatcherSynthetic : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One folder per process: ctest runs the cases of this program in
    // parallel processes.
    folder_ = (std::filesystem::path(::testing::TempDir()) /
               ("seamwright_matcher_test_" + std::to_string(::getpid())))
                  .string() +
              "/";
    std::filesystem::create_directories(folder_);
    const std::vector<float> scene = blobTexture(340, 700, 11);
    writeWindow(folder_ + "left.jpg", scene, 700, 0, 0, 340, 420);
    writeWindow(folder_ + "right.jpg", scene, 700, 10, 260, 320, 420);
    const std::vector<float> other = blobTexture(330, 420, 97);
    writeWindow(folder_ + "other.jpg", other, 420, 0, 0, 330, 420);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }
  static std::string folder_;
};
std::string ImageMatcherSynthetic::folder_;

TEST_F(ImageMatcherSynthetic, FindsTheOverlappingPairAndLogsTheAutomaticAlpha) {
  RansacOptions ransac;
  ransac.autoAlpha = true;
  ImageMatcher matcher(FeatureOptions{}, ransac);
  RandomGenerator random;
  matcher.random = &random;
  Photographs photos = Photographs::named(folder_, {"left.jpg", "other.jpg", "right.jpg"});
  ProgressReporter progress;
  std::ostringstream log;
  const FeatureSummary summary = matcher.run(photos, progress, log);

  EXPECT_EQ(matcher.n, 3);
  EXPECT_EQ(matcher.components, (std::vector<std::vector<int>>{{0, 2}}));
  ASSERT_GT(summary.totalFeatures, 0);
  // The feature stage filled the photographs' data.
  EXPECT_EQ(photos.imageSizes.size(), 3u);
  EXPECT_EQ(photos.featureLevels.size(), 3u);

  // The derived alpha replaces the matcher's copy and is logged once.
  const float alpha = automaticAlpha(ransac, summary.totalFeatures, 3);
  EXPECT_EQ(matcher.ransacOptions.ransacAlpha, alpha);
  std::ostringstream expectedLine;
  expectedLine << " alpha = " << alpha << "\n";
  const std::string text = log.str();
  const size_t at = text.find(expectedLine.str());
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(" alpha = ", at + 1), std::string::npos);
  EXPECT_LT(at, text.find("[ Performing RANSAC ]"));
  EXPECT_LT(text.find("[ Performing RANSAC ]"), text.find("[ Finding connected components ]"));

  // Verified table: widths equal counts everywhere, and only the pair of
  // overlapping images keeps correspondences.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const ImageMatch& entry = matcher.table.matches[i][j];
      EXPECT_EQ(entry.pointsI.cols(), matcher.table.counts[i][j]);
      EXPECT_EQ(entry.pointsJ.cols(), matcher.table.counts[i][j]);
      if ((i == 0 && j == 2) || (i == 2 && j == 0)) continue;
      EXPECT_EQ(matcher.table.counts[i][j], 0) << i << ", " << j;
    }
  // The right window starts 10 rows down and 260 columns across. Inliers
  // lie within the inlier distance (10) of the fitted transform, which is
  // itself close to that shift; their median shift is the shift itself.
  const ImageMatch& pair = matcher.table.matches[0][2];
  ASSERT_GT(pair.pointsI.cols(), 20);
  std::vector<float> rowShifts, colShifts;
  for (int k = 0; k < pair.pointsI.cols(); ++k) {
    rowShifts.push_back(pair.pointsI.at(0, k) - pair.pointsJ.at(0, k));
    colShifts.push_back(pair.pointsI.at(1, k) - pair.pointsJ.at(1, k));
    EXPECT_NEAR(rowShifts.back(), 10.0f, 12.0f);
    EXPECT_NEAR(colShifts.back(), 260.0f, 12.0f);
  }
  std::nth_element(rowShifts.begin(), rowShifts.begin() + rowShifts.size() / 2, rowShifts.end());
  std::nth_element(colShifts.begin(), colShifts.begin() + colShifts.size() / 2, colShifts.end());
  EXPECT_NEAR(rowShifts[rowShifts.size() / 2], 10.0f, 1.0f);
  EXPECT_NEAR(colShifts[colShifts.size() / 2], 260.0f, 1.0f);
}

TEST_F(ImageMatcherSynthetic, StartsEveryRunFromAnEmptyTableAndKeepsTheOptionAlpha) {
  ImageMatcher matcher(FeatureOptions{}, RansacOptions{});
  RandomGenerator random;
  matcher.random = &random;
  Photographs photos = Photographs::named(folder_, {"left.jpg", "right.jpg", "other.jpg"});
  ProgressReporter progress;
  std::ostringstream first, second;
  matcher.run(photos, progress, first);
  EXPECT_EQ(matcher.components, (std::vector<std::vector<int>>{{0, 1}}));
  // A second run over a different list must not keep anything of the first.
  Photographs others = Photographs::named(folder_, {"other.jpg", "left.jpg"});
  matcher.run(others, progress, second);
  EXPECT_EQ(matcher.n, 2);
  EXPECT_EQ(matcher.table.size(), 2);
  EXPECT_TRUE(matcher.components.empty());
  EXPECT_EQ(matcher.ransacOptions.ransacAlpha, RansacOptions{}.ransacAlpha);
  EXPECT_EQ(first.str().find(" alpha = "), std::string::npos);
  EXPECT_NE(second.str().find("[ Found 0 connected components ]\n\n"), std::string::npos);
}

TEST_F(ImageMatcherSynthetic, DrawsFromTheProcessGeneratorByDefault) {
  // The process-wide generator is never reseeded: a run continues from
  // wherever earlier runs left it.
  ImageMatcher matcher(FeatureOptions{}, RansacOptions{});
  EXPECT_EQ(matcher.random, &processRandomGenerator());
  const uint32_t before = processRandomGenerator().state();
  Photographs photos = Photographs::named(folder_, {"left.jpg", "right.jpg"});
  ProgressReporter progress;
  std::ostringstream log;
  matcher.run(photos, progress, log);
  EXPECT_NE(processRandomGenerator().state(), before);
  EXPECT_EQ(matcher.components, (std::vector<std::vector<int>>{{0, 1}}));
}

TEST_F(ImageMatcherSynthetic, AFileThatIsNoJpegReachesTheCaller) {
  const std::string bad = folder_ + "notes.jpg";
  std::ofstream(bad) << "not a photograph";
  ImageMatcher matcher(FeatureOptions{}, RansacOptions{});
  Photographs photos = Photographs::named(folder_, {"left.jpg", "notes.jpg"});
  ProgressReporter progress;
  std::ostringstream log;
  EXPECT_THROW(matcher.run(photos, progress, log), JpegError);
}

}  // namespace
}  // namespace sw
