/*
 * Follows the gains of a panorama's photographs through their text file: floats to text and back,
 * the file's name and replacement on disk, the match with a description, and whole jobs. The early
 * tests pass a GainsFile between writing, reading and gainsForPanorama. The fixture registers
 * three shared photographs and then runs the resulting description several times. Those runs share
 * nothing but files on disk, so their order matters.
 */
#include "pipeline/gains_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pipeline/stitch_job.h"
#include "pipeline/stitcher.h"
#include "tests/shared_data.h"
#include "tests/test_files.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

// The path need not exist: it is text for the error messages, and the result keeps it so that
// gainsForPanorama can name the file later.
GainsFile parse(const std::string& text, const std::string& path = "dir/pano.gains.txt") {
  std::istringstream in(text);
  return readGains(in, path);
}

// An image set of named photographs, the ones of panorama in its order.
ImageSet namedSet(const std::vector<std::string>& names, const std::vector<int>& panorama) {
  ImageSet images;
  images.imageNames = names;
  images.cameras.resize(names.size());
  images.imageSizes.assign(names.size(), ImageSize{300, 400, 3});
  images.panoramaImages = panorama;
  return images;
}

TEST(GainsFile, HexFloatsReadBackToTheSameBits) {
  const float awkward[] = {1.0f,          1.0f / 3.0f,   std::nextafter(1.0f, 2.0f), 0.0f,  FLT_MIN,
                           FLT_TRUE_MIN,  FLT_MAX,       0.123456789f,               1e-7f, 7.0f / 9.0f,
                           -0.625f,       2.9999998f};
  GainsFile written;
  written.cameras = 0xfedcba9876543210ull;
  // A window of three slides over the twelve values and gives ten photographs, so a value away
  // from the ends passes through all three channels. The blanks in the names test that everything
  // after the third gain belongs to the name.
  for (size_t i = 0; i + 2 < std::size(awkward); ++i)
    written.photographs.push_back({"photo " + std::to_string(i) + " with spaces.jpg",
                                   {awkward[i], awkward[i + 1], awkward[i + 2]}});
  std::ostringstream out;
  writeGains(out, written);
  const std::string text = out.str();
  EXPECT_EQ(text.substr(0, text.find('\n')), kGainsFileHeader);

  const GainsFile read = parse(text);
  EXPECT_EQ(read.cameras, written.cameras);
  ASSERT_EQ(read.photographs.size(), written.photographs.size());
  for (size_t i = 0; i < read.photographs.size(); ++i) {
    EXPECT_EQ(read.photographs[i].name, written.photographs[i].name);
    // Bits are compared because == would take -0 for 0 and hide that difference.
    for (size_t c = 0; c < 3; ++c)
      EXPECT_EQ(std::bit_cast<uint32_t>(read.photographs[i].gains[c]),
                std::bit_cast<uint32_t>(written.photographs[i].gains[c]))
          << "photograph " << i << " channel " << c << " in\n" << text;
  }
}

TEST(GainsFile, IsNamedAfterTheDescriptionAndWrittenIntoPlace) {
  // Only the extension of the last path part is replaced: the dot in shoot.2024 stays, and neither
  // upper case nor another extension changes the rule.
  const struct {
    const char* description;
    const char* gains;
  } cases[] = {
      {"pano.txt", "pano.gains.txt"},
      {"/shared/project/pano.txt", "/shared/project/pano.gains.txt"},
      {"shoot.2024/evening.TXT", "shoot.2024/evening.gains.txt"},
      {"old.ast", "old.gains.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(gainsFileName(c.description), c.gains) << c.description;

  const fs::path dir = testing::freshTestFolder("sw_gains_");
  const std::string path = (dir / "pano.gains.txt").string();
  std::ofstream(path) << "an earlier file";
  GainsFile file;
  file.photographs = {{"a.jpg", {1.25f, 0.75f, 1.0f}}, {"b.jpg", {0.5f, 2.0f, 1.0f / 3.0f}}};
  writeGainsFile(path, file);
  EXPECT_FALSE(fs::exists(path + ".part"));
  const GainsFile read = readGainsFile(path);
  EXPECT_EQ(read.path, path);
  ASSERT_EQ(read.photographs.size(), 2u);
  EXPECT_EQ(read.photographs[1].name, "b.jpg");
  EXPECT_EQ(read.photographs[1].gains[2], 1.0f / 3.0f);

  // Something that is not ours where the partial file goes is refused, and
  // the file in place stays as it was.
  fs::create_directory(path + ".part");
  GainsFile other;
  other.photographs = {{"c.jpg", {1.0f, 1.0f, 1.0f}}};
  EXPECT_THROW(writeGainsFile(path, other), std::runtime_error);
  // Two entries mean the earlier file; the refused one had a single entry.
  EXPECT_EQ(readGainsFile(path).photographs.size(), 2u);
  fs::remove_all(dir);
}

TEST(GainsFile, DamagedFilesAreRefusedNamingThem) {
  // The digest needs sixteen hex digits, so one with a g and one of fifteen digits both fail.
  // Gains must be hex floats, so 1.0 is refused, and 0x1p+200 lies above the float limit just
  // under 2^128. The last text has three gains but no name after the blank.
  const struct {
    std::string text;
    std::string says;
  } cases[] = {
      {"", "is no gains file"},
      {"pano.txt\n0x1p+0 0x1p+0 0x1p+0 a.jpg\n", "is no gains file"},
      {"seamwright-gains 2\ncameras 0123456789abcdef\n0x1p+0 0x1p+0 0x1p+0 a.jpg\n", "of another version"},
      {"seamwright-gains 1\n0x1p+0 0x1p+0 0x1p+0 a.jpg\n", "line 2 does not name the cameras"},
      {"seamwright-gains 1\ncameras 0123456789abcdeg\n0x1p+0 0x1p+0 0x1p+0 a.jpg\n", "line 2 does not name"},
      {"seamwright-gains 1\ncameras 0123456789abcde\n0x1p+0 0x1p+0 0x1p+0 a.jpg\n", "line 2 does not name"},
      {"seamwright-gains 1\ncameras 0123456789abcdef\n", "lists no photograph"},
      {"seamwright-gains 1\ncameras 0123456789abcdef\n0x1p+0 0x1p+0 a.jpg\n",
       "line 3 does not start with three hex float gains"},
      {"seamwright-gains 1\ncameras 0123456789abcdef\n0x1p+0 0x1p+0 0x1p+0 a.jpg\n1.0 1.0 1.0 b.jpg\n", "line 4"},
      {"seamwright-gains 1\ncameras 0123456789abcdef\n0x1p+0 0x1p+0 0x1.8pz a.jpg\n", "line 3"},
      {"seamwright-gains 1\ncameras 0123456789abcdef\n0x1p+0 0x1p+0 0x1p+200 a.jpg\n", "line 3"},
      {"seamwright-gains 1\ncameras 0123456789abcdef\n0x1p+0 0x1p+0 0x1p+0 \n", "line 3 names no photograph"},
  };
  for (const auto& c : cases) {
    try {
      parse(c.text, "/shared/project/pano.gains.txt");
      ADD_FAILURE() << "accepted:\n" << c.text;
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("/shared/project/pano.gains.txt"), std::string::npos) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
  }
  const fs::path dir = testing::freshTestFolder("sw_gains_");
  EXPECT_THROW(readGainsFile((dir / "missing.gains.txt").string()), std::runtime_error);
  fs::remove_all(dir);
}

TEST(GainsFile, GivesTheGainsOfExactlyTheDescriptionsPanorama) {
  // Image 1 is not in the panorama; the panorama lists 2 before 0.
  const ImageSet images = namedSet({"a.jpg", "left out.jpg", "c.jpg"}, {2, 0});
  // The lines follow the panorama's order, c.jpg before a.jpg, not the order of image numbers. As
  // hex floats, 0x1.8p+0 is 1.5, 0x1p-1 is 0.5 and 0x1p+1 is 2.
  GainsFile file = parse("seamwright-gains 1\ncameras 0000000000000000\n0x1.8p+0 0x1p+0 0x1p-1 c.jpg\n"
                         "0x1p+1 0x1p+0 0x1p+0 a.jpg\n");
  // Computed for other cameras: refused, naming why.
  try {
    gainsForPanorama(file, images);
    ADD_FAILURE() << "gains of other cameras accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("computed for other cameras"), std::string::npos) << e.what();
  }
  file.cameras = panoramaCamerasDigest(images);
  // The result is indexed by image number and has an entry for each photograph of the set: the
  // file's first line lands in gains[2], the second in gains[0], and the photograph outside the
  // panorama gets zeros.
  const ChannelGains gains = gainsForPanorama(file, images);
  ASSERT_EQ(gains.size(), 3u);
  EXPECT_EQ(gains[2], (std::vector<float>{1.5f, 1.0f, 0.5f}));
  EXPECT_EQ(gains[0], (std::vector<float>{2.0f, 1.0f, 1.0f}));
  EXPECT_EQ(gains[1], (std::vector<float>{0.0f, 0.0f, 0.0f}));
  // Written from the render's gains, the file lists the same.
  std::ostringstream out;
  // Comparing the texts checks digest, order, names and gains at once: gainsOfPanorama has to go
  // back from image numbers to panorama order and leave image 1 out.
  writeGains(out, gainsOfPanorama(images, gains));
  std::ostringstream again;
  writeGains(again, file);
  EXPECT_EQ(out.str(), again.str());

  // Order counts as well as membership: the photographs are numbered from 1 in the messages and
  // must match the panorama place by place, here c.jpg and then a.jpg.
  const struct {
    std::string lines;
    std::string says;
  } mismatches[] = {
      {"0x1p+0 0x1p+0 0x1p+0 a.jpg\n0x1p+0 0x1p+0 0x1p+0 c.jpg\n", "photograph 1 is a.jpg"},
      {"0x1p+0 0x1p+0 0x1p+0 c.jpg\n", "lists 1 photographs where the description's panorama has 2"},
      {"0x1p+0 0x1p+0 0x1p+0 c.jpg\n0x1p+0 0x1p+0 0x1p+0 a.jpg\n0x1p+0 0x1p+0 0x1p+0 left out.jpg\n",
       "lists 3 photographs"},
      {"0x1p+0 0x1p+0 0x1p+0 c.jpg\n0x1p+0 0x1p+0 0x1p+0 b.jpg\n", "b.jpg where the description's panorama has a.jpg"},
  };
  for (const auto& m : mismatches) {
    GainsFile other = parse(std::string(kGainsFileHeader) + "\ncameras 0000000000000000\n" + m.lines, "/p/pano.gains.txt");
    // A matching digest leaves the list of photographs as the sole reason for a refusal.
    other.cameras = panoramaCamerasDigest(images);
    try {
      gainsForPanorama(other, images);
      ADD_FAILURE() << "accepted:\n" << m.lines;
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("/p/pano.gains.txt"), std::string::npos) << message;
      EXPECT_NE(message.find(m.says), std::string::npos) << message;
    }
  }
}

// The shared photographs' description, its gains step, and one tile of it
// with and without the gains file.
class TileGainsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::freshTestFolder("sw_tile_gains_");
    settings_.outputDir = dir_.string();
  }
  // After a failed check the folder stays, with the files that led to it.
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // The index goes into the file name, so tile 2 of 3 becomes pano.tile-2.tif; the gains step
  // passes 0 for both.
  StitchOptions tileOptions(int index, int count) const {
    StitchOptions options;
    options.renderOptions.outputWidth = 4000;
    options.renderOptions.gainCompensation = true;
    options.renderOptions.outputFormat = OutputFormat::Tiff;
    options.renderOptions.tileIndex = index;
    options.renderOptions.tileCount = count;
    // Several rows of render blocks: the smallest block side.
    options.maxMemory = 20u << 20;
    return options;
  }

  // Runs the description job; the tile goes into its own folder.
  JobOutcome runDescription(const StitchOptions& options, const fs::path& outputDir, bool gainsOnly = false) {
    // Each run gets a new stitcher, so gains or images held in memory cannot reach the next one;
    // what a run finds comes from disk. describeWeir must have set description_ first.
    Stitcher stitcher;
    stitcher.options = options;
    stitcher.gainsOnly = gainsOnly;
    JobSettings settings = settings_;
    settings.outputDir = outputDir.string();
    // Created up front because the tests ask whether the folder is empty, which throws for a
    // folder that does not exist.
    fs::create_directories(outputDir);
    return runStitchJob(stitcher, {JobKind::OpenDescription, {description_.string()}}, settings, nullptr);
  }

  // Registers the shared weir photographs into description_ (left empty
  // when that fails) and returns their names.
  std::vector<std::string> describeWeir() {
    // The full paths become the photographs' names in the description, and the gains files the
    // tests write by hand must use those same strings.
    const fs::path weir = fs::path(SW_SHARED_DATA) / "weir";
    const std::vector<std::string> names = {(weir / "weir_1.jpg").string(), (weir / "weir_2.jpg").string(),
                                            (weir / "weir_3.jpg").string()};
    Stitcher registering;
    registering.orientOnly = true;
    const JobOutcome outcome = runStitchJob(registering, {JobKind::OpenImages, names}, settings_, nullptr);
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // the callers stop on an empty description_.
    EXPECT_EQ(outcome.status, JobStatus::Written) << outcome.message;
    if (outcome.status == JobStatus::Written) description_ = outcome.descriptionPath;
    return names;
  }

  fs::path dir_;
  fs::path description_;
  JobSettings settings_;
};

TEST_F(TileGainsTest, EndToEndATileWithTheGainsFileIsTheTileWithout) {
  SW_REQUIRE_SHARED_DATA();
  const std::vector<std::string> names = describeWeir();
  ASSERT_FALSE(description_.empty());
  JobOutcome outcome;
  const std::string descriptionBytes = testing::fileBytes(description_);
  // Nothing exists at this path until the gains step below, so the first tile has to be rendered
  // before that step to count as the one without a file.
  const fs::path gains = dir_ / "pano.gains.txt";

  // Without the file: the tile computes the gains itself.
  outcome = runDescription(tileOptions(2, 3), dir_ / "computed");
  ASSERT_EQ(outcome.status, JobStatus::Written) << outcome.message;
  const std::string computed = testing::fileBytes(dir_ / "computed" / "pano.tile-2.tif");
  ASSERT_FALSE(computed.empty());

  // The gains step writes the file beside the description, and nothing else.
  outcome = runDescription(tileOptions(0, 0), dir_ / "step", true);
  ASSERT_EQ(outcome.status, JobStatus::Written) << outcome.message;
  EXPECT_EQ(fs::path(outcome.gainsPath), gains);
  EXPECT_TRUE(outcome.panoramas.empty());
  EXPECT_TRUE(fs::is_empty(dir_ / "step"));
  EXPECT_EQ(testing::fileBytes(description_), descriptionBytes);
  EXPECT_EQ(readGainsFile(gains.string()).photographs.size(), 3u);

  // With it: the same tile, byte for byte.
  outcome = runDescription(tileOptions(2, 3), dir_ / "read");
  ASSERT_EQ(outcome.status, JobStatus::Written) << outcome.message;
  EXPECT_EQ(testing::fileBytes(dir_ / "read" / "pano.tile-2.tif"), computed);

  // The tile does use the file: other gains in it give another tile.
  GainsFile brighter = readGainsFile(gains.string());
  // Scaling the gains leaves names and digest as they were, so the file still fits the description
  // and just its numbers differ.
  for (PhotographGains& entry : brighter.photographs)
    for (float& g : entry.gains) g *= 1.5f;
  writeGainsFile(gains.string(), brighter);
  outcome = runDescription(tileOptions(2, 3), dir_ / "brighter");
  ASSERT_EQ(outcome.status, JobStatus::Written) << outcome.message;
  EXPECT_NE(testing::fileBytes(dir_ / "brighter" / "pano.tile-2.tif"), computed);

  // Without gain compensation the file is not read at all.
  std::ofstream(gains) << "damaged";
  // The same tile as before but for one option; a job that read the file would fail on this text,
  // as the next test expects of damaged files.
  StitchOptions plain = tileOptions(2, 3);
  plain.renderOptions.gainCompensation = false;
  outcome = runDescription(plain, dir_ / "plain");
  EXPECT_EQ(outcome.status, JobStatus::Written) << outcome.message;
}

TEST_F(TileGainsTest, EndToEndAGainsFileThatDoesNotFitIsRefusedAndNothingWritten) {
  SW_REQUIRE_SHARED_DATA();
  const std::vector<std::string> names = describeWeir();
  ASSERT_FALSE(description_.empty());
  JobOutcome outcome;
  const std::string gains = (dir_ / "pano.gains.txt").string();

  // The messages show the order of the checks. The first three texts share a cameras line, which
  // the third proves wrong for this description, yet the first two are refused for their
  // photographs: the list is compared before the digest. The damaged text fails earlier still,
  // while being read.
  const struct {
    std::string text;
    std::string says;
  } cases[] = {
      {std::string(kGainsFileHeader) + "\ncameras 0000000000000000\n0x1p+0 0x1p+0 0x1p+0 " + names[0] + "\n",
       "lists 1 photographs"},
      {std::string(kGainsFileHeader) + "\ncameras 0000000000000000\n0x1p+0 0x1p+0 0x1p+0 " + names[0] +
           "\n0x1p+0 0x1p+0 0x1p+0 " + names[2] + "\n0x1p+0 0x1p+0 0x1p+0 " + names[1] + "\n",
       "photograph 2 is " + names[2]},
      // The right photographs, but gains left from other cameras.
      {std::string(kGainsFileHeader) + "\ncameras 0000000000000000\n0x1p+0 0x1p+0 0x1p+0 " + names[0] +
           "\n0x1p+0 0x1p+0 0x1p+0 " + names[1] + "\n0x1p+0 0x1p+0 0x1p+0 " + names[2] + "\n",
       "computed for other cameras"},
      {"seamwright-gains 1\nnot gains\n", "is damaged: line 2"},
  };
  int run = 0;
  for (const auto& c : cases) {
    std::ofstream(gains, std::ios::trunc) << c.text;
    // Each case has its own folder, refused1 to refused4, so an output left by one cannot be
    // blamed on another.
    const fs::path out = dir_ / ("refused" + std::to_string(++run));
    outcome = runDescription(tileOptions(1, 2), out);
    EXPECT_EQ(outcome.status, JobStatus::Failed);
    EXPECT_NE(outcome.message.find(gains), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
    EXPECT_TRUE(fs::is_empty(out)) << c.says;
  }
}

}  // namespace
}  // namespace sw
