// The feature stage on the shared photographs: overlapping neighbours share
// many candidates that agree on a displacement, pictures that do not
// overlap only scattered chance candidates.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "displacement_cluster.h"
#include "features/feature_stage.h"
#include "progress/log_stream.h"
#include "tests/shared_data.h"

namespace sw {
namespace {

// Both table and clusters are indexed by ordered pair: [i][j] counts candidates found for image
// i's features in image j. The two directions are separate counts, so the tests check [i][j] and
// [j][i] apart.
struct StageResult {
  Photographs photos;
  FeatureSummary summary;
  MatchTable table;
  // Densest displacement cluster of each ordered pair.
  std::vector<std::vector<int>> clusters;
};

StageResult runFolder(const std::string& folder, const std::vector<std::string>& names) {
  const int n = static_cast<int>(names.size());
  StageResult result;
  result.table = MatchTable(n);
  ProgressReporter progress;
  NullLog log;
  FeatureOptions options;
  // A feature can be matched to at most the other n - 1 images, so four pictures cap the option at
  // 3; a smaller default stays as it is.
  options.matchesPerFeature = std::min(options.matchesPerFeature, n - 1);
  result.photos.imagePathPrefix = std::string(SW_SHARED_DATA) + "/" + folder + "/";
  result.photos.imageNames = names;
  result.summary = extractAndMatchFeatures(options, result.photos, result.table, progress, log);
  result.clusters.assign(n, std::vector<int>(n, 0));
  std::cout << folder << ": " << result.summary.totalFeatures << " features; candidates i->j (clustered):\n";
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      result.clusters[i][j] = test::largestDisplacementCluster(result.table.matches[i][j], result.table.counts[i][j]);
      std::cout << " " << result.table.counts[i][j] << " (" << result.clusters[i][j] << ")";
    }
    std::cout << "\n";
  }
  return result;
}

TEST(FeatureStagePhotos, GreyscaleCityNeighboursShareManyCandidates) {
  SW_REQUIRE_SHARED_DATA();
  // Two rows of three: 1 2 3 above 4 5 6.
  const StageResult r = runFolder("budapest", {"budapest1.jpg", "budapest2.jpg", "budapest3.jpg",
                                               "budapest4.jpg", "budapest5.jpg", "budapest6.jpg"});
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(r.photos.imageSizes[i].channels, 3);
    // Level 1 means halved once, so candidate coordinates are in pixels of the half-size picture.
    EXPECT_EQ(r.photos.featureLevels[i], 1);
  }
  EXPECT_GT(r.summary.totalFeatures, 3000);
  // Indices are zero-based: {0, 1} is budapest1 with budapest2, and {0, 3} is budapest1 with
  // budapest4 below it. Diagonal pairs such as {0, 4} appear neither here nor among the pairs that
  // lie apart, so nothing is required of them.
  const std::pair<int, int> neighbours[] = {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {0, 3}, {1, 4}, {2, 5}};
  for (auto [i, j] : neighbours) {
    EXPECT_GE(r.clusters[i][j], 150) << i << "->" << j;
    EXPECT_GE(r.clusters[j][i], 150) << j << "->" << i;
  }
  const std::pair<int, int> apart[] = {{0, 2}, {0, 5}, {2, 3}, {3, 5}};
  for (auto [i, j] : apart) {
    EXPECT_LE(r.clusters[i][j], 40) << i << "->" << j;
    EXPECT_LE(r.clusters[j][i], 40) << j << "->" << i;
  }
}

TEST(FeatureStagePhotos, UnrelatedPictureSharesAlmostNothing) {
  SW_REQUIRE_SHARED_DATA();
  const StageResult r = runFolder("weir", {"weir_1.jpg", "weir_2.jpg", "weir_3.jpg", "weir_noise.jpg"});
  // weir_1 and weir_3, the pair {0, 2}, are left unchecked; their overlap is not asserted either
  // way.
  for (auto [i, j] : {std::pair{0, 1}, std::pair{1, 2}}) {
    EXPECT_GE(r.clusters[i][j], 150) << i << "->" << j;
    EXPECT_GE(r.clusters[j][i], 150) << j << "->" << i;
  }
  // Index 3 is weir_noise.jpg. The failure text adds 1 to i so that it names the file, not the
  // index.
  for (int i = 0; i < 3; ++i) {
    EXPECT_LE(r.clusters[i][3], 20) << "weir_" << i + 1;
    EXPECT_LE(r.clusters[3][i], 20) << "weir_" << i + 1;
  }
}

}  // namespace
}  // namespace sw
