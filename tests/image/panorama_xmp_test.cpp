// The GPano numbers of a rendered extent, and their way through a file.
#include "image/panorama_xmp.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "image/image.h"
#include "image/jpeg_io.h"
#include "numerics/constants.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

// Angles are in radians; the last four fields are the expected full-sphere size and crop offset,
// filled by position in the table.
struct ExtentCase {
  const char* name;
  int cols, rows;
  double thetaMin, thetaMax, phiMin, phiMax;
  int fullWidth, fullHeight, left, top;
};

TEST(PanoramaXmpFor, PlacesTheRenderedExtentOnTheSphere) {
  // The renderer centres its first and last columns on the extent's edges,
  // so a picture of n columns has n - 1 pitches across it.
  const ExtentCase cases[] = {
      {"whole sphere", 2000, 1000, -kPiDouble, kPiDouble, -kPiDouble / 2, kPiDouble / 2, 2000, 1000, 0, 0},
      {"front half, middle band", 701, 351, -kPiDouble / 2, kPiDouble / 2, -kPiDouble / 4, kPiDouble / 4, 1400, 700,
       350, 175},
      {"east and north", 401, 201, 0.0, kPiDouble / 2, 0.0, kPiDouble / 4, 1600, 800, 800, 200},
      {"all longitudes, a band below the horizon", 1201, 101, -kPiDouble, kPiDouble, -kPiDouble / 6, 0.0, 1201, 600, 0,
       300},
  };
  for (const ExtentCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PanoramaXmp xmp = panoramaXmpFor(c.cols, c.rows, c.thetaMin, c.thetaMax, c.phiMin, c.phiMax);
    EXPECT_EQ(xmp.projectionType, "equirectangular");
    EXPECT_EQ(xmp.croppedWidth, c.cols);
    EXPECT_EQ(xmp.croppedHeight, c.rows);
    // The full width is a whole turn divided by the pitch: 701 columns across pi give a pitch of
    // pi / 700, so 1400. A picture covering the whole turn has one pitch fewer than columns, 1999
    // for 2000, yet 2000 is expected, so that the crop still fits inside the full picture.
    EXPECT_EQ(xmp.fullWidth, c.fullWidth);
    EXPECT_EQ(xmp.fullHeight, c.fullHeight);
    // The left offset counts pitches from longitude -pi: the east case starts at 0, which is pi /
    // (pi / 800) = 800 columns in.
    EXPECT_EQ(xmp.croppedLeft, c.left);
    // Rows run down from the north pole, so the offset follows from phiMax: (pi / 2 - pi / 4) /
    // (pi / 700) = 175 for the middle band, and 300 where phiMax is the horizon.
    EXPECT_EQ(xmp.croppedTop, c.top);
  }
}

class PanoramaXmpFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // files.
    dir_ = fs::temp_directory_path() / ("sw_panorama_xmp_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(PanoramaXmpFile, WrittenPanoramaCarriesItsNumbersAndStaysAJpeg) {
  const std::string file = (dir_ / "pano.jpg").string();
  // ByteImage takes rows before columns, panoramaXmpFor takes columns before rows; swapping one
  // pair would make the crop size disagree with the picture.
  ByteImage picture(351, 701, 3);
  const PanoramaXmp xmp = panoramaXmpFor(701, 351, -kPiDouble / 2, kPiDouble / 2, -kPiDouble / 4, kPiDouble / 4);
  picture.writeJpeg(file, 80, &xmp);

  const PanoramaXmp read = readPanoramaXmp(file);
  EXPECT_EQ(read.projectionType, "equirectangular");
  EXPECT_EQ(read.fullWidth, 1400);
  EXPECT_EQ(read.fullHeight, 700);
  EXPECT_EQ(read.croppedWidth, 701);
  EXPECT_EQ(read.croppedHeight, 351);
  EXPECT_EQ(read.croppedLeft, 350);
  EXPECT_EQ(read.croppedTop, 175);
  Image loaded;
  loaded.loadJpeg(file);
  EXPECT_EQ(loaded.size(), (ImageSize{351, 701, 3}));
  EXPECT_FALSE(fs::exists(file + ".part"));
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The XMP a writer puts ahead of the picture makes the very file that
// adding it afterwards with exiv2 makes; a writer committed with other
// numbers than it was made with still ends with those it was committed
// with.
TEST_F(PanoramaXmpFile, WrittenAheadItIsTheFileAddingItAfterwardsMakes) {
  ByteImage picture(61, 123, 3);
  for (size_t i = 0; i < picture.data.size(); ++i) picture.data[i] = static_cast<uint8_t>((i * 37) % 251);
  const PanoramaXmp xmp = panoramaXmpFor(123, 61, -1.0, 1.5, -0.4, 0.3);
  const std::string ahead = (dir_ / "ahead.jpg").string(), after = (dir_ / "after.jpg").string();
  picture.writeJpeg(ahead, 85, &xmp);
  picture.writeJpeg(after, 85);
  writePanoramaXmp(after, xmp);
  EXPECT_EQ(fileBytes(ahead), fileBytes(after));

  // The picture size is the same but the extent is wider: 122 pitches across 6.0 radians instead
  // of 2.5 bring the full width from about 307 down to about 128.
  const PanoramaXmp other = panoramaXmpFor(123, 61, -3.0, 3.0, -1.5, 1.5);
  // Were the two equal, the last check could not tell which of them the file ended with.
  ASSERT_FALSE(other == xmp);
  const std::string changed = (dir_ / "changed.jpg").string();
  JpegStreamWriter writer(changed, 123, 61, 85, &xmp);
  writer.writeRows(picture.data.data(), 61);
  writer.commit(&other);
  EXPECT_EQ(readPanoramaXmp(changed), other);
}

TEST_F(PanoramaXmpFile, OrdinaryPicturesCarryNone) {
  const std::string file = (dir_ / "plain.jpg").string();
  ByteImage(8, 8, 3).writeJpeg(file, 80);
  const PanoramaXmp read = readPanoramaXmp(file);
  // A picture without XMP is no error: the reader returns an empty projection type and zero sizes.
  EXPECT_EQ(read.projectionType, "");
  EXPECT_EQ(read.fullWidth, 0);
  EXPECT_EQ(read.croppedWidth, 0);
}

TEST_F(PanoramaXmpFile, UnreadableFileIsNamedInTheError) {
  const std::string file = (dir_ / "text.jpg").string();
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the file is read.
  std::ofstream(file) << "not a picture";
  try {
    readPanoramaXmp(file);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace sw
