#include "matching/homography.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "matching/ransac_options.h"
#include "matching/turn_verification.h"
#include "tests/matching/turning_camera.h"

namespace sw {
namespace {

// Largest distance between the images of the probe points under a and b.
double largestDifference(const Homography& a, const Homography& b, const std::vector<ImagePoint>& probes) {
  double worst = 0;
  for (const ImagePoint& p : probes) {
    ImagePoint x, y;
    if (!project(a, p, x) || !project(b, p, y)) return 1e9;
    worst = std::max(worst, std::hypot(static_cast<double>(x.row) - y.row, static_cast<double>(x.col) - y.col));
  }
  return worst;
}

const std::vector<ImagePoint> kProbes{{240, 500}, {20, 600}, {460, 620}, {100, 400}, {400, 450}};

// 90 degrees across 640 columns, turned by 40 degrees with a little pitch
// and roll: the far side of the overlap is strongly foreshortened.
Homography wideTurn() { return testing::turnMap(320.0, 480, 640, 40.0, 3.0, -2.0); }

TEST(FitHomography, RecoversAWideTurnFromFourPoints) {
  const Homography truth = wideTurn();
  const std::array<ImagePoint, 4> p{{{30, 420}, {450, 400}, {60, 630}, {400, 600}}};
  std::array<ImagePoint, 4> q;
  for (int k = 0; k < 4; ++k) ASSERT_TRUE(project(truth, p[k], q[k]));
  Homography fitted;
  ASSERT_TRUE(fitHomography(p, q, 1.0f, fitted));
  EXPECT_LT(largestDifference(fitted, truth, kProbes), 0.01);
  // And back again through the inverse.
  const Homography back = inverse(fitted);
  for (int k = 0; k < 4; ++k) {
    ImagePoint r;
    ASSERT_TRUE(project(back, q[k], r));
    EXPECT_NEAR(r.row, p[k].row, 0.01);
    EXPECT_NEAR(r.col, p[k].col, 0.01);
  }
}

TEST(FitHomography, RefusesSamplesThatDetermineNoTurn) {
  const std::array<ImagePoint, 4> square{{{0, 0}, {0, 100}, {100, 100}, {100, 0}}};
  struct Case {
    const char* name;
    std::array<ImagePoint, 4> p, q;
  } cases[] = {
      {"two points coincide", {{{0, 0}, {0, 0.5f}, {100, 100}, {100, 0}}}, square},
      {"three points on a line", {{{0, 0}, {50, 50}, {100, 100}, {100, 0}}}, square},
      // A mirror image keeps every distance but turns every triangle over.
      {"the sample is folded", square, {{{0, 100}, {0, 0}, {100, 0}, {100, 100}}}},
      // One corner moved across the diagonal: no map keeps all four in front.
      {"one point changes sides", square, {{{0, 0}, {0, 100}, {100, 100}, {20, 60}}}},
  };
  for (const Case& c : cases) {
    Homography out;
    EXPECT_FALSE(fitHomography(c.p, c.q, 1.0f, out)) << c.name;
  }
  Homography out;
  EXPECT_TRUE(fitHomography(square, square, 1.0f, out));
}

TEST(Homography, PointsBehindTheOtherCameraHaveNoImage) {
  // 90 degrees across and turned by 60: the left edge of image i lies 105
  // degrees off the other camera's axis, behind it.
  const Homography t = testing::turnMap(320.0, 480, 640, 60.0, 0.0, 0.0);
  ImagePoint out;
  EXPECT_FALSE(project(t, {240, 0}, out));
  EXPECT_TRUE(project(t, {240, 639}, out));
  EXPECT_EQ(areaScaleAt(t, {240, 0}), 0.0);
  EXPECT_GT(areaScaleAt(t, {240, 639}), 0.0);
}

TEST(TurnFromTwoPoints, RecoversTheTurnWhenTheFocalLengthIsOnTheGrid) {
  // 80 degrees across 640 columns: f = 320 / tan(40 degrees), one of the
  // fields tried.
  const double f = 320.0 / std::tan(40.0 * 3.14159265358979323846 / 180.0);
  const Homography truth = testing::turnMap(f, 480, 640, 35.0, -4.0, 3.0);
  const ImagePoint p1{60, 420}, p2{420, 600};
  ImagePoint q1, q2;
  ASSERT_TRUE(project(truth, p1, q1) && project(truth, p2, q2));
  RansacOptions options;
  Homography fitted;
  ASSERT_TRUE(turnFromTwoPoints(p1, q1, p2, q2, {480, 640, 3}, {480, 640, 3}, options, fitted));
  EXPECT_LT(largestDifference(fitted, truth, kProbes), 0.05);
  // Points 400 pixels apart in image i but 5 in image j: their rays are at
  // least 12 degrees apart in i and at most 3 in j, whatever the focal
  // length, so no turn relates them.
  const ImagePoint close{q1.row, q1.col + 5.0f};
  EXPECT_FALSE(turnFromTwoPoints(p1, q1, p2, close, {480, 640, 3}, {480, 640, 3}, options, fitted));
}

}  // namespace
}  // namespace sw
