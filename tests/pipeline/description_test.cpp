/*
 * Checks the text form of an image set from three sides: the exact characters written, what
 * reading them back restores, and what a stitcher takes over from such a file. Each test starts
 * from the same set of five photographs, passed through string streams for writing and reading and
 * through a real file for loading. Targets often hold other values beforehand, so the tests also
 * see whether success replaces old state and failure leaves it alone.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pipeline/description.h"
#include "pipeline/stitcher.h"

namespace sw {
namespace {

// Five photographs of which three (0, 2, 3) form the panorama; one name has
// blanks in it, as names in real folders often do.
ImageSet fiveImages() {
  // Names, sizes and cameras run in parallel, so an index means the same photograph in each
  // vector, and panoramaImages holds such indices.
  ImageSet s;
  s.imageNames = {"a.jpg", "my photo 2.jpg", "c.JPG", "d.jpg", "e.jpg"};
  // Sizes are rows, columns, channels. The last photograph has one channel, which the file does
  // not carry: the round trip expects 3 for it.
  s.imageSizes = {{1200, 1600, 3}, {480, 640, 3}, {1600, 1200, 3}, {1200, 1600, 3}, {10, 20, 1}};
  s.cameras.resize(5);
  // The added i makes each transform differ (599.5, 600.5, up to 603.5), so records that changed
  // places would show. Cameras 1 and 4 get nothing beyond this transform.
  for (int i = 0; i < 5; ++i)
    s.cameras[i].pixelTransform = Matrix::fromRows({{2, 0, 599.5f + static_cast<float>(i)}, {0, 2, 799.5f}, {0, 0, 1}});
  s.cameras[0].R = Matrix::identity(3);
  s.cameras[0].f = 812.5f;
  // A turn about y by acos(0.123456789) and a tiny one about z: elements of
  // very different magnitudes.
  s.cameras[2].R = Matrix::fromRows({{0.123456789f, -0.00001234567f, 0.992349949f},
                                     {0.00000152415678f, 1, 0.0000122512250f},
                                     {-0.992349949f, 0, 0.123456789f}});
  // Seven significant digits, one more than the file keeps: it is written as 1.23457e+06 and reads
  // back 3 too high.
  s.cameras[2].f = 1234567.0f;
  s.cameras[3].R = Matrix::fromRows({{1, 0, 0}, {0, 0.5f, -0.866025f}, {0, 0.866025f, 0.5f}});
  s.cameras[3].f = 0.000123f;
  s.panoramaImages = {0, 2, 3};
  return s;
}

std::string written(const ImageSet& s, bool projection = false) {
  std::ostringstream out;
  writeDescription(out, s, projection);
  return out.str();
}

TEST(WriteDescription, RecordsHaveTheirFixedLayout) {
  ImageSet s = fiveImages();
  s.imageNames.resize(2);
  s.imageSizes.resize(2);
  s.cameras.resize(2);
  s.panoramaImages = {0};
  // Width comes before height, so 1200 rows by 1600 columns reads 1600 1200. Each matrix row ends
  // in a blank before its line feed, and the exact comparison makes that blank part of the format.
  const std::string expected =
      "a.jpg\n1600 1200\n\n"
      "2 0 599.5 \n0 2 799.5 \n0 0 1 \n\n"
      "1 0 0 \n0 1 0 \n0 0 1 \n\n"
      "812.5\n\n"
      // Outside the panorama: no empty line before the pixel transform, a
      // zero rotation and focal length 0.
      "my photo 2.jpg\n640 480\n"
      "2 0 600.5 \n0 2 799.5 \n0 0 1 \n\n"
      "0 0 0 \n0 0 0 \n0 0 0 \n\n"
      "0\n\n";
  EXPECT_EQ(expected, written(s));
}

TEST(WriteDescription, ProjectionVariantHoldsOneMatrixPerRecord) {
  ImageSet s = fiveImages();
  s.imageNames.resize(2);
  s.imageSizes.resize(2);
  s.cameras.resize(2);
  // With f = 100 and a pixel scale of 2 the diagonal becomes 2 x 100 = 200, while the offsets
  // 599.5 and 799.5 meet the 1 in the third place and stay. The photograph outside the panorama
  // gets a zero matrix although its pixel transform is set.
  s.cameras[0].f = 100.0f;
  s.panoramaImages = {0};
  // pixelTransform x diag(100, 100, 1) x identity
  const std::string expected =
      "a.jpg\n1600 1200\n"
      "200 0 599.5 \n0 200 799.5 \n0 0 1 \n\n"
      "my photo 2.jpg\n640 480\n"
      "0 0 0 \n0 0 0 \n0 0 0 \n\n";
  EXPECT_EQ(expected, written(s, true));
}

TEST(Description, RoundTripKeepsNamesSizesAndCamerasToSixSignificantDigits) {
  const ImageSet original = fiveImages();
  std::istringstream in(written(original));
  ImageSet read;
  // Leftovers of another set: an index that does not exist here and nine feature images. Reading
  // has to replace both, not add to them.
  read.panoramaImages = {7};
  read.featureImages.resize(9);
  readDescription(in, read);

  EXPECT_EQ(original.imageNames, read.imageNames);
  ASSERT_EQ(5u, read.imageSizes.size());
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(original.imageSizes[i].rows, read.imageSizes[i].rows);
    EXPECT_EQ(original.imageSizes[i].cols, read.imageSizes[i].cols);
    EXPECT_EQ(3, read.imageSizes[i].channels);
    const Camera& a = original.cameras[i];
    const Camera& b = read.cameras[i];
    // Rounding to six significant digits moves a value by at most 5e-6 of its size. For
    // 0.123456789, written as 0.123457, the error is about 2.1e-7 against a tolerance of about
    // 6.2e-7. A zero gets tolerance 0 and must come back exactly.
    for (int e = 0; e < 9; ++e) {
      EXPECT_NEAR(a.pixelTransform.at(e), b.pixelTransform.at(e), std::fabs(a.pixelTransform.at(e)) * 5e-6f);
      const float r = a.R.empty() ? 0.0f : a.R.at(e);
      EXPECT_NEAR(r, b.R.at(e), std::fabs(r) * 5e-6f);
    }
    EXPECT_NEAR(a.f, b.f, a.f * 5e-6f);
  }
  EXPECT_EQ(original.panoramaImages, read.panoramaImages);
  EXPECT_EQ(5u, read.featureImages.size());
  EXPECT_EQ(5u, read.gainImages.size());
  EXPECT_EQ(std::vector<int>(5, 0), read.featureLevels);
  EXPECT_EQ(std::vector<int>(5, 0), read.gainLevels);
}

TEST(ReadDescription, AnIncompleteOrUnsoundRecordIsRefusedNamingTheLineAndTheValue) {
  const std::string full = written(fiveImages());
  // Line numbers (from 1) of the third record, "c.JPG", in the written file.
  const auto lineOf = [&full](size_t offset) {
    return static_cast<int>(std::count(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(offset), '\n')) + 1;
  };
  const size_t third = full.find("c.JPG");
  const size_t rotation = full.find("0.123457", third);
  const size_t focal = full.find("1.23457e+06", third);
  const auto replaced = [&full](size_t at, size_t length, const std::string& by) {
    std::string text = full;
    text.replace(at, length, by);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    int line;
    std::string value;
  };
  const Case cases[] = {
      {"cut in the third record", full.substr(0, rotation), lineOf(rotation) - 1, "rotation is missing"},
      {"malformed number", replaced(rotation, 8, "x.123457"), lineOf(rotation), "\"x.123457\" is not a number"},
      {"cut after a name", full.substr(0, third + 6), lineOf(third), "width is missing"},
      {"focal length NaN", replaced(focal, 11, "nan"), lineOf(focal), "\"nan\" is not a finite number"},
      {"focal length cut off", replaced(focal, 11, ""), lineOf(focal) + 2, "\"d.jpg\" is not a number"},
      {"text after the focal length", replaced(focal, 11, "1.23457e+06 x"), lineOf(focal), "unexpected text \"x\""},
      {"whole number expected", replaced(third + 6, 4, "1200.5"), lineOf(third) + 1, "\"1200.5\" is not a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    // The target is filled beforehand: a reader that emptied it, or stored just the records before
    // the error, would change its names.
    ImageSet read = fiveImages();
    try {
      readDescription(in, read, "pano.txt");
      ADD_FAILURE() << "accepted";
    } catch (const DescriptionError& e) {
      const std::string message = e.what();
      EXPECT_EQ(0u, message.find("pano.txt, line " + std::to_string(c.line) + ": ")) << message;
      EXPECT_NE(std::string::npos, message.find(c.value)) << message;
    }
    // Nothing of the refused file was taken.
    EXPECT_EQ(fiveImages().imageNames, read.imageNames);
  }
  // Empty lines alone hold no record, and a file without records is an error, not an empty set.
  std::istringstream empty("\n\n");
  ImageSet read;
  EXPECT_THROW(readDescription(empty, read, "pano.txt"), DescriptionError);
}

// The text with ending put in front of every line feed.
std::string withLineEnds(const std::string& text, const std::string& ending) {
  std::string ended;
  for (char ch : text) {
    if (ch == '\n') ended += ending;
    ended += ch;
  }
  return ended;
}

TEST(ReadDescription, AcceptsCarriageReturnLineEnds) {
  const std::string text = written(fiveImages());
  std::istringstream in(withLineEnds(text, "\r"));
  ImageSet read;
  readDescription(in, read);
  EXPECT_EQ(fiveImages().imageNames, read.imageNames);
  EXPECT_EQ((std::vector<int>{0, 2, 3}), read.panoramaImages);

  // A doubled carriage return (a file converted twice) is line ending too:
  // the names read back the same after the description is written again.
  std::istringstream twice(withLineEnds(text, "\r\r"));
  ImageSet again;
  readDescription(twice, again);
  EXPECT_EQ(fiveImages().imageNames, again.imageNames);
  std::istringstream rewritten(written(again));
  ImageSet back;
  readDescription(rewritten, back);
  EXPECT_EQ(again.imageNames, back.imageNames);
}

TEST(LoadDescription, RestoresTheImageSetForRenderOnlyRuns) {
  const std::filesystem::path folder =
      std::filesystem::path(SW_BINARY_DIR) / ("description_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "photos");
  const std::string path = (folder / "pano.txt").string();
  {
    // The block closes the stream, so the text is in the file before anything loads it.
    std::ofstream out(path);
    writeDescription(out, fiveImages());
  }
  // Only the photographs of the panorama must be there; nothing reads them
  // here.
  for (const char* name : {"a.jpg", "c.JPG", "d.jpg"}) std::ofstream(folder / "photos" / name) << "x";
  const std::string prefix = (folder / "photos").string() + "/";
  Stitcher stitcher;
  // Marks of earlier use. The refused loads below must leave them, while the accepted one turns
  // 1234 into 0 and the two gain levels into five zeros.
  stitcher.siftImageMemory = 1234;
  stitcher.images.gainLevels = {4, 4};
  // No rendering here: only the load itself and the orientation.
  stitcher.options.renderOptions.renderEnabled = 0;
  ByteImage output;
  std::ostringstream log;

  EXPECT_EQ(StitchStatus::Failed, stitcher.loadDescription("", path + ".missing", output, log).status);
  EXPECT_FALSE(stitcher.hasImageSet);
  EXPECT_EQ(1234, stitcher.siftImageMemory);
  // A photograph of the panorama missing: refused once, by name, and
  // nothing changes.
  const StitchOutcome missing = stitcher.loadDescription(prefix + "elsewhere/", path, output, log);
  EXPECT_EQ(StitchStatus::Failed, missing.status);
  EXPECT_NE(std::string::npos, missing.message.find("File does not exist: " + prefix + "elsewhere/a.jpg"))
      << missing.message;
  EXPECT_FALSE(stitcher.hasImageSet);
  EXPECT_EQ((std::vector<int>{4, 4}), stitcher.images.gainLevels);

  // The set keeps all five photographs though only three files exist; photograph 1 gets its path
  // from prefix and name with no file behind it.
  const StitchOutcome loaded = stitcher.loadDescription(prefix, path, output, log);
  ASSERT_EQ(StitchStatus::Done, loaded.status) << loaded.message;
  EXPECT_EQ(5, loaded.imageCount);
  EXPECT_EQ(3, loaded.panoramaImageCount);
  EXPECT_TRUE(stitcher.hasImageSet);
  EXPECT_FALSE(stitcher.fullRunRequired);
  EXPECT_FALSE(stitcher.progress.renderOnly);
  EXPECT_EQ(0, stitcher.siftImageMemory);
  EXPECT_EQ(prefix + "my photo 2.jpg", stitcher.images.imagePath(1));
  EXPECT_EQ((std::vector<int>{0, 2, 3}), stitcher.images.panoramaImages);
  EXPECT_EQ(std::vector<int>(5, 0), stitcher.images.gainLevels);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace sw
