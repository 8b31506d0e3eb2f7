// Recognition on views rendered with known cameras from the shared
// photographs used as sphere maps, shot the way a hand-held phone is: a wide
// lens, large turns, a few degrees of jitter, different exposures, and
// unrelated views of other pictures mixed in.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "matching/image_matcher.h"
#include "tests/shared_data.h"
#include "tools/synth_command.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

// One folder per test: ctest runs the tests of this program side by side,
// and each clears its folder before and after.
fs::path testFolder() {
  return fs::path(SW_BINARY_DIR) / "recognition_synthetic" /
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// n views around the horizon with a 640-column lens of `field` degrees,
// turned by 360 / n plus a few degrees of yaw, pitch and roll, each with its
// own exposure (0.7 to 1.3).
SynthOptions handheldRing(const std::string& sphere, const std::string& prefix, int n, double field) {
  SynthOptions o;
  o.spherePath = sphere;
  o.outputDir = testFolder().string();
  o.prefix = prefix;
  o.focal = static_cast<float>(320.0 / std::tan(field * 3.14159265358979323846 / 360.0));
  for (int k = 0; k < n; ++k) {
    o.views.push_back({360.0 * k / n + 2.5 * std::sin(1.3 * k), 3.5 * std::cos(1.7 * k), 3.0 * std::sin(2.3 * k)});
    o.exposures.push_back(1.0 + 0.3 * std::sin(0.9 * k + 0.4));
  }
  return o;
}

// One view of another picture.
SynthOptions unrelatedView(const std::string& sphere, const std::string& prefix, double yaw, double field,
                           double exposure) {
  SynthOptions o;
  o.spherePath = sphere;
  o.outputDir = testFolder().string();
  o.prefix = prefix;
  o.focal = static_cast<float>(320.0 / std::tan(field * 3.14159265358979323846 / 360.0));
  o.views = {{yaw, 4.0, -2.0}};
  o.exposures = {exposure};
  return o;
}

// A sphere map of blocky random grey levels: a noise-like texture rich in
// features that match nothing.
std::string noiseSphere(const std::string& name, unsigned seed, int block) {
  ByteImage noise(512, 1024, 3);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> level(0, 255);
  for (int r = 0; r < noise.rows; r += block)
    for (int c = 0; c < noise.cols; c += block) {
      const auto v = static_cast<uint8_t>(level(rng));
      for (int y = r; y < std::min(r + block, noise.rows); ++y)
        for (int x = c; x < std::min(c + block, noise.cols); ++x)
          for (int k = 0; k < 3; ++k) *noise.pixel(y, x, k) = v;
    }
  fs::create_directories(testFolder());
  const std::string path = (testFolder() / name).string();
  noise.writeJpeg(path, 90);
  return path;
}

std::vector<std::string> render(const std::vector<SynthOptions>& groups) {
  std::vector<std::string> names;
  for (const SynthOptions& o : groups) {
    std::ostringstream quiet;
    runSynthesis(o, quiet);
    for (const SyntheticView& v : planViews(o)) names.push_back(v.name);
  }
  return names;
}

// The panoramas as sets of file names.
std::set<std::set<std::string>> recognise(const std::vector<std::string>& names, ImageMatcher& matcher) {
  Photographs photos = Photographs::named(testFolder().string() + "/", names);
  ProgressReporter progress;
  std::ostringstream log;
  RandomGenerator random;
  matcher.random = &random;
  matcher.featureOptions.matchesPerFeature =
      std::min(FeatureOptions{}.matchesPerFeature, static_cast<int>(names.size()) - 1);
  matcher.run(photos, progress, log);
  std::set<std::set<std::string>> panoramas;
  for (const std::vector<int>& component : matcher.components) {
    std::set<std::string> files;
    for (int i : component) files.insert(names[i]);
    panoramas.insert(files);
  }
  return panoramas;
}

std::string shared(const std::string& file) { return std::string(SW_SHARED_DATA) + "/" + file; }

// Eight views 45 degrees apart through a 100-degree lens: a third of each
// neighbour's overlap disagrees with any similarity. Every neighbour pair
// must be accepted, so that the ring closes.
TEST(RecognitionSynthetic, WideLensRingCloses) {
  SW_REQUIRE_SHARED_DATA();
  fs::remove_all(testFolder());
  const std::vector<std::string> names = render({handheldRing(shared("exposure/exposure_error_1.jpg"), "ring", 8, 100)});
  ImageMatcher matcher(FeatureOptions{}, RansacOptions{});
  const auto panoramas = recognise(names, matcher);
  EXPECT_EQ(panoramas, (std::set<std::set<std::string>>{{names.begin(), names.end()}}));
  for (int k = 0; k < 8; ++k) {
    const int next = (k + 1) % 8;
    EXPECT_TRUE(matcher.table.counts[k][next] > 0 || matcher.table.counts[next][k] > 0)
        << names[k] << " and " << names[next];
  }
  fs::remove_all(testFolder());
}

// A ring of nine through a 90-degree lens, then the same ring with five
// unrelated views (two other photographs, one unrelated shared picture, two
// noise textures): the panorama keeps exactly the ring's views, and every
// unrelated view stays out of every panorama.
TEST(RecognitionSynthetic, UnrelatedViewsStayOutAndChangeNothing) {
  SW_REQUIRE_SHARED_DATA();
  fs::remove_all(testFolder());
  const std::vector<std::string> ring = render({handheldRing(shared("budapest/budapest1.jpg"), "ring", 9, 90)});
  const std::vector<std::string> others = render({
      unrelatedView(shared("weir/weir_1.jpg"), "weir", 30, 70, 0.8),
      unrelatedView(shared("exposure/exposure_error_2.jpg"), "exposure", -100, 95, 1.2),
      unrelatedView(shared("weir/weir_noise.jpg"), "noise", 0, 60, 1.0),
      unrelatedView(noiseSphere("fine.jpg", 3, 2), "fine", 45, 80, 1.0),
      unrelatedView(noiseSphere("coarse.jpg", 4, 6), "coarse", -45, 65, 0.9),
  });
  ImageMatcher alone(FeatureOptions{}, RansacOptions{});
  const std::set<std::set<std::string>> expected{{ring.begin(), ring.end()}};
  EXPECT_EQ(recognise(ring, alone), expected);

  // The unrelated views first and between the ring's, so that neither
  // group is simply a block of indices.
  std::vector<std::string> mixed(others.begin(), others.begin() + 2);
  for (size_t k = 0; k < ring.size(); ++k) {
    mixed.push_back(ring[k]);
    if (k % 3 == 1 && 2 + k / 3 < others.size()) mixed.push_back(others[2 + k / 3]);
  }
  ASSERT_EQ(mixed.size(), ring.size() + others.size());
  ImageMatcher crowded(FeatureOptions{}, RansacOptions{});
  EXPECT_EQ(recognise(mixed, crowded), expected);
  fs::remove_all(testFolder());
}

}  // namespace
}  // namespace sw
