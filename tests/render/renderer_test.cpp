#include "render/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/jpeg_io.h"
#include "render/blocks.h"
#include "render_fixtures.h"
#include "tests/test_files.h"
#include "tools/view_synthesis.h"

namespace sw {
namespace {

constexpr double kPi = 3.14159265358979;

// Six cameras around the horizon and one at each pole, each 90 degrees
// wide: together they see the whole sphere.
std::vector<Camera> sphereCameras(float f, int side) {
  std::vector<Camera> cameras;
  for (int k = 0; k < 6; ++k) cameras.push_back(testing::lookAtCamera(-kPi + k * kPi / 3, 0.0, f, side, side));
  cameras.push_back(testing::lookAtCamera(0.4, kPi / 2, f, side, side));
  cameras.push_back(testing::lookAtCamera(-1.0, -kPi / 2, f, side, side));
  return cameras;
}

// The same layout as views for files: side x side pixels, focal length
// focal, unnamed.
std::vector<SyntheticView> sphereViews(int side, float focal) {
  std::vector<SyntheticView> views;
  for (int k = 0; k < 6; ++k) views.push_back({"", side, side, focal, rotationFromYawPitchRoll(-180 + 60 * k, 0, 0)});
  views.push_back({"", side, side, focal, rotationFromYawPitchRoll(25, 90, 0)});
  views.push_back({"", side, side, focal, rotationFromYawPitchRoll(-60, -90, 0)});
  return views;
}

// Cameras around the horizon at the given longitudes (degrees), 60 x 80
// pixels, about 67 degrees wide.
std::vector<Camera> horizonCameras(const std::vector<double>& degrees) {
  std::vector<Camera> cameras;
  for (double d : degrees) cameras.push_back(testing::lookAtCamera(d * kPi / 180, 0.0, 60.0f, 60, 80));
  return cameras;
}

// True when the direction of (theta, phi) projects at least margin pixels
// inside one of the photographs.
bool seenWithin(const ImageSet& set, double theta, double phi, double margin) {
  const double d[3] = {-std::sin(phi), std::sin(theta) * std::cos(phi), std::cos(theta) * std::cos(phi)};
  for (int k : set.panoramaImages) {
    const Camera& cam = set.cameras[k];
    double c[3];
    for (int a = 0; a < 3; ++a) c[a] = cam.R.at(a, 0) * d[0] + cam.R.at(a, 1) * d[1] + cam.R.at(a, 2) * d[2];
    if (c[2] <= 0) continue;
    const double row = cam.f * c[0] / c[2] + cam.pixelTransform.at(0, 2);
    const double col = cam.f * c[1] / c[2] + cam.pixelTransform.at(1, 2);
    const ImageSize& s = set.imageSizes[k];
    if (row >= margin && row <= s.rows - 1 - margin && col >= margin && col <= s.cols - 1 - margin) return true;
  }
  return false;
}

RenderOptions fullSphereOptions(int width, int blendMode) {
  RenderOptions options;
  options.autoCrop = false;
  options.outputSizeMode = OutputSizeMode::Width;
  options.outputWidth = width;
  options.blendMode = static_cast<BlendMode>(blendMode);
  return options;
}

TEST(Renderer, RendersTheTrueCamerasOntoTheSphereMap) {
  // A 512 x 256 sphere map, photographed by six cameras around the horizon
  // and one at each pole (each 90 degrees wide, 180 x 180 pixels), through
  // JPEG files that the renderer reads itself. Rendered with the true
  // cameras over the full sphere at the map's own width, the panorama lies
  // pixel for pixel on the map.
  const int mapRows = 256, mapCols = 512;
  Image sphere(mapRows, mapCols, 3);
  for (int r = 0; r < mapRows; ++r)
    for (int c = 0; c < mapCols; ++c)
      for (int ch = 0; ch < 3; ++ch)
        *sphere.pixel(r, c, ch) = static_cast<float>(
            testing::sphereMap(-kPi + c * 2 * kPi / (mapCols - 1), kPi / 2 - r * kPi / (mapRows - 1), ch));

  const int side = 180;
  const float focal = 90.0f;
  std::vector<SyntheticView> views = sphereViews(side, focal);
  const std::string directory = std::string(SW_BINARY_DIR) + "/render_sphere_views";
  std::filesystem::create_directories(directory);
  for (size_t k = 0; k < views.size(); ++k) {
    views[k].name = "view" + std::to_string(k) + ".jpg";
    const Image view = renderView(sphere, views[k].R, focal, side, side);
    ByteImage bytes(side, side, 3);
    for (size_t i = 0; i < bytes.data.size(); ++i)
      bytes.data[i] = static_cast<uint8_t>(std::clamp(std::lround(view.data[i]), 0L, 255L));
    bytes.writeJpeg(directory + "/" + views[k].name, 95);
  }
  ImageSet set = truthImageSet(views);
  set.imagePathPrefix = directory + "/";

  RenderOptions options = fullSphereOptions(mapCols, 1);
  ByteImage output;
  ProgressReporter progress;
  std::ostringstream log;
  Renderer renderer(options);
  renderer.render(output, set, progress, log);
  ASSERT_EQ(output.cols, mapCols);
  ASSERT_EQ(output.rows, mapRows);
  EXPECT_EQ(log.str().find("theta middle"), std::string::npos);

  // Squared error against the map, and against the map moved by one pixel
  // to the right or down: a renderer that puts pixels in the wrong place
  // agrees better with a moved map.
  const double thetaStep = 2 * kPi / (mapCols - 1), phiStep = -kPi / (mapRows - 1);
  const int shifts[3][2] = {{0, 0}, {0, 1}, {1, 0}};
  double squared[3] = {0, 0, 0};
  long covered = 0, holes = 0;
  for (int r = 0; r + 1 < output.rows; ++r)
    for (int c = 0; c + 1 < output.cols; ++c) {
      if (!seenWithin(set, -kPi + c * thetaStep, kPi / 2 + r * phiStep, 1.5)) continue;
      ++covered;
      const uint8_t* px = output.pixel(r, c);
      if (px[0] == 0 && px[1] == 0 && px[2] == 0) ++holes;
      for (int s = 0; s < 3; ++s)
        for (int ch = 0; ch < 3; ++ch) {
          const double expected = *sphere.pixel(r + shifts[s][0], c + shifts[s][1], ch);
          squared[s] += (px[ch] - expected) * (px[ch] - expected);
        }
    }
  ASSERT_GT(covered, 256L * 512 * 9 / 10) << "the views should see nearly the whole sphere";
  EXPECT_EQ(holes, 0);
  double psnr[3];
  for (int s = 0; s < 3; ++s) psnr[s] = 10 * std::log10(255.0 * 255.0 / (squared[s] / (covered * 3.0)));
  std::printf("panorama against the sphere map: PSNR %.2f dB (%.2f and %.2f dB one pixel off), %ld pixels\n",
              psnr[0], psnr[1], psnr[2], covered);
  EXPECT_GT(psnr[0], 33.0);
  EXPECT_GT(psnr[0], psnr[1] + 1.0);
  EXPECT_GT(psnr[0], psnr[2] + 1.0);
}

TEST(Renderer, ManySmallBlocksGiveTheSamePictureAsOne) {
  ImageSet original = testing::viewSet(sphereCameras(45.0f, 90), 90, 90);
  for (int blendMode : {0, 1}) {
    SCOPED_TRACE(blendMode);
    ByteImage single, many;
    RenderOptions wide = fullSphereOptions(256, blendMode);
    ImageSet set = original;
    ProgressReporter progress;
    std::ostringstream log;
    const RenderSummary one = Renderer(wide).render(single, set, progress, log);
    EXPECT_NE(log.str().find("[ Block 1 of 1 ]"), std::string::npos);
    EXPECT_EQ(one.blockCount, 1);

    RenderOptions tight = fullSphereOptions(256, blendMode);
    tight.renderMemoryBudget = 0;  // below the output itself: the smallest block
    tight.minBlockSize = 24;
    set = original;
    std::ostringstream manyLog;
    const RenderSummary summary = Renderer(tight).render(many, set, progress, manyLog);
    // 128 x 256 pixels in 24-pixel blocks: 6 rows of 11 blocks, the last
    // ones narrower.
    EXPECT_EQ(summary.width, 256);
    EXPECT_EQ(summary.height, 128);
    EXPECT_EQ(summary.blockSide, 24);
    EXPECT_EQ(summary.blockCount, 66);
    EXPECT_EQ(summary.memoryBudget, 0u);
    // The steps span the full sphere over the picture's pixel centres.
    EXPECT_FLOAT_EQ(summary.thetaStep, 2 * 3.1415927f / 255);
    EXPECT_FLOAT_EQ(summary.phiStep, -3.1415927f / 127);
    EXPECT_NE(manyLog.str().find(" Render Block Size = 24\n"), std::string::npos);
    EXPECT_NE(manyLog.str().find("[ Block 66 of 66 ]"), std::string::npos);
    EXPECT_EQ(manyLog.str().find("[ Block 67"), std::string::npos);
    EXPECT_EQ(progress.currentBlock, 66);
    EXPECT_EQ(progress.blockCount, 66);
    ASSERT_EQ(many.rows, single.rows);
    ASSERT_EQ(many.cols, single.cols);
    EXPECT_EQ(testing::differingSamples(many, single), 0);
  }
}

// A photograph needed at its own scale that the budget cannot keep is read
// block by block, each time only the window the block samples. The picture
// must be the one of whole sources to the byte, with every blender and
// sampling, at the photographs' scale (no blur) and a little below it
// (blurred, which needs the window's widest margin).
// The sphere views of side x side pixels (focal length 60 at 120 pixels)
// written into folder as JPEG files of noise: any sample computed from
// other pixels than it should be shows in the output.
std::vector<SyntheticView> writeNoiseViews(const std::filesystem::path& folder, int side) {
  std::vector<SyntheticView> views = sphereViews(side, 60.0f * side / 120.0f);
  for (size_t k = 0; k < views.size(); ++k) {
    views[k].name = "view" + std::to_string(k) + ".jpg";
    ByteImage bytes(side, side, 3);
    uint32_t state = 99u + static_cast<uint32_t>(k);
    for (uint8_t& v : bytes.data) {
      state = state * 1664525u + 1013904223u;
      v = static_cast<uint8_t>(state >> 24);
    }
    bytes.writeJpeg((folder / views[k].name).string(), 90);
  }
  return views;
}

// What a render of the views, whose files lie in folder, gives: its
// picture, log, summary and the block its progress reached.
struct ViewsRender {
  ByteImage picture;
  std::string log;
  RenderSummary summary;
  int lastBlock = 0;
};
ViewsRender renderViews(const std::vector<SyntheticView>& views, const std::filesystem::path& folder,
                        const RenderOptions& options, bool keepDecoded = false) {
  ImageSet set = truthImageSet(views);
  set.imagePathPrefix = folder.string() + "/";
  if (keepDecoded) {
    // As the feature stage keeps them.
    set.photographBytes.resize(views.size());
    for (size_t k = 0; k < views.size(); ++k) {
      Image features;
      features.loadJpegHalved(set.imagePath(static_cast<int>(k)), set.exifOrientation,
                              [](const ImageSize&) { return 1; }, GreyFiles::AsColour, &set.photographBytes[k]);
    }
  }
  ViewsRender result;
  ProgressReporter progress;
  std::ostringstream log;
  result.summary = Renderer(options).render(result.picture, set, progress, log);
  result.log = log.str();
  result.lastBlock = progress.currentBlock;
  return result;
}

TEST(Renderer, PhotographsReadByWindowsGiveTheSamePictureAsWholeOnes) {
  const std::filesystem::path folder = testing::freshTestFolder("sw_windows_");
  const std::vector<SyntheticView> views = writeNoiseViews(folder, 120);
  // At 500 pixels for the whole turn the photographs are needed 1.2 to 1.6
  // times finer than they are, which blurs them (a blur factor of 1 widens
  // the blur to 4 or 5 pixels either side); at 900 they are enlarged.
  // Gains that vary across a photograph must be read at the whole source's
  // places too.
  const struct {
    int width, blendMode;
    ResampleMethod resample;
    float blurFactor;
    bool smoothExposure;
  } cases[] = {
      {500, 2, ResampleMethod::Bilinear, 1.0f, false}, {500, 1, ResampleMethod::Bilinear, 0.0f, false},
      {500, 0, ResampleMethod::Lanczos, 0.0f, false},  {500, 2, ResampleMethod::Lanczos, 0.0f, false},
      {900, 2, ResampleMethod::Lanczos, 0.0f, false},  {900, 1, ResampleMethod::Bilinear, 0.0f, false},
      {900, 0, ResampleMethod::Bilinear, 0.0f, false}, {500, 1, ResampleMethod::Bilinear, 0.0f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + ", blending " + std::to_string(c.blendMode) + ", resampling " +
                 std::to_string(static_cast<int>(c.resample)) + ", blur factor " + std::to_string(c.blurFactor) +
                 (c.smoothExposure ? ", smooth exposure" : ""));
    RenderOptions whole = fullSphereOptions(c.width, c.blendMode);
    whole.resample = c.resample;
    whole.smoothExposure = c.smoothExposure;
    if (c.blurFactor > 0.0f) whole.resampleBlurFactor = c.blurFactor;
    whole.maxBlockSize = 32;  // many blocks, each source kept whole for all of them
    RenderOptions windows = whole;
    windows.renderMemoryBudget = 0;  // nothing kept: read by windows
    windows.minBlockSize = 32;
    ByteImage expected, actual;
    ProgressReporter progress;
    std::ostringstream log;
    ImageSet set = truthImageSet(views);
    set.imagePathPrefix = folder.string() + "/";
    const RenderSummary a = Renderer(whole).render(expected, set, progress, log);
    set = truthImageSet(views);
    set.imagePathPrefix = folder.string() + "/";
    const RenderSummary b = Renderer(windows).render(actual, set, progress, log);
    ASSERT_EQ(a.blockSide, 32);
    ASSERT_EQ(b.blockSide, 32);
    // Every photograph reaches several blocks: kept whole in the one, read
    // by windows in the other.
    EXPECT_EQ(a.sourceWindows, 0);
    EXPECT_GT(b.sourceWindows, 0);
    ASSERT_EQ(actual.rows, expected.rows);
    ASSERT_EQ(actual.cols, expected.cols);
    EXPECT_EQ(testing::differingSamples(actual, expected), 0);
  }
  std::filesystem::remove_all(folder);
}

// Photographs the feature stage kept as decoded stand in for their files:
// halved (width 250), blurred at their own scale and read by windows (500),
// read where they are as bytes (900), with gains, with gains that vary
// across them, with every blender and in many blocks: the picture must be
// the one of photographs decoded from their files, to the byte.
TEST(Renderer, PhotographsKeptAsDecodedGiveThePictureOfTheirFiles) {
  const std::filesystem::path folder = testing::freshTestFolder("sw_kept_photographs_");
  const std::vector<SyntheticView> views = writeNoiseViews(folder, 120);
  const struct {
    int width, blendMode;
    bool gains, smoothExposure, smallBlocks;
  } cases[] = {{250, 2, false, false, false}, {500, 2, false, false, true}, {900, 2, false, false, false},
               {500, 1, true, false, false},  {900, 0, true, false, true},  {500, 2, false, true, false},
               {900, 1, false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + ", blending " + std::to_string(c.blendMode) +
                 (c.gains ? ", gains" : "") + (c.smoothExposure ? ", smooth exposure" : "") +
                 (c.smallBlocks ? ", blocks of 64" : ""));
    RenderOptions options = fullSphereOptions(c.width, c.blendMode);
    options.threads = 2;
    options.gainCompensation = c.gains;
    options.smoothExposure = c.smoothExposure;
    if (c.smallBlocks) options.maxBlockSize = 64;
    const ViewsRender files = renderViews(views, folder, options);
    const ViewsRender kept = renderViews(views, folder, options, true);
    EXPECT_EQ(kept.log, files.log);
    ASSERT_EQ(kept.picture.rows, files.picture.rows);
    ASSERT_EQ(kept.picture.cols, files.picture.cols);
    EXPECT_EQ(testing::differingSamples(kept.picture, files.picture), 0);
  }
  std::filesystem::remove_all(folder);
}

// Where every photograph a block reads is read for the last time, the
// sources are prepared side by side, as many as the budget left for kept
// sources holds. The picture, the log and the count of windows must be
// those of one thread: read from the photographs halved (width 250),
// blurred at their own scale (500) and enlarged by windows (900), in one
// block and in many (only the blocks that last read their photographs
// prepare them side by side), with every blender.
TEST(Renderer, SourcesPreparedSideBySideGiveTheOneThreadPicture) {
  const std::filesystem::path folder = testing::freshTestFolder("sw_side_by_side_");
  const std::vector<SyntheticView> views = writeNoiseViews(folder, 120);
  const struct {
    int width, blendMode;
    bool smallBlocks;
  } cases[] = {{250, 2, false}, {500, 2, false}, {900, 2, false}, {900, 1, false},
               {500, 0, false}, {500, 2, true},  {900, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + ", blending " + std::to_string(c.blendMode) +
                 (c.smallBlocks ? ", blocks of 64" : ", one block"));
    ViewsRender runs[2];
    const int threads[2] = {1, 3};
    for (int t = 0; t < 2; ++t) {
      RenderOptions options = fullSphereOptions(c.width, c.blendMode);
      options.threads = threads[t];
      if (c.smallBlocks) options.maxBlockSize = 64;
      runs[t] = renderViews(views, folder, options);
      EXPECT_EQ(runs[t].lastBlock, runs[t].summary.blockCount);
    }
    EXPECT_EQ(runs[1].summary.blockCount, runs[0].summary.blockCount);
    EXPECT_EQ(runs[1].summary.sourceWindows, runs[0].summary.sourceWindows);
    if (!c.smallBlocks) {
      EXPECT_EQ(runs[0].summary.blockCount, 1);
      // Enlarged, the photographs are read at their own scale, by windows
      // of their last (here only) block.
      EXPECT_EQ(runs[0].summary.sourceWindows, c.width >= 500 ? 8 : 0);
    }
    EXPECT_EQ(runs[1].log, runs[0].log);
    ASSERT_EQ(runs[1].picture.rows, runs[0].picture.rows);
    ASSERT_EQ(runs[1].picture.cols, runs[0].picture.cols);
    EXPECT_EQ(testing::differingSamples(runs[1].picture, runs[0].picture), 0);
  }
  std::filesystem::remove_all(folder);
}

// Sources kept for later blocks are prepared side by side too, on a guess
// of what the budget keeps that is checked at each source's turn. Views of
// two sizes (the large ones halved twice, so that what they keep is less
// than guessed, the small ones needed at their own scale, kept or read by
// windows as the budget left decides) in blocks of 64, over budgets from
// none (every small view read by windows, one at a time) through ones
// that keep some of them to plenty (all kept, prepared side by side):
// every budget must give the one-thread picture, log and windows.
TEST(Renderer, SourcesKeptForLaterBlocksPreparedSideBySideGiveTheOneThreadPicture) {
  const std::filesystem::path folder = testing::freshTestFolder("sw_side_by_side_kept_");
  std::vector<SyntheticView> views = writeNoiseViews(folder, 120);
  std::filesystem::create_directories(folder / "large");
  const std::vector<SyntheticView> large = writeNoiseViews(folder / "large", 480);
  for (size_t k = 1; k < views.size(); k += 2) {
    views[k] = large[k];
    views[k].name = "large/" + large[k].name;
  }
  int windowsWithoutBudget = -1, someKept = 0, allKept = 0;
  for (const uint32_t budget : {0u, 2400000u, 2800000u, 4000000u, 6000000u, 9000000u, 16000000u}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    ViewsRender runs[2];
    const int threads[2] = {1, 3};
    for (int t = 0; t < 2; ++t) {
      RenderOptions options = fullSphereOptions(500, 2);
      options.threads = threads[t];
      options.maxBlockSize = 64;
      options.minBlockSize = 64;
      options.renderMemoryBudget = budget;
      runs[t] = renderViews(views, folder, options);
    }
    EXPECT_EQ(runs[1].summary.blockCount, runs[0].summary.blockCount);
    EXPECT_EQ(runs[1].summary.sourceWindows, runs[0].summary.sourceWindows);
    EXPECT_EQ(runs[1].log, runs[0].log);
    ASSERT_EQ(runs[1].picture.rows, runs[0].picture.rows);
    ASSERT_EQ(runs[1].picture.cols, runs[0].picture.cols);
    EXPECT_EQ(testing::differingSamples(runs[1].picture, runs[0].picture), 0);
    const int windows = runs[0].summary.sourceWindows;
    if (budget == 0) windowsWithoutBudget = windows;
    if (windows > 0 && windows < windowsWithoutBudget) ++someKept;
    if (windows == 0) ++allKept;
  }
  // The budgets cover both ends and the range between.
  EXPECT_GT(windowsWithoutBudget, 0);
  EXPECT_GT(someKept, 0);
  EXPECT_GT(allKept, 0);
  std::filesystem::remove_all(folder);
}

// Photographs prepared side by side are decoded on other threads: a
// damaged one's warning must still reach the sink of the thread that
// renders, in the plain loop's order, and a missing one must fail the
// render with the plain loop's error after the same log.
TEST(Renderer, SourcesPreparedSideBySideReportLikeOneThread) {
  struct Collected : JpegWarningSink {
    std::vector<std::string> warnings;
    void warn(const std::string& path, const std::string& message) override {
      warnings.push_back(path + ": " + message);
    }
  };
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "a photograph missing" : "two photographs cut short");
    const std::filesystem::path folder = testing::freshTestFolder("sw_side_by_side_damage_");
    const std::vector<SyntheticView> views = writeNoiseViews(folder, 120);
    if (missing) {
      std::filesystem::remove(folder / views[5].name);
    } else {
      for (const int k : {2, 6}) {
        const std::filesystem::path file = folder / views[k].name;
        std::filesystem::resize_file(file, std::filesystem::file_size(file) * 2 / 3);
      }
    }
    std::vector<std::string> warnings[2], errors[2];
    std::string logs[2];
    const int threads[2] = {1, 3};
    for (int t = 0; t < 2; ++t) {
      RenderOptions options = fullSphereOptions(250, 2);
      options.threads = threads[t];
      ImageSet set = truthImageSet(views);
      set.imagePathPrefix = folder.string() + "/";
      ByteImage picture;
      ProgressReporter progress;
      std::ostringstream log;
      Collected collected;
      {
        const JpegWarningScope scope(collected);
        try {
          Renderer(options).render(picture, set, progress, log);
        } catch (const JpegError& e) {
          errors[t].push_back(e.what());
        }
      }
      warnings[t] = collected.warnings;
      logs[t] = log.str();
    }
    EXPECT_EQ(warnings[1], warnings[0]);
    EXPECT_EQ(errors[1], errors[0]);
    EXPECT_EQ(logs[1], logs[0]);
    if (missing) {
      ASSERT_EQ(errors[0].size(), 1u);
      EXPECT_NE(errors[0][0].find(views[5].name), std::string::npos);
    } else {
      EXPECT_TRUE(errors[0].empty());
      ASSERT_EQ(warnings[0].size(), 2u);
      EXPECT_NE(warnings[0][0].find(views[2].name), std::string::npos);
      EXPECT_NE(warnings[0][1].find(views[6].name), std::string::npos);
    }
    std::filesystem::remove_all(folder);
  }
}

// The side the budget gives charges a fixed amount per block pixel; the
// pieces of many overlapping photographs that multi-band blending samples
// take more, and then the side is halved until the worst block fits. The
// simple blenders hold only the block's own images and keep the side.
TEST(Renderer, BlocksAreMadeSmallerWhenTheirPiecesWouldNotFitTheBudget) {
  constexpr uint32_t kBudget = 6u << 20;
  constexpr int kMinSide = 32;
  const int seedSide = renderBlockSide(kBudget, 400, 200, kMinSide, RenderOptions{}.maxBlockSize);
  ASSERT_EQ(seedSide, 256);
  for (const int blendMode : {1, 2}) {
    SCOPED_TRACE(blendMode);
    RenderOptions options = fullSphereOptions(400, blendMode);
    options.renderMemoryBudget = kBudget;
    options.minBlockSize = kMinSide;
    ImageSet set = testing::sphereSet();
    ByteImage picture;
    ProgressReporter progress;
    std::ostringstream log;
    const RenderSummary summary = Renderer(options).render(picture, set, progress, log);
    ASSERT_EQ(summary.height, 200);
    if (blendMode == 1) {
      EXPECT_EQ(summary.blockSide, seedSide);
    } else {
      EXPECT_LT(summary.blockSide, seedSide);
      EXPECT_GE(summary.blockSide, options.minBlockSize);
    }
    EXPECT_NE(log.str().find(" Render Block Size = " + std::to_string(summary.blockSide) + "\n"), std::string::npos);
  }
}

TEST(Renderer, ClosedRingStaysInOnePieceAcrossTheSeam) {
  std::vector<double> degrees;
  for (int k = 0; k < 12; ++k) degrees.push_back(k * 30.0);
  ImageSet set = testing::viewSet(horizonCameras(degrees), 60, 80);
  const std::vector<Camera> before = set.cameras;
  RenderOptions options;
  options.blendMode = BlendMode::Linear;
  options.outputWidth = 360;
  ByteImage output;
  ProgressReporter progress;
  std::ostringstream log;
  const RenderSummary summary = Renderer(options).render(output, set, progress, log);

  EXPECT_NE(log.str().find("pano is split\nthetaMaxOverlap = "), std::string::npos) << log.str();
  EXPECT_EQ(log.str().find("theta middle"), std::string::npos) << log.str();
  for (size_t k = 0; k < before.size(); ++k) EXPECT_EQ(set.cameras[k].R, before[k].R) << k;
  EXPECT_EQ(summary.extent.thetaMin, -3.1415927f);
  EXPECT_EQ(summary.extent.thetaMax, 3.1415927f);

  // The horizon row is covered all the way round, the seam columns
  // included, and the two ends of the panorama show the same direction.
  const int horizon = output.rows / 2;
  for (int c = 0; c < output.cols; ++c) {
    const uint8_t* px = output.pixel(horizon, c);
    EXPECT_GT(px[0] + px[1] + px[2], 0) << "black column " << c;
  }
  double difference = 0;
  int n = 0;
  for (int r = output.rows / 4; r < output.rows * 3 / 4; ++r)
    for (int ch = 0; ch < 3; ++ch, ++n)
      difference += std::abs(*output.pixel(r, 0, ch) - *output.pixel(r, output.cols - 1, ch));
  EXPECT_LT(difference / n, 3.0);
}

TEST(Renderer, TurnsAPanoramaThatStraddlesTheSeamIntoOnePiece) {
  ImageSet set = testing::viewSet(horizonCameras({150.0, 180.0, -150.0}), 60, 80);
  RenderOptions options;
  options.blendMode = BlendMode::None;
  options.outputWidth = 300;
  ByteImage output;
  ProgressReporter progress;
  std::ostringstream log;
  const RenderOptions given = options;
  const RenderSummary summary = Renderer(options).render(output, set, progress, log);

  const std::string text = log.str();
  const size_t split = text.find("pano is split\n");
  const size_t maxOverlap = text.find("thetaMaxOverlap = ");
  const size_t minOverlap = text.find("thetaMinOverlap = ");
  const size_t middle = text.find("theta middle = ");
  ASSERT_NE(middle, std::string::npos) << text;
  EXPECT_LT(split, maxOverlap);
  EXPECT_LT(maxOverlap, minOverlap);
  EXPECT_LT(minOverlap, middle);
  EXPECT_NEAR(std::stod(text.substr(middle + 15)), kPi, 0.05);

  // The middle camera now looks at longitude 0 and the panorama spans about
  // 180 - 2 x (30 + 34) degrees less than the full circle.
  EXPECT_NEAR(set.cameras[1].R.at(2, 2), 1.0f, 1e-3f);
  EXPECT_NEAR(summary.extent.thetaMin, -(30.0 + 33.7) * kPi / 180, 0.03);
  EXPECT_NEAR(summary.extent.thetaMax, (30.0 + 33.7) * kPi / 180, 0.03);
  EXPECT_EQ(summary.width, output.cols);
  EXPECT_EQ(summary.height, output.rows);
  // The settings stay as given; only the summary tells what was used.
  EXPECT_EQ(options.thetaMin, given.thetaMin);
  EXPECT_EQ(options.outputHeight, given.outputHeight);
  const int horizon = output.rows / 2;
  for (int c = 0; c < output.cols; ++c) {
    const uint8_t* px = output.pixel(horizon, c);
    EXPECT_GT(px[0] + px[1] + px[2], 0) << "black column " << c;
  }
}

TEST(Renderer, ScaleModeFollowsTheReferenceResolution) {
  int widths[2];
  const float scales[2] = {0.5f, 1.0f};
  for (int i = 0; i < 2; ++i) {
    ImageSet set = testing::viewSet(horizonCameras({-20.0, 20.0}), 60, 80);
    RenderOptions options;
    options.blendMode = BlendMode::None;
    options.outputSizeMode = OutputSizeMode::Scale;
    options.outputScale = scales[i];
    ByteImage output;
    ProgressReporter progress;
    std::ostringstream log;
    const RenderSummary summary = Renderer(options).render(output, set, progress, log);
    widths[i] = output.cols;
    EXPECT_EQ(summary.width, output.cols);
    // The scale reported is the one actually used, close to the one asked
    // for near the centre of the panorama.
    EXPECT_NEAR(summary.outputScale, scales[i], 0.1 * scales[i]);
  }
  EXPECT_NEAR(widths[1], 2 * widths[0], 2);
}

TEST(Renderer, RefusesWhatCannotBeRenderedAndLeavesTheOutputAlone) {
  struct Case {
    const char* name;
    bool emptyPanorama;
    float thetaMax;
    int width;
    const char* mentions;
  } cases[] = {
      {"no panorama", true, 1.0f, 100, "no panorama"},
      {"empty crop", false, -1.0f, 100, "crop"},
      {"one column", false, 1.0f, 1, "output width 1"},
  };
  for (const Case& c : cases) {
    ImageSet set = testing::viewSet(horizonCameras({0.0}), 60, 80);
    if (c.emptyPanorama) set.panoramaImages.clear();
    RenderOptions options;
    options.autoCrop = false;
    options.thetaMin = -1.0f;
    options.thetaMax = c.thetaMax;
    options.outputWidth = c.width;
    ByteImage output(2, 3, 3);
    output.data.assign(output.data.size(), 7);
    ProgressReporter progress;
    std::ostringstream log;
    try {
      Renderer(options).render(output, set, progress, log);
      ADD_FAILURE() << c.name << ": rendered";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << c.name << ": " << e.what();
    }
    EXPECT_EQ(output.rows, 2) << c.name;
    EXPECT_EQ(output.data, std::vector<uint8_t>(18, 7)) << c.name;
  }
}

}  // namespace
}  // namespace sw
