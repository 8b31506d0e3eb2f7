// A ring of low-texture views through a wide lens, shot the hand-held way:
// verification alone rejects some neighbour pairs (they share too few
// features to stand out from chance), so the ring registers open. With the
// re-test after registration every neighbour pair is in the table and every
// view in the panorama, with cameras that agree with the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "camera/registration.h"
#include "matching/image_matcher.h"
#include "tests/camera/synthetic_matches.h"
#include "tools/synth_command.h"
#include "tools/view_synthesis.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

constexpr double kDegrees = 57.29577951308232;

bool linked(const MatchTable& table, int i, int j) { return table.counts[i][j] > 0 || table.counts[j][i] > 0; }

TEST(LoopClosureSynthetic, LowTextureWideLensRingCloses) {
  if (!fs::is_regular_file(SW_LOW_TEXTURE_PICTURE))
    GTEST_SKIP() << "the picture " SW_LOW_TEXTURE_PICTURE " is missing (Debian package mate-backgrounds)";
  const fs::path folder = fs::path(SW_BINARY_DIR) / "loop_closure_synthetic";
  fs::remove_all(folder);
  // Eight views 45 degrees apart through a 100-degree lens, with a few
  // degrees of yaw, pitch and roll and exposures 0.7 to 1.3.
  constexpr int n = 8;
  SynthOptions o;
  o.spherePath = SW_LOW_TEXTURE_PICTURE;
  o.outputDir = folder.string();
  o.prefix = "storm";
  o.focal = static_cast<float>(320.0 / std::tan(50.0 / kDegrees));
  for (int k = 0; k < n; ++k) {
    o.views.push_back({360.0 * k / n + 2.5 * std::sin(1.3 * k), 3.5 * std::cos(1.7 * k), 3.0 * std::sin(2.3 * k)});
    o.exposures.push_back(1.0 + 0.3 * std::sin(0.9 * k + 0.4));
  }
  std::ostringstream quiet;
  runSynthesis(o, quiet);
  const std::vector<SyntheticView> truth = planViews(o);

  ImageSet images;
  images.imagePathPrefix = folder.string() + "/";
  for (const SyntheticView& v : truth) images.imageNames.push_back(v.name);
  FeatureOptions featureOptions;
  featureOptions.matchesPerFeature = std::min(featureOptions.matchesPerFeature, n - 1);
  ImageMatcher matcher(featureOptions, RansacOptions{});
  ProgressReporter progress;
  std::ostringstream log;
  matcher.run(images, progress, log);
  ASSERT_FALSE(matcher.components.empty());
  // Verification alone leaves the ring open: this set needs the re-test.
  int links = 0;
  for (int k = 0; k < n; ++k) links += linked(matcher.table, k, (k + 1) % n);
  ASSERT_LT(links, n) << "every neighbour pair verified: the set no longer tests the re-test";

  registerCameras(images, matcher.table, matcher.components, BundleOptions{}, progress, log, {},
                  &matcher.candidates);
  std::vector<int> all(n);
  for (int k = 0; k < n; ++k) all[k] = k;
  EXPECT_EQ(images.panoramaImages, all) << log.str();
  for (int k = 0; k < n; ++k)
    EXPECT_TRUE(linked(matcher.table, k, (k + 1) % n)) << truth[k].name << " and " << truth[(k + 1) % n].name;
  // Neighbours turned as they truly are, the closing pair included.
  for (int k = 0; k < n && images.panoramaImages == all; ++k) {
    const int next = (k + 1) % n;
    const Matrix expected = testing::relativeRotation(truth[k].R, truth[next].R);
    const Matrix found = testing::relativeRotation(images.cameras[k].R, images.cameras[next].R);
    EXPECT_LT(testing::rotationAngleBetween(expected, found) * kDegrees, 0.5) << truth[k].name;
  }
  EXPECT_NE(log.str().find("[ Loop Check ]"), std::string::npos);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace sw
