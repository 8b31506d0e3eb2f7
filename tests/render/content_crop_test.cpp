// Crop to content: the rectangle search against a brute-force one, and the
// coverage against what the renderer actually draws.
#include "render/content_crop.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "numerics/constants.h"
#include "render/renderer.h"
#include "render/warping.h"
#include "render_fixtures.h"

namespace sw {
namespace {

// Every rectangle of the mask, the largest all-set one by area.
long long bruteForceLargest(const std::vector<uint8_t>& mask, int rows, int cols) {
  // Starting from 0 lets a mask without a set pixel count as an empty rectangle of area 0.
  long long best = 0;
  for (int top = 0; top < rows; ++top)
    for (int left = 0; left < cols; ++left)
      for (int bottom = top; bottom < rows; ++bottom)
        for (int right = left; right < cols; ++right) {
          // full also stands in both loop conditions, so the scan ends at the first clear pixel.
          // Six nested loops are affordable only because the masks are small.
          bool full = true;
          for (int r = top; r <= bottom && full; ++r)
            for (int c = left; c <= right && full; ++c) full = mask[static_cast<size_t>(r) * cols + c] != 0;
          if (full) best = std::max<long long>(best, static_cast<long long>(bottom - top + 1) * (right - left + 1));
        }
  return best;
}

// An empty rectangle runs neither loop and passes, which a mask of density 0 needs. cols is the
// width of the mask, used as the row stride, not that of the rectangle.
bool allSet(const std::vector<uint8_t>& mask, int cols, const PixelRect& r) {
  for (int y = r.top; y < r.top + r.rows; ++y)
    for (int x = r.left; x < r.left + r.cols; ++x)
      if (!mask[static_cast<size_t>(y) * cols + x]) return false;
  return true;
}

struct MaskCase {
  int rows;
  int cols;
  // Chance of each pixel being set; 1.0 and 0.0 give the full and the empty mask.
  double density;
};

class LargestRectangleCases : public ::testing::TestWithParam<MaskCase> {};

TEST_P(LargestRectangleCases, MatchesTheBruteForceSearchOnRandomMasks) {
  const MaskCase& c = GetParam();
  // The seed depends on the case alone, so a failing case can be repeated: 5 x 7 at 0.5 gives 5000
  // + 70 + 50 = 5120. The generator is not reseeded between trials, so they draw on from one
  // sequence and differ.
  std::mt19937 random(static_cast<unsigned>(c.rows * 1000 + c.cols * 10 + c.density * 100));
  std::bernoulli_distribution set(c.density);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<uint8_t> mask(static_cast<size_t>(c.rows) * c.cols);
    for (uint8_t& v : mask) v = set(random) ? 1 : 0;
    const PixelRect found = largestFilledRectangle(mask, c.rows, c.cols);
    // Areas are compared, not positions, as several rectangles may share the largest area. The
    // next check is then needed to show that the one found is really filled.
    ASSERT_EQ(found.area(), bruteForceLargest(mask, c.rows, c.cols)) << "trial " << trial;
    ASSERT_TRUE(allSet(mask, c.cols, found)) << "trial " << trial;
    ASSERT_LE(found.top + found.rows, c.rows);
    ASSERT_LE(found.left + found.cols, c.cols);
  }
}

INSTANTIATE_TEST_SUITE_P(Masks, LargestRectangleCases,
                         ::testing::Values(MaskCase{1, 1, 0.5}, MaskCase{1, 9, 0.7}, MaskCase{9, 1, 0.7},
                                           MaskCase{5, 7, 0.5}, MaskCase{7, 5, 0.8}, MaskCase{8, 8, 0.9},
                                           MaskCase{6, 11, 0.97}, MaskCase{10, 10, 0.3}, MaskCase{4, 4, 1.0},
                                           MaskCase{4, 4, 0.0}));

// A ring of views at several heights: its outline is ragged top and bottom,
// so the largest rectangle is well inside the extent.
ImageSet raggedRing() {
  std::vector<Camera> cameras;
  const double pitches[] = {0.0, 0.12, -0.08, 0.05, -0.15, 0.1, 0.0, -0.1, 0.14, -0.05, 0.07, -0.12};
  // Twelve views 30 degrees apart close the full turn. With 80 columns at focal length 60 each
  // spans about 67 degrees, so neighbours overlap by more than half.
  for (int k = 0; k < 12; ++k)
    cameras.push_back(testing::lookAtCamera(k * kPi / 6 - 2.6, pitches[k], 60.0f, 60, 80));
  return testing::viewSet(cameras, 60, 80);
}

// Pixels the render left without picture: the texture is never below 28.
std::vector<uint8_t> pictureMask(const ByteImage& image) {
  std::vector<uint8_t> mask(static_cast<size_t>(image.rows) * image.cols);
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c) {
      const uint8_t* p = image.pixel(r, c);
      // One non-zero channel is enough. The mask holds exactly 0 or 1, as it is later compared
      // with the coverage by value.
      mask[static_cast<size_t>(r) * image.cols + c] = (p[0] | p[1] | p[2]) != 0;
    }
  return mask;
}

struct BlendCase {
  BlendMode mode;
  OutputSizeMode sizeMode;
  // A limit of 64 forces the output into several blocks, so that block borders are tested too;
  // 8192 is far above the sizes used here.
  int maxBlockSize;
  ResampleMethod resample = ResampleMethod::Bilinear;
  // Narrow enough, the photographs are reduced before they are sampled.
  int width = 300;
};

class CropToContentRenders : public ::testing::TestWithParam<BlendCase> {};

TEST_P(CropToContentRenders, CutsTheLargestRectangleOfWhatTheRendererDraws) {
  const BlendCase& c = GetParam();
  RenderOptions options;
  options.blendMode = c.mode;
  options.resample = c.resample;
  options.outputSizeMode = c.sizeMode;
  options.outputWidth = c.width;
  options.outputHeight = 60;
  options.outputScale = 0.8f;
  options.maxBlockSize = c.maxBlockSize;
  // Keeps the smallest block from exceeding the largest when the limit is 64.
  options.minBlockSize = std::min(options.minBlockSize, c.maxBlockSize);
  ProgressReporter progress;
  std::ostringstream log;

  ImageSet whole = raggedRing();
  ByteImage full;
  const RenderSummary wide = Renderer(options).render(full, whole, progress, log);
  const std::vector<uint8_t> drawn = pictureMask(full);
  const PixelRect largest = largestFilledRectangle(drawn, full.rows, full.cols);
  // If the ring filled the whole output, the crop would change nothing and the comparisons below
  // would pass without testing it.
  ASSERT_LT(largest.area(), static_cast<long long>(full.rows) * full.cols) << "the ring leaves no corner empty";

  // The coverage the crop is found from is, pixel for pixel, what the
  // renderer drew.
  std::vector<ImageFootprint> footprints(whole.panoramaImages.size());
  // Footprints are indexed by position in panoramaImages, cameras by image number, hence the step
  // through k. The cameras are read after the render, which may have turned them, so that they
  // belong to wide.extent.
  for (size_t i = 0; i < footprints.size(); ++i) {
    const int k = whole.panoramaImages[i];
    computeFootprint(footprints[i], whole.cameras[k], 60, 80);
  }
  // Counted over all rows and checked once, so that a shifted outline gives one failure instead of
  // thousands.
  int differing = 0;
  forEachCoverageRow(whole, footprints, {wide.extent, {wide.width, wide.height}}, options,
                     [&](int row, const std::vector<uint8_t>& coverage) {
                       for (int col = 0; col < full.cols; ++col)
                         differing += coverage[col] != drawn[static_cast<size_t>(row) * full.cols + col];
                     });
  EXPECT_EQ(differing, 0);

  // A fresh set, since the first render took whole by reference and may have changed its cameras.
  ImageSet cropped = raggedRing();
  options.cropToContent = true;
  ByteImage cut;
  const RenderSummary inner = Renderer(options).render(cut, cropped, progress, log);
  // The requested size sets the scale of the uncropped picture, not the size of the cut one: the
  // crop keeps the pixels as they are and comes out smaller.
  EXPECT_EQ(cut.cols, largest.cols);
  EXPECT_EQ(cut.rows, largest.rows);
  EXPECT_EQ(inner.width, cut.cols);
  EXPECT_EQ(inner.height, cut.rows);
  const std::vector<uint8_t> inside = pictureMask(cut);
  EXPECT_EQ(std::count(inside.begin(), inside.end(), uint8_t{0}), 0) << "pixels without picture";
  EXPECT_GE(inner.extent.thetaMin, wide.extent.thetaMin);
  EXPECT_LE(inner.extent.thetaMax, wide.extent.thetaMax);
  EXPECT_GE(inner.extent.phiMin, wide.extent.phiMin);
  EXPECT_LE(inner.extent.phiMax, wide.extent.phiMax);
}

INSTANTIATE_TEST_SUITE_P(
    Blenders, CropToContentRenders,
    ::testing::Values(BlendCase{BlendMode::None, OutputSizeMode::Width, 8192},
                      BlendCase{BlendMode::Linear, OutputSizeMode::Width, 64},
                      BlendCase{BlendMode::MultiBand, OutputSizeMode::Width, 8192},
                      BlendCase{BlendMode::MultiBand, OutputSizeMode::Height, 64},
                      BlendCase{BlendMode::Linear, OutputSizeMode::Scale, 8192},
                      BlendCase{BlendMode::None, OutputSizeMode::Width, 8192, ResampleMethod::Bilinear, 110},
                      BlendCase{BlendMode::None, OutputSizeMode::Width, 8192, ResampleMethod::Lanczos, 110},
                      BlendCase{BlendMode::Linear, OutputSizeMode::Width, 64, ResampleMethod::Bicubic, 110},
                      BlendCase{BlendMode::MultiBand, OutputSizeMode::Width, 8192, ResampleMethod::Lanczos, 110},
                      BlendCase{BlendMode::MultiBand, OutputSizeMode::Width, 8192, ResampleMethod::Lanczos}));

TEST(CropToContent, RefusesAGridWithoutPicture) {
  // One photograph far outside a manual crop: nothing of it lands inside.
  ImageSet set = testing::viewSet({testing::lookAtCamera(0.0, 0.0, 60.0f, 60, 80)}, 60, 80);
  RenderOptions options;
  options.autoCrop = false;
  // The view looks along longitude 0 and reaches about 0.58 rad to either side, so a crop from 2
  // to 3 misses it.
  options.thetaMin = 2.0f;
  options.thetaMax = 3.0f;
  options.phiMin = -0.5f;
  options.phiMax = 0.5f;
  options.outputWidth = 100;
  options.cropToContent = true;
  ByteImage output;
  ProgressReporter progress;
  std::ostringstream log;
  try {
    Renderer(options).render(output, set, progress, log);
    FAIL() << "rendered a crop without picture";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("--crop-to-content"), std::string::npos) << e.what();
  }
  // A refused render must leave the caller's image empty, not half prepared.
  EXPECT_TRUE(output.empty());
}

}  // namespace
}  // namespace sw
