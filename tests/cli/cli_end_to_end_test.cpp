// seamwright-cli over real photographs: the whole pipeline runs.
#include "cli_runner.h"
#include "tests/shared_data.h"

namespace cli_test {
namespace {

TEST_F(CliTest, CorruptPhotographFailsNamingItAndWritesNothing) {
  SW_REQUIRE_SHARED_DATA();
  const fs::path good = kData / "weir" / "weir_1.jpg";
  const fs::path bad = write("broken.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(200, 'z'));
  const RunResult r = run({"--output-dir", dir_.string(), good.string(), bad.string()});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find(bad.string()), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "pano.jpg"));
  EXPECT_FALSE(fs::exists(dir_ / "pano.txt"));
}

TEST_F(CliTest, StitchesWeirWithTheUnrelatedPictureLeftOut) {
  SW_REQUIRE_SHARED_DATA();
  // One end-to-end run covers the panorama, the description, the file log
  // and a second, render-only job in the same process.
  const fs::path weir = kData / "weir";
  const RunResult r = run({"--log", "file", "--output-dir", dir_.string(), "--rerender", "--width", "800",
                     (weir / "weir_noise.jpg").string(), (weir / "weir_1.jpg").string(),
                     (weir / "weir_2.jpg").string(), (weir / "weir_3.jpg").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Wrote " + (dir_ / "pano.jpg").string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Wrote " + (dir_ / "pano.txt").string()), std::string::npos) << r.out;
  // After the paths, what became of the photographs.
  EXPECT_NE(r.out.find("pano.txt\nPhotographs used: 3 of 4\nLeft out: " + (weir / "weir_noise.jpg").string() +
                       ": no verified match\n"),
            std::string::npos)
      << r.out;
  // Not a terminal: every stage passed through is on its own line.
  for (const char* stage : {"Loading image 1 of 4", "Matching SIFT features", "Performing RANSAC",
                            "Final Bundle Adjustment", "Rendering block 1 of"})
    EXPECT_NE(r.err.find(stage), std::string::npos) << stage << "\n" << r.err;

  const std::string jpeg = readFile(dir_ / "pano.jpg");
  ASSERT_GT(jpeg.size(), 1000u);
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");

  // Four records, in the order given; the unrelated picture has no camera.
  std::istringstream description(readFile(dir_ / "pano.txt"));
  std::vector<std::string> names;
  std::string line;
  while (std::getline(description, line))
    if (line.find(".jpg") != std::string::npos) names.push_back(line);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], (weir / "weir_noise.jpg").string());
  EXPECT_EQ(names[3], (weir / "weir_3.jpg").string());

  // The log holds the feature stage's and the driver's lines, of the first
  // job and, appended, of the render-only one.
  const std::string log = readFile(dir_ / "log.txt");
  for (const char* text : {"[ Load images and extract SIFT features ]", "  Image 0\n", " SIFT Image memory = ",
                           "[ Render Panorama ]"})
    EXPECT_NE(log.find(text), std::string::npos) << text;
  EXPECT_EQ(log.find("[ Load images and extract SIFT features ]"),
            log.rfind("[ Load images and extract SIFT features ]"))
      << "the render-only job must not extract features again";
  EXPECT_EQ(log.find("No image matches found"), std::string::npos);

  // The description alone renders the panorama again, into another folder.
  fs::create_directory(dir_ / "again");
  const RunResult again = run({"--output-dir", (dir_ / "again").string(), "--width", "300",
                               (dir_ / "pano.txt").string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err.find("Loading image"), std::string::npos) << again.err;
  EXPECT_EQ(readFile(dir_ / "again" / "pano.jpg").substr(0, 2), "\xFF\xD8");
  EXPECT_TRUE(fs::exists(dir_ / "again" / "pano.txt"));
}

TEST_F(CliTest, UnrelatedPairFindsNoMatchesAndWritesNothing) {
  SW_REQUIRE_SHARED_DATA();
  const fs::path weir = kData / "weir";
  const RunResult r = run({"--output-dir", dir_.string(), "--log", "file", (weir / "weir_noise.jpg").string(),
                     (kData / "budapest" / "budapest1.jpg").string()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("No image matches found"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "pano.jpg"));
  EXPECT_FALSE(fs::exists(dir_ / "pano.txt"));
  const std::string log = readFile(dir_ / "log.txt");
  EXPECT_NE(log.find(" No image matches found\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace cli_test
