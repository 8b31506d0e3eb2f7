#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "camera/match_refinement.h"
#include "camera/outlier_removal.h"
#include "camera/registration.h"
#include "camera/registration_order.h"
#include "tests/camera/synthetic_matches.h"

namespace sw {
namespace {

using testing::SyntheticView;
using testing::relativeRotation;
using testing::rotationAngleBetween;
using testing::syntheticMatches;

MatchTable tableWithCounts(const std::vector<std::vector<int>>& counts) {
  MatchTable table(static_cast<int>(counts.size()));
  table.counts = counts;
  return table;
}

std::vector<std::string> logLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CentreMatchCoordinates, CentresPointsAndMapsThemBackToFullResolutionPixels) {
  MatchTable table(2);
  table.matches[0][1].pointsI = Matrix::fromRows({{0, 599}, {0, 799}});
  table.matches[0][1].pointsJ = Matrix::fromRows({{10, 0}, {20, 0}});
  table.counts[0][1] = 2;
  // A pair without a count is not a verified pair and is left alone.
  table.matches[1][0].pointsI = Matrix::fromRows({{7}, {7}});
  const std::vector<Matrix> transforms =
      centreMatchCoordinates(table, {{600, 800, 3}, {300, 400, 3}}, {1, 2});

  EXPECT_EQ(Matrix::fromRows({{2, 0, 599.5f}, {0, 2, 799.5f}, {0, 0, 1}}), transforms[0]);
  EXPECT_EQ(Matrix::fromRows({{4, 0, 599.5f}, {0, 4, 799.5f}, {0, 0, 1}}), transforms[1]);
  EXPECT_EQ(Matrix::fromRows({{-299.5f, 299.5f}, {-399.5f, 399.5f}}), table.matches[0][1].pointsI);
  EXPECT_EQ(Matrix::fromRows({{-139.5f, -149.5f}, {-179.5f, -199.5f}}), table.matches[0][1].pointsJ);
  EXPECT_EQ(Matrix::fromRows({{7}, {7}}), table.matches[1][0].pointsI);
  EXPECT_EQ(MatchFrame::Centred, table.frame);

  // The top-left feature pixel covers full-resolution pixels 0..1.
  const Matrix topLeft = multiply(transforms[0], homogenize(table.matches[0][1].pointsI.block(0, 1, 0, 0)));
  EXPECT_EQ(Matrix::column({0.5f, 0.5f, 1.0f}), topLeft);
}

// Points shifted twice, or read in the wrong frame, are off by half an
// image without any other sign: every stage that reads points refuses a
// table in the other frame.
TEST(MatchFrame, StagesRefuseATableInTheWrongFrame) {
  MatchTable table(2);
  table.matches[0][1] = {Matrix::fromRows({{1, 2}, {3, 4}}), Matrix::fromRows({{5, 6}, {7, 8}})};
  table.counts[0][1] = 2;
  const std::vector<Camera> cameras(2);
  EXPECT_THROW(removeOutliers(table, std::vector<int>{0, 1}, cameras, 3.0f, 1.0f), std::logic_error);
  EXPECT_THROW(refineMatches(ImageSet{}, table, {0, 1}, 2, 300, 300, 1u << 20), std::logic_error);
  const std::vector<Matrix> once = centreMatchCoordinates(table, {{10, 10, 3}, {10, 10, 3}}, {0, 0});
  const MatchTable centred = table;
  EXPECT_THROW(centreMatchCoordinates(table, {{10, 10, 3}, {10, 10, 3}}, {0, 0}), std::logic_error);
  // The refused call left the points as they were.
  EXPECT_EQ(centred.matches[0][1].pointsI, table.matches[0][1].pointsI);
  ImageSet images;
  ProgressReporter progress;
  std::ostringstream log;
  EXPECT_THROW(registerCameras(images, table, {{0, 1}}, BundleOptions{}, progress, log), std::logic_error);
}

TEST(ChooseFirstImage, TakesTheFirstMemberOfTheFirstLargestPair) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> counts;
    std::vector<int> panorama;
    int expected;
  };
  const Case cases[] = {
      {"first member, not second", {{0, 0, 0}, {0, 0, 9}, {0, 5, 0}}, {0, 1, 2}, 1},
      {"larger reverse direction", {{0, 0, 0}, {0, 0, 5}, {0, 9, 0}}, {0, 1, 2}, 2},
      {"tie keeps the earlier pair", {{0, 7, 0}, {0, 0, 0}, {7, 0, 0}}, {0, 1, 2}, 0},
      {"tie keeps the pair found first", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 4}, {4, 0, 0, 0}}, {0, 2, 3}, 2},
      {"only panorama images count", {{0, 9, 0}, {9, 0, 2}, {0, 3, 0}}, {1, 2}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, chooseFirstImage(tableWithCounts(c.counts), c.panorama));
  }
}

TEST(ChooseNextImage, PicksTheStrongestLinkToARegisteredImageWithTiesInListOrder) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> counts;
    std::vector<bool> registered;
    int expectRegistered, expectUnregistered, expectCount;
  };
  const Case cases[] = {
      {"strongest link", {{0, 3, 8, 0}, {3, 0, 0, 9}, {8, 0, 0, 0}, {0, 9, 0, 0}}, {true, true, false, false}, 1, 3, 9},
      // count(r, u) and count(u, r) may differ: the larger one decides.
      {"either direction", {{0, 0, 2, 0}, {0, 0, 0, 0}, {2, 0, 0, 0}, {6, 0, 0, 0}}, {true, false, false, false}, 0, 3, 6},
      {"tie: earlier registered image", {{0, 0, 5, 0}, {0, 0, 5, 0}, {5, 5, 0, 0}, {0, 0, 0, 0}}, {true, true, false, false}, 0, 2, 5},
      {"tie: earlier unregistered image", {{0, 0, 4, 4}, {0, 0, 0, 0}, {4, 0, 0, 0}, {4, 0, 0, 0}}, {true, false, false, false}, 0, 2, 4},
      {"no link left", {{0, 5, 0}, {5, 0, 0}, {0, 0, 0}}, {true, true, false}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> panorama;
    for (int i = 0; i < static_cast<int>(c.registered.size()); ++i) panorama.push_back(i);
    const NextImage next = chooseNextImage(tableWithCounts(c.counts), panorama, c.registered);
    EXPECT_EQ(c.expectRegistered, next.registered);
    EXPECT_EQ(c.expectUnregistered, next.unregistered);
    EXPECT_EQ(c.expectCount, next.count);
  }
}

class StageRecorder : public ProgressDisplay {
 public:
  void setStageText(const std::string& text) override { texts.push_back(text); }
  void setStageBar(int, int) override {}
  void setOverallBar(int, int) override {}
  std::vector<std::string> texts;
};

// Views of a horizontal fan with slight tilts, and two more images that
// only match each other (a second, smaller panorama).
struct Scene {
  std::vector<SyntheticView> views;
  ImageSet images;
  MatchTable table;
};

Scene fanScene(int fanViews, float focal) {
  Scene s;
  for (int k = 0; k < fanViews; ++k) {
    const float yaw = 0.45f * static_cast<float>(k);
    const float pitch = k % 2 == 0 ? 0.03f : -0.02f;
    s.views.push_back({multiply(rotationX(pitch), rotationY(yaw)), focal, 400, 600});
  }
  MatchTable fan = syntheticMatches(s.views, 300, 120, 5u, true);
  const int n = fanViews + 2;
  s.table = MatchTable(n);
  for (int i = 0; i < fanViews; ++i)
    for (int j = 0; j < fanViews; ++j) {
      if (fan.counts[i][j] == 0) continue;
      // Neighbours (k, k+1) keep 60 correspondences, except (1, 2) with 100,
      // so that the order of registration is known: 1 first (the first
      // member of its best pair), then 2, then 0 and 3, which tie.
      const int keep = (i == 1 && j == 2) || (i == 2 && j == 1) ? 100 : 60;
      EXPECT_GE(fan.counts[i][j], keep);
      s.table.matches[i][j] = {fan.matches[i][j].pointsI.block(0, 1, 0, keep - 1),
                               fan.matches[i][j].pointsJ.block(0, 1, 0, keep - 1)};
      s.table.counts[i][j] = keep;
    }
  // The unrelated pair: any points will do, it is never adjusted.
  s.table.matches[n - 2][n - 1] = {Matrix(2, 8), Matrix(2, 8)};
  s.table.counts[n - 2][n - 1] = 8;
  for (int i = 0; i < n; ++i) {
    // Full-resolution photographs twice the feature-image size.
    s.images.imageNames.push_back("view" + std::to_string(i) + ".jpg");
    s.images.imageSizes.push_back({800, 1200, 3});
    s.images.featureLevels.push_back(1);
  }
  return s;
}

TEST(RegisterCameras, RegistersTheLargestComponentAndLeavesTheOthersOut) {
  Scene s = fanScene(4, 700.0f);
  std::vector<int> fan = {0, 1, 2, 3};
  StageRecorder recorder;
  ProgressReporter progress;
  progress.begin(&recorder);
  recorder.texts.clear();
  std::ostringstream log;
  const RegistrationSummary summary = registerCameras(s.images, s.table, {fan, {4, 5}}, BundleOptions{}, progress, log);

  EXPECT_EQ(fan, s.images.panoramaImages);
  // Exact synthetic matches: the last adjustment ran over them and ends
  // far below a pixel, and no match is an outlier.
  EXPECT_EQ(4, summary.registeredImages);
  EXPECT_EQ(0, summary.outliersRemoved);
  EXPECT_FALSE(summary.refined);
  EXPECT_NE(BundleStop::NothingToAdjust, summary.finalAdjustment.stop);
  EXPECT_GE(summary.finalAdjustment.linearisations, 1);
  EXPECT_LT(summary.finalAdjustment.finalError, 0.05f);
  EXPECT_LE(summary.finalAdjustment.finalError, summary.finalAdjustment.initialError);
  ASSERT_EQ(6u, s.images.cameras.size());
  for (int i : fan) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(700.0f, s.images.cameras[i].f, 0.7f);
    for (int j : fan) {
      const Matrix truth = relativeRotation(s.views[i].R, s.views[j].R);
      const Matrix found = relativeRotation(s.images.cameras[i].R, s.images.cameras[j].R);
      EXPECT_LT(rotationAngleBetween(truth, found), 1e-3) << "pair " << i << " " << j;
    }
  }
  for (int i : {4, 5}) {
    EXPECT_EQ(0.0f, s.images.cameras[i].f);
    EXPECT_TRUE(s.images.cameras[i].R.empty());
  }
  // Every image, inside the panorama or not, maps centred coordinates to
  // the pixels of its 800 x 1200 photograph.
  for (const Camera& c : s.images.cameras)
    EXPECT_EQ(Matrix::fromRows({{2, 0, 399.5f}, {0, 2, 599.5f}, {0, 0, 1}}), c.pixelTransform);

  const std::vector<std::string> lines = logLines(log.str());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ("[ Bundle Adjustment ]", lines[0]);
  EXPECT_EQ(" Camera 0 ", lines[1]);
  // The first focal length comes from the geometry of the best pair: the
  // true 700, where the feature image's size says 600.
  EXPECT_EQ("f0 = 700", lines[2]);
  std::vector<std::string> markers;
  for (const std::string& line : lines)
    if (line.rfind(" Camera ", 0) == 0 || line.rfind(" Best next image = ", 0) == 0 || line.rfind("[ ", 0) == 0 ||
        line.rfind(" f = ", 0) == 0)
      markers.push_back(line.rfind(" f = ", 0) == 0 ? " f = " : line);
  const std::vector<std::string> expected = {
      "[ Bundle Adjustment ]",        " Camera 0 ",
      " Camera 1",                    " Best next image = 2, Best registered image = 1",
      " f = ",                        " Camera 2",
      " Best next image = 0, Best registered image = 1", " f = ",
      " Camera 3",                    " Best next image = 3, Best registered image = 2",
      " f = ",                        "[ Global Bundle Adjustment ]",
      "[ Final Bundle Adjustment ]"};
  EXPECT_EQ(expected, markers);

  std::vector<std::string> stages;
  for (const std::string& t : recorder.texts)
    if (stages.empty() || stages.back() != t) stages.push_back(t);
  EXPECT_EQ((std::vector<std::string>{"Bundle Adjustment", "Final Bundle Adjustment"}), stages);
}

// Without converge, the first camera starts from the feature image's size
// or from initialFocal; with it, the best pair's geometry decides from
// either start.
TEST(RegisterCameras, FirstFocalLengthFromFeatureImageSizeOrFromTheOption) {
  struct Case {
    bool converge;
    bool fromSize;
    const char* f0;
  };
  for (const Case& c : {Case{false, true, "f0 = 600"}, Case{false, false, "f0 = 500"}, Case{true, true, "f0 = 650"},
                        Case{true, false, "f0 = 650"}}) {
    SCOPED_TRACE(std::string(c.f0) + (c.converge ? ", converging" : ""));
    Scene s = fanScene(2, 650.0f);
    BundleOptions options;
    options.converge = c.converge;
    options.focalFromImageSize = c.fromSize;
    std::ostringstream log;
    ProgressReporter progress;
    registerCameras(s.images, s.table, {{0, 1}}, options, progress, log);
    const std::vector<std::string> lines = logLines(log.str());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(c.f0, lines[2]);
    // Two images: one incremental step, then one global and one final pass.
    const std::string text = log.str();
    EXPECT_EQ(1u, std::count(lines.begin(), lines.end(), "[ Global Bundle Adjustment ]"));
    EXPECT_EQ(1u, std::count(lines.begin(), lines.end(), "[ Final Bundle Adjustment ]"));
    EXPECT_NE(std::string::npos, text.find(" Best next image = 1, Best registered image = 0\n"));
    EXPECT_NEAR(650.0f, s.images.cameras[1].f, 1.0f);
  }
}

// A component whose images do not all share correspondences with the
// registered ones (a table that lost a pair) must not register an image
// against nothing: the unreachable images leave the panorama.
TEST(RegisterCameras, ImagesWithoutAnyLinkToTheRegisteredOnesLeaveThePanorama) {
  Scene s = fanScene(3, 650.0f);
  ProgressReporter progress;
  std::ostringstream log;
  const RegistrationSummary summary = registerCameras(s.images, s.table, {{0, 1, 2, 4}}, BundleOptions{}, progress, log);
  EXPECT_EQ((std::vector<int>{0, 1, 2}), s.images.panoramaImages);
  EXPECT_EQ(3, summary.registeredImages);
  EXPECT_EQ(0.0f, s.images.cameras[4].f);
  for (int i : {0, 1, 2}) EXPECT_NEAR(650.0f, s.images.cameras[i].f, 1.0f);
}

// Registration draws nothing itself: after every added camera the caller's
// preview sees the images with only the cameras registered so far.
TEST(RegisterCameras, ThePreviewSeesEveryStepWithTheCamerasRegisteredSoFar) {
  Scene s = fanScene(4, 700.0f);
  ProgressReporter progress;
  std::ostringstream log;
  std::vector<int> counts;
  std::vector<std::vector<int>> panoramas;
  registerCameras(s.images, s.table, {{0, 1, 2, 3}}, BundleOptions{}, progress, log,
                  [&](ImageSet& registeredSoFar, int registeredCount) {
                    counts.push_back(registeredCount);
                    panoramas.push_back(registeredSoFar.panoramaImages);
                    for (int i : registeredSoFar.panoramaImages) EXPECT_GT(registeredSoFar.cameras[i].f, 0.0f);
                  });
  EXPECT_EQ((std::vector<int>{2, 3, 4}), counts);
  // The order of registration: 1, then 2, then 0 and 3.
  EXPECT_EQ((std::vector<std::vector<int>>{{1, 2}, {0, 1, 2}, {0, 1, 2, 3}}), panoramas);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), s.images.panoramaImages);
}

}  // namespace
}  // namespace sw
