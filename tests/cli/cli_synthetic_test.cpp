// seamwright-cli over views rendered from the demonstration's picture with
// known cameras: the whole pipeline, features to pano.jpg, runs without any
// shared photograph, as on a fresh clone.
#include <exiv2/exiv2.hpp>

#include <cmath>
#include <sstream>

#include "cli_runner.h"
#include "image/image.h"
#include "image/panorama_xmp.h"
#include "tests/shared_data.h"
#include "tools/synth_command.h"

namespace cli_test {
namespace {

class SyntheticCliTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    SW_REQUIRE_DEMO_PICTURE();
  }

  // A ring of ten views around the horizon, neighbours overlapping by a
  // third, as the demonstration makes them.
  std::vector<std::string> renderRing(const std::string& folder, bool portrait) const {
    sw::SynthOptions options;
    options.spherePath = SW_DEMO_PICTURE;
    options.outputDir = (dir_ / folder).string();
    options.ring = 10;
    options.portrait = portrait;
    std::ostringstream quiet;
    sw::runSynthesis(options, quiet);
    std::vector<std::string> names;
    for (const sw::SyntheticView& view : sw::planViews(options)) names.push_back((dir_ / folder / view.name).string());
    return names;
  }

  RunResult stitch(const std::string& folder, std::vector<std::string> args, const std::vector<std::string>& photos) {
    fs::create_directories(dir_ / folder);
    args.insert(args.begin(), {"--output-dir", (dir_ / folder).string()});
    args.insert(args.end(), photos.begin(), photos.end());
    return run(args);
  }
};

// Focal lengths of a description file, record by record: a record is the
// name, the size, the pixel transform, the rotation and the focal length.
std::vector<double> focalLengths(const fs::path& description) {
  std::istringstream in(readFile(description));
  std::vector<double> focal;
  std::string name;
  while (in >> name) {
    double value = 0.0;
    for (int k = 0; k < 2 + 9 + 9 + 1; ++k) in >> value;
    focal.push_back(value);
  }
  return focal;
}

sw::Image load(const fs::path& path) {
  sw::Image image;
  image.loadJpeg(path.string());
  return image;
}

// Mean absolute difference per sample of two pictures of one size.
double meanDifference(const sw::Image& a, const sw::Image& b) {
  double sum = 0.0;
  for (size_t i = 0; i < a.data.size(); ++i) sum += std::fabs(a.data[i] - b.data[i]);
  return sum / static_cast<double>(a.data.size());
}

TEST_F(SyntheticCliTest, RingOfViewsStitchesIntoAWholeTurnWithTheTrueFocalLength) {
  const std::vector<std::string> views = renderRing("views", false);
  const RunResult r = stitch("out", {"--width", "2000", "--log", "file"}, views);
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path out = dir_ / "out";
  const sw::Image pano = load(out / "pano.jpg");
  EXPECT_EQ(pano.cols, 2000);
  EXPECT_GT(pano.rows, 100);

  const std::vector<double> truth = focalLengths(dir_ / "views" / "truth.txt");
  const std::vector<double> found = focalLengths(out / "pano.txt");
  ASSERT_EQ(truth.size(), 10u);
  ASSERT_EQ(found.size(), 10u);
  for (size_t k = 0; k < found.size(); ++k) EXPECT_NEAR(found[k], truth[k], 0.02 * truth[k]) << "view " << k;

  // The ring covers every longitude, so the picture is the sphere's whole
  // width and a band of its height.
  const sw::PanoramaXmp xmp = sw::readPanoramaXmp((out / "pano.jpg").string());
  EXPECT_EQ(xmp.projectionType, "equirectangular");
  EXPECT_EQ(xmp.croppedWidth, 2000);
  EXPECT_EQ(xmp.croppedHeight, pano.rows);
  EXPECT_EQ(xmp.fullWidth, 2000);
  EXPECT_EQ(xmp.croppedLeft, 0);
  // Rows are whole, so the height's pitch matches the width's only nearly.
  EXPECT_NEAR(xmp.fullHeight, 1000, 5);
  EXPECT_GT(xmp.croppedTop, 0);
  EXPECT_LE(xmp.croppedTop + xmp.croppedHeight, xmp.fullHeight);
}

TEST_F(SyntheticCliTest, WholeSphereAndCroppedRendersCarryTheirPlaceInXmp) {
  const std::vector<std::string> views = renderRing("views", false);
  ASSERT_EQ(stitch("first", {"--cameras-only"}, views).status, 0);
  const std::string description = (dir_ / "first" / "pano.txt").string();

  const RunResult whole =
      stitch("whole", {"--no-auto-crop", "--crop", "-180", "180", "-90", "90", "--width", "1001"}, {description});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const sw::Image sphere = load(dir_ / "whole" / "pano.jpg");
  const sw::PanoramaXmp all = sw::readPanoramaXmp((dir_ / "whole" / "pano.jpg").string());
  EXPECT_EQ(all.projectionType, "equirectangular");
  EXPECT_EQ(all.croppedWidth, sphere.cols);
  EXPECT_EQ(all.croppedHeight, sphere.rows);
  EXPECT_EQ(all.fullWidth, sphere.cols);
  EXPECT_EQ(all.fullHeight, sphere.rows);
  EXPECT_EQ(all.croppedLeft, 0);
  EXPECT_EQ(all.croppedTop, 0);

  // Longitudes -90..90 and latitudes -45..45 over 700 pitches: a sphere of
  // 1400 pitches around, entered a quarter of the way across and down.
  const RunResult part =
      stitch("part", {"--no-auto-crop", "--crop", "-90", "90", "-45", "45", "--width", "701"}, {description});
  ASSERT_EQ(part.status, 0) << part.err;
  const sw::Image band = load(dir_ / "part" / "pano.jpg");
  ASSERT_EQ(band.cols, 701);
  ASSERT_EQ(band.rows, 351);
  const sw::PanoramaXmp cropped = sw::readPanoramaXmp((dir_ / "part" / "pano.jpg").string());
  EXPECT_EQ(cropped.projectionType, "equirectangular");
  EXPECT_EQ(cropped.croppedWidth, 701);
  EXPECT_EQ(cropped.croppedHeight, 351);
  EXPECT_EQ(cropped.fullWidth, 1400);
  EXPECT_EQ(cropped.fullHeight, 700);
  EXPECT_EQ(cropped.croppedLeft, 350);
  EXPECT_EQ(cropped.croppedTop, 175);
}

// The file of an upright view stored turned a quarter, as a phone held on
// its side stores it, with the orientation tag that turns it back: 6 when
// stored turned anticlockwise, 8 when clockwise.
void writeSideways(const std::string& upright, const std::string& target, bool anticlockwise) {
  const sw::Image picture = load(upright);
  sw::ByteImage stored(picture.cols, picture.rows, 3);
  for (int r = 0; r < picture.rows; ++r)
    for (int c = 0; c < picture.cols; ++c) {
      const int row = anticlockwise ? picture.cols - 1 - c : c;
      const int col = anticlockwise ? r : picture.rows - 1 - r;
      for (int k = 0; k < 3; ++k) *stored.pixel(row, col, k) = static_cast<uint8_t>(picture.pixel(r, c)[k]);
    }
  stored.writeJpeg(target, 95);
  auto image = Exiv2::ImageFactory::open(target);
  image->readMetadata();
  image->exifData()["Exif.Image.Orientation"] = static_cast<uint16_t>(anticlockwise ? 6 : 8);
  image->writeMetadata();
}

TEST_F(SyntheticCliTest, PortraitSetStoredSidewaysWithOrientationTagsStitchesUpright) {
  const std::vector<std::string> upright = renderRing("views", true);
  std::vector<std::string> sideways;
  fs::create_directories(dir_ / "sideways");
  for (size_t k = 0; k < upright.size(); ++k) {
    sideways.push_back((dir_ / "sideways" / fs::path(upright[k]).filename()).string());
    writeSideways(upright[k], sideways.back(), k % 2 == 0);
  }
  const RunResult reference = stitch("upright", {"--width", "1500"}, upright);
  ASSERT_EQ(reference.status, 0) << reference.err;
  const RunResult tagged = stitch("tagged", {"--width", "1500"}, sideways);
  ASSERT_EQ(tagged.status, 0) << tagged.err;

  const sw::Image expected = load(dir_ / "upright" / "pano.jpg");
  const sw::Image got = load(dir_ / "tagged" / "pano.jpg");
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_LT(meanDifference(got, expected), 4.0);

  // Read as stored, the same files give something else entirely.
  const RunResult ignored = stitch("ignored", {"--width", "1500", "--ignore-exif"}, sideways);
  if (ignored.status == 0) {
    const sw::Image lying = load(dir_ / "ignored" / "pano.jpg");
    EXPECT_TRUE(lying.size() != expected.size() || meanDifference(lying, expected) > 20.0);
  }
}

}  // namespace
}  // namespace cli_test
