// The re-test after registration: a pair of registered cameras that share
// a few true correspondences among many chance candidates, predicted a few
// pixels off by the chain's drift, is accepted with exactly its true
// correspondences; unrelated candidates under the same prediction are not.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "camera/loop_closure.h"
#include "tests/camera/synthetic_matches.h"

namespace sw {
namespace {

constexpr double kRadians = 3.14159265358979323846 / 180.0;

// A 640 x 480 view through a 100-degree lens, looking at longitude yaw.
testing::SyntheticView wideView(double yawDegrees) {
  testing::SyntheticView v;
  v.R = rotationX(static_cast<float>(yawDegrees * kRadians));
  v.f = static_cast<float>(320.0 / std::tan(50.0 * kRadians));
  v.rows = 480;
  v.cols = 640;
  return v;
}

Camera cameraOf(const testing::SyntheticView& v) {
  Camera c;
  c.R = v.R;
  c.f = v.f;
  return c;
}

struct Candidates {
  ImageMatch match;
  int m = 0;
  std::vector<int> trueColumns;
};

// trueCount correspondences of views i and j (0.5 pixel of noise), and
// chanceCount pairs of unrelated places, shuffled together; centred
// coordinates.
Candidates makeCandidates(const testing::SyntheticView& i, const testing::SyntheticView& j, int trueCount,
                          int chanceCount, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> row(-239.5, 239.5), col(-319.5, 319.5);
  std::normal_distribution<double> noise(0.0, 0.5);
  std::vector<std::array<double, 4>> rows;
  std::vector<bool> isTrue;
  while (static_cast<int>(rows.size()) < trueCount) {
    const double r = row(random), c = col(random);
    double rj, cj;
    if (!testing::project(j, testing::directionOf(i, r, c), rj, cj)) continue;
    rows.push_back({r, c, rj + noise(random), cj + noise(random)});
    isTrue.push_back(true);
  }
  for (int k = 0; k < chanceCount; ++k) {
    rows.push_back({row(random), col(random), row(random), col(random)});
    isTrue.push_back(false);
  }
  std::vector<int> order(rows.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
  std::shuffle(order.begin(), order.end(), random);
  Candidates out;
  out.m = static_cast<int>(rows.size());
  out.match = ImageMatch{Matrix(2, out.m), Matrix(2, out.m)};
  for (int k = 0; k < out.m; ++k) {
    const auto& x = rows[order[k]];
    out.match.pointsI.at(0, k) = static_cast<float>(x[0]);
    out.match.pointsI.at(1, k) = static_cast<float>(x[1]);
    out.match.pointsJ.at(0, k) = static_cast<float>(x[2]);
    out.match.pointsJ.at(1, k) = static_cast<float>(x[3]);
    if (isTrue[order[k]]) out.trueColumns.push_back(k);
  }
  return out;
}

struct Case {
  const char* name;
  int trueCount;
  int chanceCount;
  // How far the registered camera j is turned from the truth (the drift
  // the re-test must absorb), in degrees.
  double driftDegrees;
  bool accepted;
};

TEST(LoopCheck, AcceptsTrueCorrespondencesUnderDriftAndRejectsChance) {
  const ImageSize size{480, 640, 3};
  const testing::SyntheticView vi = wideView(0.0), vj = wideView(45.0);
  for (const Case& c : {
           // A low-texture neighbour pair: too few for the hypothesis
           // search's floor, plenty under the cameras' own map.
           Case{"true pair, registered exactly", 18, 300, 0.0, true},
           Case{"true pair, drift of 2 degrees", 18, 300, 2.0, true},
           // An unrelated view given the place of a neighbour.
           Case{"unrelated pair", 0, 400, 0.0, false},
           Case{"unrelated pair, drift of 2 degrees", 0, 400, 2.0, false},
           // A prediction far off is no prediction: nothing is searched
           // beyond the radius.
           Case{"true pair, drift of 15 degrees", 18, 300, 15.0, false},
       }) {
    SCOPED_TRACE(c.name);
    const Candidates candidates = makeCandidates(vi, vj, c.trueCount, c.chanceCount, 7);
    testing::SyntheticView registered = vj;
    registered.R = multiply(rotationY(static_cast<float>(0.3 * c.driftDegrees * kRadians)),
                            multiply(rotationX(static_cast<float>(c.driftDegrees * kRadians)), vj.R));
    const LoopCheckDecision d =
        checkPairUnderCameras(candidates.match, candidates.m, cameraOf(vi), cameraOf(registered), size, size);
    EXPECT_GT(d.predictedOverlap, 0.3);
    EXPECT_EQ(d.accepted, c.accepted) << d.nInliers << " inliers, floor " << d.minNInliers;
    if (c.accepted) {
      EXPECT_EQ(d.inliers, candidates.trueColumns);
    } else {
      EXPECT_TRUE(d.inliers.empty());
    }
    if (c.trueCount == 0) {
      EXPECT_LE(d.nInliers, 4) << "chance agreement";
    }
  }
}

// Only pairs of the panorama that the table holds in neither order and the
// cameras show overlapping are re-tested; the accepted inliers go into the
// table, centred, and each test is logged.
TEST(LoopCheck, ClosesTheMissingPairOfARegisteredRing) {
  // Three views 25 degrees apart; pair (0, 2) was rejected, the others are
  // in the table.
  std::vector<testing::SyntheticView> views;
  for (int k = 0; k < 3; ++k) views.push_back(wideView(25.0 * k));
  ImageSet images;
  images.imageSizes.assign(4, ImageSize{480, 640, 3});
  images.featureLevels.assign(4, 0);
  images.cameras.resize(4);
  for (int k = 0; k < 3; ++k) images.cameras[k] = cameraOf(views[k]);
  images.panoramaImages = {0, 1, 2};
  MatchTable table(4);
  table.frame = MatchFrame::Centred;
  for (int k = 0; k < 2; ++k) {
    table.counts[k][k + 1] = 1;
    table.matches[k][k + 1] = ImageMatch{Matrix(2, 1), Matrix(2, 1)};
  }
  MatchTable candidates(4);
  Candidates closing = makeCandidates(views[2], views[0], 18, 300, 11);
  // Candidates are in feature-image pixels.
  for (int k = 0; k < closing.m; ++k) {
    closing.match.pointsI.at(0, k) += 239.5f;
    closing.match.pointsI.at(1, k) += 319.5f;
    closing.match.pointsJ.at(0, k) += 239.5f;
    closing.match.pointsJ.at(1, k) += 319.5f;
  }
  candidates.matches[2][0] = closing.match;
  candidates.counts[2][0] = closing.m;
  // Image 3 is outside the panorama: its candidates are never looked at.
  candidates.matches[3][0] = closing.match;
  candidates.counts[3][0] = closing.m;

  std::ostringstream log;
  EXPECT_EQ(closeLoops(images, table, candidates, LoopCheckSettings{}, log), 1);
  EXPECT_EQ(table.counts[2][0], 18);
  EXPECT_EQ(table.counts[0][2], 0);
  EXPECT_EQ(table.counts[3][0], 0);
  ASSERT_EQ(table.matches[2][0].pointsI.cols(), 18);
  EXPECT_NEAR(table.matches[2][0].pointsI.at(0, 0), closing.match.pointsI.at(0, closing.trueColumns[0]) - 239.5f,
              1e-3);
  const std::string text = log.str();
  EXPECT_EQ(text.rfind("[ Loop Check ]\n Images 2 and 0: predicted overlap = ", 0), 0u) << text;
  EXPECT_EQ(text.find('\n', text.find(" - ACCEPT\n")) + 1, text.size()) << "one line per tested pair: " << text;

  // Nothing left to re-test: nothing is logged.
  std::ostringstream again;
  EXPECT_EQ(closeLoops(images, table, candidates, LoopCheckSettings{}, again), 0);
  EXPECT_EQ(again.str(), "");
}

// Feature-image pixels of a 480 x 640 view from centred candidates.
ImageMatch inPixels(ImageMatch match) {
  for (int k = 0; k < match.pointsI.cols(); ++k) {
    match.pointsI.at(0, k) += 239.5f;
    match.pointsI.at(1, k) += 319.5f;
    match.pointsJ.at(0, k) += 239.5f;
    match.pointsJ.at(1, k) += 319.5f;
  }
  return match;
}

struct JoinCase {
  const char* name;
  // True correspondences among the candidates of (1, 2) and of (0, 2).
  int placing;
  int confirming;
  bool joins;
};

// Views at 0, 30 and 60 degrees; 0 and 1 registered, 2 left out with both
// its pairs rejected. It joins only when the pair that places it and a
// second pair agree; the image with more candidates places it.
TEST(LoopCheck, JoinsALeftOutImageOnlyWhereTwoPairsAgree) {
  for (const JoinCase& c : {
           JoinCase{"two weak true pairs", 25, 18, true},
           JoinCase{"one true pair, the other chance", 25, 0, false},
           JoinCase{"unrelated image", 0, 0, false},
       }) {
    SCOPED_TRACE(c.name);
    std::vector<testing::SyntheticView> views;
    for (int k = 0; k < 3; ++k) views.push_back(wideView(30.0 * k));
    ImageSet images;
    images.imageSizes.assign(3, ImageSize{480, 640, 3});
    images.featureLevels.assign(3, 0);
    images.cameras.resize(3);
    for (int k = 0; k < 2; ++k) images.cameras[k] = cameraOf(views[k]);
    images.panoramaImages = {0, 1};
    MatchTable table(3);
    table.frame = MatchFrame::Centred;
    table.counts[0][1] = 1;
    table.matches[0][1] = ImageMatch{Matrix(2, 1), Matrix(2, 1)};
    MatchTable candidates(3);
    const Candidates placing = makeCandidates(views[1], views[2], c.placing, 200, 21);
    const Candidates confirming = makeCandidates(views[0], views[2], c.confirming, 300, 22);
    candidates.matches[1][2] = inPixels(placing.match);
    candidates.counts[1][2] = placing.m;
    candidates.matches[0][2] = inPixels(confirming.match);
    candidates.counts[0][2] = confirming.m;

    std::ostringstream log;
    const int joined = joinByTwoPairs(images, table, candidates, LoopCheckSettings{}, log);
    if (!c.joins) {
      EXPECT_EQ(joined, 0);
      EXPECT_EQ(images.panoramaImages, (std::vector<int>{0, 1}));
      EXPECT_EQ(table.counts[1][2] + table.counts[0][2], 0);
      EXPECT_EQ(log.str(), "");
      continue;
    }
    EXPECT_EQ(joined, 1);
    EXPECT_EQ(images.panoramaImages, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(table.counts[1][2], 25);
    EXPECT_EQ(table.counts[0][2], 18);
    // Placed where it truly is, to a small fraction of a degree.
    EXPECT_LT(testing::rotationAngleBetween(images.cameras[2].R, views[2].R), 0.1 * kRadians);
    EXPECT_EQ(log.str().rfind("[ Loop Check ]\n Image 2 placed from image 0: turning camera nInliers = 18\n", 0), 0u)
        << log.str();
  }
}

}  // namespace
}  // namespace sw
