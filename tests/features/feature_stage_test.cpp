/*
 * Runs the feature stage on small synthetic JPEG photographs and checks the match table, image
 * sizes, kept pixels, log and progress texts it yields. The photographs are written once into a
 * folder that the test cases share and read from. Most cases go through a helper that fills in the
 * inputs, calls extractAndMatchFeatures and returns the outputs together; cases that expect an
 * exception call the stage directly, since the helper would return nothing. Matches are judged
 * geometrically: two views cut from one scene at a known offset must give candidates that differ
 * by that offset.
 */
#include "features/feature_stage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>

#include "displacement_cluster.h"
#include "image/jpeg_io.h"
#include "synthetic_scene.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

// Writes a colour JPEG of rows x cols showing the scene from (top, left),
// tinted so that the three channels differ.
void writeScene(const std::string& path, const std::vector<test::Spot>& spots, int rows, int cols, int top,
                int left) {
  std::vector<uint8_t> rgb(static_cast<size_t>(rows) * cols * 3);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      // A scene point at row R lands on photograph row R - top, so a larger offset moves the
      // content up and left. With top 20 and left 30, scene point (100, 100) is drawn at (80, 70).
      const float v = test::sceneValue(spots, r + top, c + left);
      const float tint[3] = {v * 1.05f, v, v * 0.9f};
      // The clamp must come before the narrowing cast: a value of 250 becomes 262.5 in the first
      // channel, rounds to 263, and would wrap to 7 as a byte, turning a bright spot dark.
      for (int k = 0; k < 3; ++k)
        rgb[(static_cast<size_t>(r) * cols + c) * 3 + k] =
            static_cast<uint8_t>(std::lround(std::fmin(255.0f, std::fmax(0.0f, tint[k]))));
    }
  // encodeJpeg takes the width before the height, the reverse of this function's own rows, cols
  // order.
  encodeJpeg(path, rgb.data(), cols, rows, 95);
}

// Keeps the stage texts in the order they arrive and ignores both bars, so a test can compare the
// whole sequence of texts but sees nothing of the bar values.
class RecordingDisplay : public ProgressDisplay {
 public:
  void setStageText(const std::string& text) override { texts.push_back(text); }
  void setStageBar(int, int) override {}
  void setOverallBar(int, int) override {}
  std::vector<std::string> texts;
};

// A final newline adds no empty last element, because getline then finds nothing more to read.
// Blank lines inside the text are kept as empty strings, so an unexpected one in a log makes the
// comparison fail.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Holds the shared photographs and the helpers around one run. The folder is static because
// googletest builds a new fixture object for each test, while the files are written only once per
// suite.
class FeatureStageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One folder per process: the cases may run in parallel processes.
    folder_ = fs::path(SW_BINARY_DIR) / ("feature_stage_test_photos_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    // The scene is larger than a photograph so that the shifted view stays inside it: right.jpg
    // covers scene rows 20 to 319 and columns 30 to 429. It shares 280 rows and 370 columns with
    // left.jpg.
    const auto scene = test::randomSpots(160, 340, 440, 21);
    writeScene((folder_ / "left.jpg").string(), scene, 300, 400, 0, 0);
    writeScene((folder_ / "right.jpg").string(), scene, 300, 400, 20, 30);
    // The same call as for the common scene except for the last argument, 99 instead of 21, which
    // gives a picture of similar texture with nothing in common to match.
    writeScene((folder_ / "other.jpg").string(), test::randomSpots(160, 340, 440, 99), 300, 400, 0, 0);
    std::vector<uint8_t> grey(300 * 400 * 3, 90);
    encodeJpeg((folder_ / "flat.jpg").string(), grey.data(), 400, 300, 95);
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before a test opens it.
    std::ofstream((folder_ / "broken.jpg").string()) << "this is not a photograph";
    const uint8_t dot[3] = {10, 200, 30};
    encodeJpeg((folder_ / "dot.jpg").string(), dot, 1, 1, 95);
    writeScene((folder_ / "thumb.jpg").string(), test::randomSpots(6, 30, 40, 5), 30, 40, 0, 0);
    // Must come after right.jpg has been written, as it loads that file and stores a turned copy.
    writeSidewaysWithTag("right.jpg", "right_sideways.jpg");
  }

  static void TearDownTestSuite() { fs::remove_all(folder_); }

  struct Run {
    Photographs photos;
    FeatureSummary summary;
    MatchTable table;
    std::string log;
    std::vector<std::string> progress;
  };

  // Options as a run over n images uses them: at most n - 1 matches per
  // feature.
  static FeatureOptions optionsFor(int n) {
    FeatureOptions options;
    // Two images give at most 1 match per feature, and a single image gives 0, a value the stage
    // has to accept in the single photograph case.
    options.matchesPerFeature = std::min(options.matchesPerFeature, n - 1);
    return options;
  }

  static Run run(const std::vector<std::string>& names) { return run(names, optionsFor(static_cast<int>(names.size()))); }

  // The table is sized for the number of names before the call, and the log and texts are copied
  // out afterwards because the stream and the display are local. An exception from the stage
  // passes straight through to the caller.
  static Run run(const std::vector<std::string>& names, const FeatureOptions& options) {
    Run result;
    result.table = MatchTable(static_cast<int>(names.size()));
    // Declared before the reporter, which is handed its address, so that the display is destroyed
    // after the reporter and not before it.
    RecordingDisplay display;
    ProgressReporter progress;
    progress.begin(&display);
    std::ostringstream log;
    // The separator is part of the prefix, since the file names are given without one.
    result.photos.imagePathPrefix = folder_.string() + "/";
    result.photos.imageNames = names;
    result.summary = extractAndMatchFeatures(options, result.photos, result.table, progress, log);
    result.log = log.str();
    result.progress = display.texts;
    return result;
  }

  // Number of the pair's candidates that agree with a pure shift (where
  // image i's point lies shift further than image j's) to a pixel.
  static int shiftAgreement(const ImageMatch& match, int count, float shiftRow, float shiftCol) {
    // Row 0 of the point matrices holds image rows and row 1 image columns. For the shift (20,
    // 30), a pair (100, 100) and (80.4, 70.3) leaves (-0.4, -0.3), a distance of 0.5, and counts;
    // a distance of exactly 1 does not.
    int agree = 0;
    for (int c = 0; c < count; ++c) {
      const float dr = match.pointsI.at(0, c) - match.pointsJ.at(0, c) - shiftRow;
      const float dc = match.pointsI.at(1, c) - match.pointsJ.at(1, c) - shiftCol;
      if (std::hypot(dr, dc) < 1.0f) ++agree;
    }
    return agree;
  }

  // The photograph stored turned a quarter clockwise, as a camera held on
  // its side stores it, with the tag (8) and the focal lengths it records.
  static void writeSidewaysWithTag(const std::string& from, const std::string& to) {
    Image upright;
    upright.loadJpeg((folder_ / from).string());
    // Rows and columns change places: a 300 x 400 photograph is stored as 400 x 300. Pixel (r, c)
    // goes to row c, column rows - 1 - r, so the upright top left corner (0, 0) ends up at (0,
    // 299), the top right. Tag 8 describes just this layout: the first stored row is the left edge
    // of the scene and the first stored column its bottom edge.
    ByteImage stored(upright.cols, upright.rows, 3);
    for (int r = 0; r < upright.rows; ++r)
      for (int c = 0; c < upright.cols; ++c)
        for (int k = 0; k < 3; ++k)
          *stored.pixel(c, upright.rows - 1 - r, k) = static_cast<uint8_t>(*upright.pixel(r, c, k));
    const std::string path = (folder_ / to).string();
    // The JPEG has to exist before Exiv2 opens it; the tags set below reach the file only with
    // writeMetadata.
    stored.writeJpeg(path, 98);
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    image->exifData()["Exif.Image.Orientation"] = static_cast<uint16_t>(8);
    // The rational 55/10 is read back as 5.5 mm.
    image->exifData()["Exif.Photo.FocalLength"] = Exiv2::URational(55, 10);
    image->exifData()["Exif.Photo.FocalLengthIn35mmFilm"] = static_cast<uint16_t>(28);
    image->writeMetadata();
  }

  static fs::path folder_;
};

fs::path FeatureStageTest::folder_;

// The matcher sees the tagged photograph upright: its features lie where
// those of the upright file lie. Read as stored, they do not.
TEST_F(FeatureStageTest, TaggedPhotographIsMatchedUprightAndItsExifIsKept) {
  const Run r = run({"left.jpg", "right_sideways.jpg"});
  // The size is the upright one, although the file itself holds 400 rows of 300 pixels.
  EXPECT_EQ(r.photos.imageSizes[1], (ImageSize{300, 400, 3}));
  EXPECT_EQ(r.photos.exifOrientation, ExifOrientation::Apply);
  ASSERT_EQ(r.photos.photoMetadata.size(), 2u);
  // left.jpg was written without tags, so it shows the values for absent data: orientation 1 and
  // focal length 0.
  EXPECT_EQ(r.photos.photoMetadata[0].orientation, 1);
  EXPECT_EQ(r.photos.photoMetadata[0].focalLength35mm, 0.0f);
  EXPECT_EQ(r.photos.photoMetadata[1].orientation, 8);
  EXPECT_FLOAT_EQ(r.photos.photoMetadata[1].focalLengthMm, 5.5f);
  EXPECT_FLOAT_EQ(r.photos.photoMetadata[1].focalLength35mm, 28.0f);
  EXPECT_GE(shiftAgreement(r.table.matches[0][1], r.table.counts[0][1], 20, 30), 150);

  // With the option off, the tag is still reported as 8 but the pixels stay turned. Scene point
  // (100, 100) is at (100, 100) in left.jpg and at (70, 219) in the stored file, a difference of
  // (30, -119) instead of (20, 30), so only chance candidates can agree.
  FeatureOptions asStored = optionsFor(2);
  asStored.applyExifOrientation = false;
  const Run s = run({"left.jpg", "right_sideways.jpg"}, asStored);
  EXPECT_EQ(s.photos.imageSizes[1], (ImageSize{400, 300, 3}));
  EXPECT_EQ(s.photos.exifOrientation, ExifOrientation::Ignore);
  EXPECT_EQ(s.photos.photoMetadata[1].orientation, 8);
  EXPECT_LT(shiftAgreement(s.table.matches[0][1], s.table.counts[0][1], 20, 30), 10);
}

TEST_F(FeatureStageTest, OverlappingPhotographsShareShiftedCandidates) {
  const Run r = run({"left.jpg", "right.jpg", "other.jpg"});
  const MatchTable& t = r.table;
  ASSERT_EQ(t.size(), 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(t.matches[i][j].pointsI.cols(), t.counts[i][j]);
      EXPECT_EQ(t.matches[i][j].pointsJ.cols(), t.counts[i][j]);
      // The matrices keep their two rows even for a pair without candidates, such as an image with
      // itself, where they are 2 x 0.
      EXPECT_EQ(t.matches[i][j].pointsI.rows(), 2);
    }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.counts[i][i], 0);
  // Image 1 shows the scene 20 rows and 30 columns further on.
  const int agree01 = shiftAgreement(t.matches[0][1], t.counts[0][1], 20, 30);
  const int agree10 = shiftAgreement(t.matches[1][0], t.counts[1][0], -20, -30);
  std::cout << "candidates 0->1 " << t.counts[0][1] << " on the shift " << agree01 << "; 1->0 " << t.counts[1][0]
            << " on the shift " << agree10 << "; with the unrelated photograph " << t.counts[0][2] << ", "
            << t.counts[2][0] << " clustered at most "
            << std::max(test::largestDisplacementCluster(t.matches[0][2], t.counts[0][2]),
                        test::largestDisplacementCluster(t.matches[2][0], t.counts[2][0]))
            << std::endl;
  EXPECT_GE(agree01, 150);
  EXPECT_GE(agree10, 150);
  // The unrelated photograph draws only chance candidates, which do not
  // agree on any displacement.
  for (const auto& [i, j] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{1, 2}, std::pair{2, 1}})
    EXPECT_LE(test::largestDisplacementCluster(t.matches[i][j], t.counts[i][j]), 15) << i << "->" << j;
  EXPECT_GT(r.summary.totalFeatures, 500);

  // The log counts images from 0, while the progress texts further down count them from 1.
  const std::vector<std::string> expected = {
      "[ Load images and extract SIFT features ]", "  Image 0", "  Image 1", "  Image 2",
      "[ Build k-d tree           ]", "[ Find nearest neighbours  ]", "  Image 0", "  Image 1", "  Image 2",
      "[ Build match array        ]", "[ Allocate Space for match array ]", "  Image 0", "  Image 1",
      "  Image 2", "Free SIFT storage"};
  EXPECT_EQ(lines(r.log), expected);
  const std::vector<std::string> stages = {"Initialising...", "Loading image 1 of 3", "Loading image 2 of 3",
                                           "Loading image 3 of 3", "Matching SIFT features",
                                           "Matching SIFT features", "Matching SIFT features"};
  EXPECT_EQ(r.progress, stages);
}

TEST_F(FeatureStageTest, SizesLevelsAndKeptImages) {
  // A photograph kept at its own size holds whole numbers and is kept as
  // bytes; a halved one as floats, and the photograph itself as decoded
  // where the pair so kept takes no more than half the budget (2 x 3 x
  // 300 x 400 bytes of 1440000).
  struct Case {
    // One run per row: the two options, then the expected level and size of the feature and gain
    // images, then what is kept. Each level halves both sides, so 300 x 400 is 150 x 200 at level
    // 1 and 75 x 100 at level 2. The last two rows differ by one byte of budget: half of 1440000
    // is exactly the 720000 bytes the two photographs take, half of 1439999 falls short.
    int siftMinDim, budget;
    int featureLevel, featureRows, featureCols, gainLevel, gainRows, gainCols;
    bool kept, asBytes, decodedKept;
  };
  const Case cases[] = {
      {400, 268435456, 0, 300, 400, 2, 75, 100, true, true, false},
      {100, 268435456, 1, 150, 200, 2, 75, 100, true, false, true},
      {400, 0, 0, 300, 400, 2, 75, 100, false, false, false},
      {100, 1440000, 1, 150, 200, 2, 75, 100, true, false, true},
      {100, 1439999, 1, 150, 200, 2, 75, 100, true, false, false},
  };
  for (const Case& c : cases) {
    FeatureOptions options;
    options.siftMinDim = c.siftMinDim;
    options.siftMemoryBudget = c.budget;
    options.matchesPerFeature = 1;
    const Run r = run({"left.jpg", "right.jpg"}, options);
    const Photographs& o = r.photos;
    ASSERT_EQ(o.imageSizes.size(), 2u);
    int64_t expectedMemory = 0;
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(o.imageSizes[i], (ImageSize{300, 400, 3}));
      EXPECT_EQ(o.featureLevels[i], c.featureLevel);
      EXPECT_EQ(o.gainLevels[i], c.gainLevel);
      EXPECT_EQ(o.gainImages[i].size(), (ImageSize{c.gainRows, c.gainCols, 3}));
      if (c.kept) {
        EXPECT_EQ(o.keptFeatureSize(i), (ImageSize{c.featureRows, c.featureCols, 3}));
        EXPECT_EQ(o.featureImages[i].empty(), c.asBytes);
        EXPECT_EQ(o.featureBytes[i].empty(), !c.asBytes);
        // A pixel has three channels, taking 3 bytes as bytes or 12 as floats. Both forms come to
        // 360000 here: 300 x 400 x 3 and 150 x 200 x 12.
        expectedMemory += int64_t{c.featureRows} * c.featureCols * (c.asBytes ? 3 : 12);
      } else {
        EXPECT_TRUE(o.featureImages[i].empty());
        EXPECT_TRUE(o.featureBytes[i].empty());
      }
      // Gain images count even when the budget keeps no feature images, adding 75 x 100 x 12 =
      // 90000 bytes per photograph. Kept decoded photographs are not part of the sum, so the last
      // two rows expect the same total.
      expectedMemory += int64_t{c.gainRows} * c.gainCols * 12;
      const ByteImage* decoded = o.keptPhotograph(i);
      ASSERT_EQ(decoded != nullptr, c.decodedKept) << c.siftMinDim << " " << c.budget;
      if (decoded) {
        Image file;
        file.loadJpeg(o.imagePath(i));
        Image unpacked;
        unpackBytes(*decoded, unpacked);
        ASSERT_EQ(unpacked.size(), file.size());
        // The comparison is exact: the kept bytes must equal a fresh decode of the file, value for
        // value.
        EXPECT_TRUE(unpacked.data == std::vector<float>(file.data.begin(), file.data.end()));
      }
    }
    EXPECT_EQ(r.summary.siftImageMemory, expectedMemory) << c.siftMinDim << " " << c.budget;
    // Coordinates are in pixels of the feature images: the shift halves
    // with every level.
    const float scale = std::ldexp(1.0f, -c.featureLevel);
    // At level 1 the scale is 0.5, so the shift to look for is 10 rows and 15 columns.
    EXPECT_GE(shiftAgreement(r.table.matches[0][1], r.table.counts[0][1], 20 * scale, 30 * scale),
              r.table.counts[0][1] / 2);
  }
}

TEST_F(FeatureStageTest, NoFeaturesLeavesTheTableEmpty) {
  const Run r = run({"flat.jpg", "flat.jpg"});
  // The table keeps its 2 x 2 shape with zero counts, and the log ends at the message without any
  // line about the tree or the search.
  EXPECT_EQ(r.table.counts, (std::vector<std::vector<int>>{{0, 0}, {0, 0}}));
  EXPECT_EQ(r.summary.totalFeatures, 0);
  const std::vector<std::string> expected = {"[ Load images and extract SIFT features ]", "  Image 0", "  Image 1",
                                             "No features found!"};
  EXPECT_EQ(lines(r.log), expected);
  // The reduced copies are still produced for rendering.
  EXPECT_EQ(r.photos.gainImages[1].size(), (ImageSize{75, 100, 3}));
}

TEST_F(FeatureStageTest, TinyPhotographsGoThrough) {
  const Run r = run({"dot.jpg", "thumb.jpg"});
  EXPECT_EQ(r.photos.imageSizes[0], (ImageSize{1, 1, 3}));
  EXPECT_EQ(r.photos.keptFeatureSize(0), (ImageSize{1, 1, 3}));
  EXPECT_EQ(r.photos.gainImages[0].size(), (ImageSize{1, 1, 3}));
  // Small photographs are not reduced for the gain copy: this one stays at 30 x 40, whereas 300 x
  // 400 photographs come down to 75 x 100.
  EXPECT_EQ(r.photos.gainImages[1].size(), (ImageSize{30, 40, 3}));
  EXPECT_EQ(r.table.counts[0][1] + r.table.counts[1][0], 0);
}

TEST_F(FeatureStageTest, SinglePhotographHasNothingToMatch) {
  const Run r = run({"left.jpg"});
  EXPECT_GT(r.summary.totalFeatures, 0);
  EXPECT_EQ(r.table.counts, (std::vector<std::vector<int>>{{0}}));
  EXPECT_EQ(r.table.matches[0][0].pointsI.rows(), 2);
  EXPECT_EQ(r.table.matches[0][0].pointsI.cols(), 0);
}

// Photographs described side by side give the table, sizes, log and
// progress of one thread; a photograph that cannot be read fails the stage
// as in the plain loop, after the images before it.
TEST_F(FeatureStageTest, ThreadsChangeNothing) {
  const std::vector<std::string> names = {"left.jpg", "right.jpg", "other.jpg", "thumb.jpg", "flat.jpg"};
  const Run one = run(names);
  // Two and three threads are fewer than the five photographs, eight are more, so both sharing of
  // threads and idle threads are covered.
  for (const int threads : {2, 3, 8}) {
    SCOPED_TRACE(threads);
    FeatureOptions options = optionsFor(static_cast<int>(names.size()));
    options.threads = threads;
    const Run many = run(names, options);
    EXPECT_EQ(many.log, one.log);
    EXPECT_EQ(many.progress, one.progress);
    EXPECT_EQ(many.summary.totalFeatures, one.summary.totalFeatures);
    EXPECT_EQ(many.summary.siftImageMemory, one.summary.siftImageMemory);
    // A fatal check, because the loops below read candidates by index and need equal counts in
    // both runs.
    ASSERT_EQ(many.table.counts, one.table.counts);
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(many.photos.imageSizes[i], one.photos.imageSizes[i]);
      EXPECT_EQ(many.photos.featureImages[i].data, one.photos.featureImages[i].data);
      EXPECT_EQ(many.photos.featureBytes[i].data, one.photos.featureBytes[i].data);
      for (size_t j = 0; j < names.size(); ++j) {
        const ImageMatch& a = many.table.matches[i][j];
        const ImageMatch& b = one.table.matches[i][j];
        ASSERT_EQ(a.pointsI.cols(), b.pointsI.cols());
        for (int c = 0; c < a.pointsI.cols(); ++c)
          for (int r = 0; r < 2; ++r) {
            // Coordinates are compared for equality without a tolerance, so the order of the
            // candidates must agree as well as their values.
            EXPECT_EQ(a.pointsI.at(r, c), b.pointsI.at(r, c));
            EXPECT_EQ(a.pointsJ.at(r, c), b.pointsJ.at(r, c));
          }
      }
    }

    Photographs photos;
    photos.imagePathPrefix = folder_.string() + "/";
    photos.imageNames = {"left.jpg", "right.jpg", "broken.jpg", "other.jpg"};
    MatchTable table(4);
    ProgressReporter progress;
    std::ostringstream log;
    EXPECT_THROW(extractAndMatchFeatures(options, photos, table, progress, log), JpegError);
    // The log stops at the photograph that failed. No line for image 3 may appear, even if another
    // thread has already started on it.
    EXPECT_EQ(lines(log.str()), (std::vector<std::string>{"[ Load images and extract SIFT features ]", "  Image 0",
                                                          "  Image 1", "  Image 2"}));

    // A first photograph that cannot be read (no header to plan with) fails
    // first, as in the plain loop, while the others may be in work.
    for (const std::string bad : {"broken.jpg", "missing.jpg"}) {
      // The Photographs object is used again after a failed run with only its names replaced, so
      // the stage must cope with whatever the earlier run left in it. The table and the log are
      // new each time.
      photos.imageNames = {bad, "left.jpg", "right.jpg"};
      MatchTable three(3);
      std::ostringstream firstLog;
      try {
        extractAndMatchFeatures(options, photos, three, progress, firstLog);
        ADD_FAILURE() << "no error for " << bad;
      } catch (const JpegError& e) {
        EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
      }
      EXPECT_EQ(lines(firstLog.str()),
                (std::vector<std::string>{"[ Load images and extract SIFT features ]", "  Image 0"}));
    }
  }
}

TEST_F(FeatureStageTest, UndecodablePhotographNamesTheFile) {
  for (const std::string bad : {"broken.jpg", "missing.jpg"}) {
    Photographs photos;
    photos.imagePathPrefix = folder_.string() + "/";
    photos.imageNames = {"left.jpg", bad};
    MatchTable table(2);
    ProgressReporter progress;
    std::ostringstream log;
    try {
      extractAndMatchFeatures(FeatureOptions(), photos, table, progress, log);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const JpegError& e) {
      // The message has to contain the name of the bad file, which tells the user which of many
      // photographs to look at.
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace sw
