#include "matching/turn_verification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "matching/pair_decision.h"
#include "matching/ransac.h"
#include "progress/log_stream.h"
#include "tests/matching/turning_camera.h"

namespace sw {
namespace {

const ImageSize kSize{480, 640, 3};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A 90-degree lens turned by 40 degrees with a little pitch and roll: 150
// true correspondences over the whole overlap (jittered by a pixel) among
// 150 chance ones. No single similarity holds more than a part of the
// overlap.
ImageMatch wideTurnPair() {
  return testing::turnCorrespondences(testing::turnMap(320.0, 480, 640, 40.0, 3.0, -2.0), kSize, 150, 150, 1.0f, 7);
}

// Both directions within the distance make an inlier; with a bar, a count
// that cannot beat it is given up, as the search needs it.
TEST(CountTurnInliers, SymmetricDistanceAndTheBar) {
  const Homography shift{{1, 0, 5, 0, 1, -3, 0, 0, 1}};
  ImageMatch match;
  match.pointsI = Matrix::fromRows({{10, 20, 30, 30, 70}, {10, 20, 40, 40, 80}});
  match.pointsJ = Matrix::fromRows({{15, 60, 35, 35, 75}, {7, 60, 37, 47.5f, 77}});
  struct Case {
    int mustExceed, expected;
  } cases[] = {{-1, 3}, {0, 3}, {2, 3}, {3, -1}};
  for (const Case& c : cases) {
    std::vector<unsigned char> flags;
    EXPECT_EQ(countTurnInliers(match, 5, shift, 10.0f, flags, c.mustExceed), c.expected) << c.mustExceed;
    if (c.expected >= 0) {
      EXPECT_EQ(flags, (std::vector<unsigned char>{1, 0, 1, 0, 1})) << c.mustExceed;
    }
  }
  // A point the map sends behind the camera is no inlier.
  const Homography away{{1, 0, 0, 0, 1, 0, 0, 0, -1}};
  std::vector<unsigned char> flags;
  EXPECT_EQ(countTurnInliers(match, 5, away, 10.0f, flags), 0);
}

TEST(TurnVerification, AcceptsAWideTurnTheSimilarityRejects) {
  const ImageMatch match = wideTurnPair();
  RandomGenerator random;
  const PairDecision d = decidePair(match, 300, kSize, kSize, RansacOptions{}, random);
  EXPECT_FALSE(d.similarityAccepts) << d.nInliers << " of " << d.nOverlap;
  ASSERT_TRUE(d.turnTried);
  EXPECT_TRUE(d.turnAccepts) << d.turnInliers << " of " << d.turnOverlap;
  // The inliers are the true correspondences (the first 150), in order,
  // and nearly all of them.
  EXPECT_TRUE(std::is_sorted(d.inliers.begin(), d.inliers.end()));
  EXPECT_GE(d.inliers.size(), 145u);
  for (int k : d.inliers) EXPECT_LT(k, 150);
}

TEST(TurnVerification, ChanceCorrespondencesStayRejected) {
  // 300 unrelated correspondences, tried with several generator states.
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    const ImageMatch match = testing::turnCorrespondences(Homography::identity(), kSize, 0, 300, 0.0f, seed);
    RandomGenerator random(seed);
    const PairDecision d = decidePair(match, 300, kSize, kSize, RansacOptions{}, random);
    EXPECT_FALSE(d.accepted()) << "seed " << seed << ": " << d.turnInliers << " of " << d.turnOverlap;
    EXPECT_TRUE(d.inliers.empty());
  }
}

TEST(TurnVerification, VerifyMatchesLogsBothTestsAndKeepsTheTurnInliers) {
  for (bool turnCheck : {true, false}) {
    MatchTable table(2);
    table.matches[0][1] = wideTurnPair();
    table.counts[0][1] = 300;
    RansacOptions options;
    options.turnCheck = turnCheck;
    RandomGenerator random;
    ProgressReporter progress;
    std::ostringstream log;
    verifyMatches(table, {kSize, kSize}, options, random, progress, log);
    const std::vector<std::string> text = lines(log.str());
    ASSERT_GE(text.size(), 3u);
    EXPECT_TRUE(text[2].starts_with(" nInliers = ") && text[2].ends_with(" - REJECT")) << text[2];
    if (turnCheck) {
      ASSERT_GE(text.size(), 4u);
      EXPECT_TRUE(text[3].starts_with(" turning camera: nInliers = ") && text[3].ends_with(" - ACCEPT")) << text[3];
      EXPECT_GE(table.counts[0][1], 145);
      EXPECT_EQ(table.matches[0][1].pointsI.cols(), table.counts[0][1]);
    } else {
      EXPECT_EQ(text[3], "  Image 1");
      EXPECT_EQ(table.counts[0][1], 0);
    }
  }
}

TEST(MinTurnInlierCount, TruncatesTowardZero) {
  RansacOptions options;
  options.turnAlpha = 20.0f;
  options.turnBeta = 0.1f;
  EXPECT_EQ(minTurnInlierCount(0, options), 20);
  EXPECT_EQ(minTurnInlierCount(19, options), 21);
  EXPECT_EQ(minTurnInlierCount(100, options), 30);
}

}  // namespace
}  // namespace sw
