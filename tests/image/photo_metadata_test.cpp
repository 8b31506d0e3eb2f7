// Photographs tagged with an EXIF orientation are read upright; the tags
// are set here with exiv2 on pictures written sideways by the test.
#include "image/photo_metadata.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/image.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

class PhotoMetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("sw_photo_metadata_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// A picture as a grid of cells, each cell one colour index; turned and
// mirrored as a whole grid.
using Grid = std::vector<std::vector<int>>;

Grid mirrorLeftRight(Grid g) {
  for (auto& row : g) row = std::vector<int>(row.rbegin(), row.rend());
  return g;
}
Grid mirrorTopBottom(Grid g) { return Grid(g.rbegin(), g.rend()); }
Grid transpose(const Grid& g) {
  Grid t(g[0].size(), std::vector<int>(g.size()));
  for (size_t r = 0; r < g.size(); ++r)
    for (size_t c = 0; c < g[0].size(); ++c) t[c][r] = g[r][c];
  return t;
}

// How a camera stores an upright scene for each tag: the tag names the turn
// that shows it upright again, so the stored grid is the upright one turned
// the other way.
Grid storedFor(int tag, const Grid& upright) {
  switch (tag) {
    case 2: return mirrorLeftRight(upright);
    case 3: return mirrorTopBottom(mirrorLeftRight(upright));
    case 4: return mirrorTopBottom(upright);
    case 5: return transpose(upright);
    case 6: return mirrorTopBottom(transpose(upright));  // a quarter anticlockwise
    case 7: return mirrorTopBottom(mirrorLeftRight(transpose(upright)));
    case 8: return mirrorLeftRight(transpose(upright));  // a quarter clockwise
    default: return upright;
  }
}

constexpr int kCell = 16;
const std::array<std::array<uint8_t, 3>, 6> kColours = {
    {{230, 30, 30}, {30, 200, 30}, {30, 30, 230}, {240, 240, 40}, {40, 230, 230}, {120, 120, 120}}};

ByteImage render(const Grid& g) {
  ByteImage image(static_cast<int>(g.size()) * kCell, static_cast<int>(g[0].size()) * kCell, 3);
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c)
      for (int k = 0; k < 3; ++k) *image.pixel(r, c, k) = kColours[g[r / kCell][c / kCell]][k];
  return image;
}

void setExif(const std::string& file, const std::vector<std::pair<std::string, std::string>>& values) {
  auto image = Exiv2::ImageFactory::open(file);
  image->readMetadata();
  Exiv2::ExifData& exif = image->exifData();
  for (const auto& [key, value] : values) exif[key] = value;
  image->writeMetadata();
}

// Every cell's centre of the loaded picture shows the colour of the grid.
void expectCells(const Image& loaded, const Grid& expected) {
  ASSERT_EQ(loaded.rows, static_cast<int>(expected.size()) * kCell);
  ASSERT_EQ(loaded.cols, static_cast<int>(expected[0].size()) * kCell);
  for (size_t r = 0; r < expected.size(); ++r)
    for (size_t c = 0; c < expected[0].size(); ++c) {
      const float* p = loaded.pixel(static_cast<int>(r) * kCell + kCell / 2, static_cast<int>(c) * kCell + kCell / 2);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p[k], kColours[expected[r][c]][k], 12.0f) << "cell " << r << "," << c << " channel " << k;
    }
}

const Grid kUpright = {{0, 1, 2}, {3, 4, 5}};

TEST_F(PhotoMetadataTest, EveryOrientationTagIsReadUpright) {
  for (int tag = 1; tag <= 8; ++tag) {
    SCOPED_TRACE("orientation " + std::to_string(tag));
    const std::string file = path("tag" + std::to_string(tag) + ".jpg");
    const Grid stored = storedFor(tag, kUpright);
    render(stored).writeJpeg(file, 95);
    setExif(file, {{"Exif.Image.Orientation", std::to_string(tag)}});

    Image loaded;
    EXPECT_EQ(loaded.loadJpeg(file).orientation, tag);
    expectCells(loaded, kUpright);

    Image asStored;
    asStored.loadJpeg(file, ExifOrientation::Ignore);
    expectCells(asStored, stored);
  }
}

TEST_F(PhotoMetadataTest, OddTagValuesLeaveThePictureAsStored) {
  for (const char* value : {"0", "9", "65535"}) {
    SCOPED_TRACE(value);
    const std::string file = path("odd.jpg");
    render(kUpright).writeJpeg(file, 95);
    setExif(file, {{"Exif.Image.Orientation", value}});
    Image loaded;
    EXPECT_EQ(loaded.loadJpeg(file).orientation, 1);
    expectCells(loaded, kUpright);
  }
}

TEST_F(PhotoMetadataTest, FocalLengthsAreReadAndConverted) {
  const std::string file = path("phone.jpg");
  render(kUpright).writeJpeg(file, 95);
  setExif(file, {{"Exif.Photo.FocalLength", "42/10"}, {"Exif.Photo.FocalLengthIn35mmFilm", "26"}});
  const PhotoMetadata metadata = readPhotoMetadata(file);
  EXPECT_FLOAT_EQ(metadata.focalLengthMm, 4.2f);
  EXPECT_FLOAT_EQ(metadata.focalLength35mm, 26.0f);
  // A 3000 x 4000 photograph has a 5000-pixel diagonal for the 43.27 mm of
  // the film frame; turned upright, the diagonal stays.
  EXPECT_NEAR(focalLengthInPixels(metadata, 3000, 4000), 26.0 * 5000.0 / 43.2666, 0.5);
  EXPECT_NEAR(focalLengthInPixels(metadata, 4000, 3000), 26.0 * 5000.0 / 43.2666, 0.5);
}

TEST_F(PhotoMetadataTest, MissingOrBrokenMetadataGivesTheDefaults) {
  render(kUpright).writeJpeg(path("plain.jpg"), 95);
  std::ofstream(path("text.jpg")) << "not a picture";
  for (const char* name : {"plain.jpg", "text.jpg", "absent.jpg"}) {
    SCOPED_TRACE(name);
    const PhotoMetadata metadata = readPhotoMetadata(path(name));
    EXPECT_EQ(metadata.orientation, 1);
    EXPECT_EQ(metadata.focalLengthMm, 0.0f);
    EXPECT_EQ(metadata.focalLength35mm, 0.0f);
    EXPECT_EQ(focalLengthInPixels(metadata, 300, 400), 0.0f);
  }
}

// Halving while decoding must give the picture of decoding whole and
// halving, to the bit, for every turn of odd and even sides: which row or
// column an odd side drops, and how pixels pair, follow the upright picture.
TEST_F(PhotoMetadataTest, HalvingWhileDecodingIsHalvingTheUprightPicture) {
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<uint8_t>(state >> 24);
  };
  for (const auto& [rows, cols] : {std::pair{37, 50}, std::pair{48, 29}}) {
    ByteImage noise(rows, cols, 3);
    for (uint8_t& v : noise.data) v = next();
    for (int tag = 1; tag <= 8; ++tag) {
      const std::string file = path("noise" + std::to_string(tag) + ".jpg");
      noise.writeJpeg(file, 95);
      setExif(file, {{"Exif.Image.Orientation", std::to_string(tag)}});
      for (int levels = 0; levels <= 3; ++levels) {
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols) + " orientation " + std::to_string(tag) +
                     " halvings " + std::to_string(levels));
        Image whole;
        whole.loadJpeg(file);
        const ImageSize upright = whole.size();
        for (int h = 0; h < levels; ++h) whole = halveImage(whole);

        Image halved;
        ImageSize told;
        const PhotoMetadata metadata = halved.loadJpegHalved(file, ExifOrientation::Apply, [&](const ImageSize& s) {
          told = s;
          return levels;
        });
        EXPECT_EQ(metadata.orientation, tag);
        EXPECT_EQ(told.rows, upright.rows);
        EXPECT_EQ(told.cols, upright.cols);
        ASSERT_EQ(halved.rows, whole.rows);
        ASSERT_EQ(halved.cols, whole.cols);
        EXPECT_TRUE(halved.data == whole.data);
      }
    }
  }
}

// A window decoded alone holds the samples of the whole upright picture at
// the same places, for every turn; a window reaching past the picture is
// clipped to it.
TEST_F(PhotoMetadataTest, AWindowHoldsTheUprightPicturesSamplesThere) {
  uint32_t state = 777;
  ByteImage noise(37, 50, 3);
  for (uint8_t& v : noise.data) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(state >> 24);
  }
  const PixelWindow windows[] = {{0, 0, 5, 7}, {11, 3, 20, 9}, {30, 20, 40, 40}, {-4, -2, 8, 6}};
  for (int tag = 1; tag <= 8; ++tag) {
    const std::string file = path("window" + std::to_string(tag) + ".jpg");
    noise.writeJpeg(file, 90);
    setExif(file, {{"Exif.Image.Orientation", std::to_string(tag)}});
    Image whole;
    whole.loadJpeg(file);
    for (const PixelWindow& w : windows) {
      SCOPED_TRACE("orientation " + std::to_string(tag) + " window at " + std::to_string(w.firstRow) + "," +
                   std::to_string(w.firstCol));
      Image part;
      const PhotoMetadata metadata = part.loadJpegWindow(file, ExifOrientation::Apply, w);
      EXPECT_EQ(metadata.orientation, tag);
      const int r0 = std::max(0, w.firstRow), c0 = std::max(0, w.firstCol);
      const int r1 = std::min(whole.rows, w.firstRow + w.rows), c1 = std::min(whole.cols, w.firstCol + w.cols);
      ASSERT_EQ(part.rows, r1 - r0);
      ASSERT_EQ(part.cols, c1 - c0);
      for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c)
          for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(part.pixel(r - r0, c - c0)[ch], whole.pixel(r, c)[ch]);
    }
  }
}

}  // namespace
}  // namespace sw
