#include "camera/outlier_removal.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/camera/synthetic_matches.h"

namespace sw {
namespace {

using testing::SyntheticView;
using testing::syntheticMatches;

std::vector<SyntheticView> fan() {
  return {{Matrix::identity(3), 500.0f, 480, 640},
          {rotationX(0.4f), 500.0f, 480, 640},
          {rotationX(0.8f), 500.0f, 480, 640}};
}

std::vector<Camera> cameras(const std::vector<SyntheticView>& views) {
  std::vector<Camera> c(views.size());
  for (size_t i = 0; i < views.size(); ++i) {
    c[i].R = views[i].R;
    c[i].f = views[i].f;
  }
  return c;
}

// Displaced correspondences go, every other one stays in its order with
// its precision, and the counts follow; pairs outside the list are not
// touched.
TEST(RemoveOutliers, DropsTheMatchesTheCamerasDoNotExplain) {
  const std::vector<SyntheticView> views = fan();
  // Noise of 0.2 pixels: the limit is the 1-pixel floor, five times the
  // spread, which no honest match crosses.
  MatchTable table = syntheticMatches(views, 300, 100, 11u, false, 0.2);
  // (0, 1) carries a precision per point, numbered to be followed.
  Matrix& precision = table.matches[0][1].precision;
  precision = Matrix(3, table.counts[0][1]);
  for (int k = 0; k < precision.cols(); ++k)
    for (int r = 0; r < 3; ++r) precision.at(r, k) = static_cast<float>(10 * k + r);
  const MatchTable original = table;
  ASSERT_GT(table.counts[0][1], 50);
  // Every tenth match of (0, 1) and (1, 2) moved by 4 to 20 pixels.
  int moved = 0;
  for (auto [i, j] : {std::pair{0, 1}, std::pair{1, 2}})
    for (int k = 0; k < table.counts[i][j]; k += 10) {
      table.matches[i][j].pointsJ.at(k % 2, k) += 4.0f + static_cast<float>(k % 17);
      ++moved;
    }
  const int removed = removeOutliers(table, {0, 1, 2}, cameras(views), 3.5f, 1.0f);
  EXPECT_EQ(moved, removed);
  for (auto [i, j] : {std::pair{0, 1}, std::pair{1, 2}}) {
    const int m = original.counts[i][j];
    EXPECT_EQ(m - (m + 9) / 10, table.counts[i][j]);
    EXPECT_EQ(table.counts[i][j], table.matches[i][j].pointsI.cols());
    EXPECT_EQ(i == 0 ? table.counts[i][j] : 0, table.matches[i][j].precision.cols());
    // The kept columns are the untouched ones, in order.
    int kept = 0;
    for (int k = 0; k < m; ++k) {
      if (k % 10 == 0) continue;
      ASSERT_EQ(original.matches[i][j].pointsJ.at(0, k), table.matches[i][j].pointsJ.at(0, kept));
      ASSERT_EQ(original.matches[i][j].pointsI.at(1, k), table.matches[i][j].pointsI.at(1, kept));
      if (i == 0) {
        for (int r = 0; r < 3; ++r) ASSERT_EQ(static_cast<float>(10 * k + r), table.matches[i][j].precision.at(r, kept));
      }
      ++kept;
    }
  }
  EXPECT_EQ(original.counts[1][0], table.counts[1][0]);

  MatchTable untouched = original;
  untouched.matches[0][2].pointsJ.at(0, 0) += 50.0f;
  EXPECT_EQ(0, removeOutliers(untouched, {0, 1}, cameras(views), 3.5f, 1.0f));
}

// Exact correspondences have a spread of zero: the floor keeps them all
// instead of a limit of zero pixels that rounding alone would cross.
TEST(RemoveOutliers, TheFloorKeepsExactCorrespondences) {
  const std::vector<SyntheticView> views = fan();
  MatchTable table = syntheticMatches(views, 300, 100, 13u);
  const MatchTable original = table;
  EXPECT_EQ(0, removeOutliers(table, {0, 1, 2}, cameras(views), 3.5f, 1.0f));
  EXPECT_EQ(original.counts, table.counts);
}

}  // namespace
}  // namespace sw
