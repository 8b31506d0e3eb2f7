#include "matching/turn_verification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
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

// Pair verification on several threads moves each pair's generator on by
// the draws the pairs before it make, counted rather than drawn: the counts
// must be what the tests draw, for an empty pair, one too small for the
// turning-camera test and full ones.
TEST(TurnVerification, DrawCountsAreWhatTheTestsDraw) {
  const ImageMatch wide = wideTurnPair();
  for (const int iterations : {0, 37, 500}) {
    RansacOptions options;
    options.ransacMaxIterations = iterations;
    for (const int m : {0, 1, 3, 300}) {
      SCOPED_TRACE(::testing::Message() << m << " correspondences, " << iterations << " iterations");
      RandomGenerator similarity(7), similaritySkipped(7), turn(7), turnSkipped(7);
      verifyPair(wide, m, options, similarity);
      similaritySkipped.skip(similarityDraws(m, options));
      EXPECT_EQ(similarity.state(), similaritySkipped.state());
      verifyPairAsTurn(wide, m, kSize, kSize, options, turn, Similarity{});
      turnSkipped.skip(turnDraws(m, options));
      EXPECT_EQ(turn.state(), turnSkipped.state());
    }
  }
}

// Several images whose pairs take every path: accepted by the similarity,
// accepted as a turn after the similarity rejects, rejected by both, too
// few for the turn test, empty. On any number of threads verifyMatches
// must log, keep and leave the generator exactly as the plain loop of
// decidePair over the same pairs with one generator does.
TEST(TurnVerification, VerifyMatchesOnThreadsDecidesAsThePlainLoop) {
  const int n = 5;
  MatchTable start(n);
  auto put = [&](int i, int j, ImageMatch match) {
    start.counts[i][j] = match.pointsI.cols();
    start.matches[i][j] = std::move(match);
  };
  const Homography wide = testing::turnMap(320.0, 480, 640, 40.0, 3.0, -2.0);
  put(0, 1, testing::turnCorrespondences(wide, kSize, 150, 150, 1.0f, 7));
  put(0, 2, testing::turnCorrespondences(Homography::identity(), kSize, 0, 250, 0.0f, 3));
  put(0, 3, testing::turnCorrespondences(Homography::identity(), kSize, 120, 60, 1.0f, 11));
  put(1, 0, testing::turnCorrespondences(wide, kSize, 140, 100, 1.0f, 8));
  put(1, 3, testing::turnCorrespondences(Homography::identity(), kSize, 0, 3, 0.0f, 4));
  put(2, 4, testing::turnCorrespondences(Homography::identity(), kSize, 0, 200, 0.0f, 5));
  put(2, 0, testing::turnCorrespondences(Homography::identity(), kSize, 90, 90, 1.0f, 12));
  put(3, 4, testing::turnCorrespondences(wide, kSize, 100, 200, 1.0f, 9));
  put(4, 1, testing::turnCorrespondences(Homography::identity(), kSize, 0, 150, 0.0f, 6));
  put(4, 3, testing::turnCorrespondences(wide, kSize, 160, 40, 1.0f, 10));
  const std::vector<ImageSize> sizes(n, kSize);
  RansacOptions options;
  options.candidatesPerImage = 3;

  // The plain loop.
  std::ostringstream expectedLog;
  expectedLog << "[ Performing RANSAC ]" << std::endl;
  RandomGenerator plain(12345);
  MatchTable expected(n);
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) {
    expectedLog << "  Image " << i << std::endl;
    for (int j : candidateImages(start.counts[i], options.candidatesPerImage)) {
      const int m = start.counts[i][j];
      const PairDecision d = decidePair(start.matches[i][j], m, kSize, kSize, options, plain);
      logDecision(d, expectedLog);
      paths.push_back(d.similarityAccepts ? "similarity" : d.turnAccepts ? "turn" : d.turnTried ? "rejected" : "untried");
      if (!d.accepted()) continue;
      expected.counts[i][j] = static_cast<int>(d.inliers.size());
      ImageMatch& kept = expected.matches[i][j];
      kept.pointsI.resize(2, expected.counts[i][j]);
      kept.pointsJ.resize(2, expected.counts[i][j]);
      for (int c = 0; c < expected.counts[i][j]; ++c)
        for (int r = 0; r < 2; ++r) {
          kept.pointsI.at(r, c) = start.matches[i][j].pointsI.at(r, d.inliers[c]);
          kept.pointsJ.at(r, c) = start.matches[i][j].pointsJ.at(r, d.inliers[c]);
        }
    }
  }
  // The fixture takes every path, and a pair follows every kind.
  for (const char* path : {"similarity", "turn", "rejected", "untried"})
    EXPECT_NE(std::count(paths.begin(), paths.end() - 1, path), 0) << path;

  for (const int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    MatchTable table = start;
    RandomGenerator random(12345);
    ProgressReporter progress;
    std::ostringstream log;
    verifyMatches(table, sizes, options, random, progress, log, threads);
    EXPECT_EQ(lines(log.str()), lines(expectedLog.str()));
    EXPECT_EQ(random.state(), plain.state());
    EXPECT_EQ(table.counts, expected.counts);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        SCOPED_TRACE(::testing::Message() << "pair " << i << ", " << j);
        const ImageMatch& a = table.matches[i][j];
        const ImageMatch& b = expected.matches[i][j];
        ASSERT_EQ(a.pointsI.cols(), b.pointsI.cols());
        ASSERT_EQ(a.pointsJ.cols(), b.pointsJ.cols());
        for (int c = 0; c < a.pointsI.cols(); ++c)
          for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(a.pointsI.at(r, c), b.pointsI.at(r, c));
            EXPECT_EQ(a.pointsJ.at(r, c), b.pointsJ.at(r, c));
          }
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
