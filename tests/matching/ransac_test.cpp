#include "matching/ransac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "progress/log_stream.h"

namespace sw {
namespace {

using Correspondence = std::pair<ImagePoint, ImagePoint>;

ImageMatch makeMatch(const std::vector<Correspondence>& pairs) {
  ImageMatch match;
  match.pointsI.resize(2, static_cast<int>(pairs.size()));
  match.pointsJ.resize(2, static_cast<int>(pairs.size()));
  for (int k = 0; k < static_cast<int>(pairs.size()); ++k) {
    match.pointsI.at(0, k) = pairs[k].first.row;
    match.pointsI.at(1, k) = pairs[k].first.col;
    match.pointsJ.at(0, k) = pairs[k].second.row;
    match.pointsJ.at(1, k) = pairs[k].second.col;
  }
  return match;
}

ImagePoint pointOf(const Matrix& points, int k) { return {points.at(0, k), points.at(1, k)}; }

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// --- inlier test -----------------------------------------------------------

TEST(CountInliers, SymmetricTransferDistance) {
  const Similarity identity = Similarity::identity();
  const Similarity half{0.5f, 0.0f, 0.0f, 0.0f};
  const Similarity twice{2.0f, 0.0f, 0.0f, 0.0f};
  struct Case {
    const char* name;
    Similarity t;
    Correspondence c;
    bool inlier;
  } cases[] = {
      {"forward error exactly at the limit", identity, {{50, 50}, {56, 58}}, true},
      {"forward error just beyond", identity, {{50, 50}, {56, 58.01f}}, false},
      // Forward 6 pixels in image j, but 12 pixels when mapped back.
      {"fails only backward", half, {{100, 100}, {50, 56}}, false},
      {"fails only forward", twice, {{50, 50}, {100, 112}}, false},
      {"backward error exactly at the limit", half, {{100, 100}, {53, 54}}, true},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> flags;
    EXPECT_EQ(countInliers(makeMatch({c.c}), 1, c.t, 10.0f, flags), c.inlier ? 1 : 0) << c.name;
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0] != 0, c.inlier) << c.name;
  }
}

// Five matches of which the shift below takes the first, third and fifth
// within 10 pixels.
const Similarity kShift{1.0f, 0.0f, 5.0f, -3.0f};
ImageMatch threeOfFiveShifted() {
  return makeMatch({{{10, 10}, {15, 7}},
                    {{20, 20}, {60, 60}},
                    {{30, 40}, {35, 37}},
                    {{30, 40}, {35, 47.5f}},
                    {{70, 80}, {75, 77}}});
}

TEST(CountInliers, FlagsMarkExactlyTheInliers) {
  const Similarity shift = kShift;
  const ImageMatch match = threeOfFiveShifted();
  std::vector<unsigned char> flags;
  EXPECT_EQ(countInliers(match, 5, shift, 10.0f, flags), 3);
  EXPECT_EQ(flags, (std::vector<unsigned char>{1, 0, 1, 0, 1}));
  // Only the first m columns take part.
  EXPECT_EQ(countInliers(match, 2, shift, 10.0f, flags), 1);
  EXPECT_EQ(flags.size(), 2u);
}

// The hypothesis search scores with the same count and a bar: a count that
// can still beat the bar is the full count, one that cannot is given up.
TEST(CountInliers, GivesUpOnlyWhenTheBarCannotBeBeaten) {
  const Similarity shift = kShift;
  const ImageMatch match = threeOfFiveShifted();
  struct Case {
    int mustExceed, expected;
  } cases[] = {{-1, 3}, {0, 3}, {2, 3}, {3, -1}, {4, -1}};
  for (const Case& c : cases) {
    std::vector<unsigned char> flags;
    EXPECT_EQ(countInliers(match, 5, shift, 10.0f, flags, c.mustExceed), c.expected) << c.mustExceed;
    if (c.expected >= 0) {
      EXPECT_EQ(flags, (std::vector<unsigned char>{1, 0, 1, 0, 1})) << c.mustExceed;
    }
  }
}

// --- overlap ----------------------------------------------------------------

TEST(CountOverlap, BoundsAreStrictInBothImages) {
  const ImageSize sizeI{100, 200, 3};
  const ImageSize sizeJ{50, 60, 3};
  const Similarity identity = Similarity::identity();
  struct Case {
    const char* name;
    Correspondence c;
    bool inside;
  } cases[] = {
      {"inside both", {{40, 55}, {40, 55}}, true},
      {"row exactly 0", {{0, 30}, {10, 30}}, false},
      {"row exactly rows of j", {{50, 30}, {10, 30}}, false},
      {"column exactly 0", {{20, 0}, {20, 10}}, false},
      {"column exactly cols of j", {{20, 60}, {20, 10}}, false},
      {"just inside the corner", {{0.01f, 0.01f}, {49.99f, 59.99f}}, true},
      // Inside image i but beyond image j: the sizes must not be swapped.
      {"beyond j only", {{55, 55}, {10, 10}}, false},
      {"partner outside i", {{10, 10}, {-2, 10}}, false},
      {"partner on the column edge of i", {{10, 10}, {10, 200}}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(countOverlap(makeMatch({c.c}), 1, identity, sizeI, sizeJ), c.inside ? 1 : 0) << c.name;
}

TEST(CountOverlap, UsesTheTransformBothWays) {
  // Shift by 10 rows into j: (45, 30) lands on row 55, outside a 50-row
  // image j; the partner (5, 30) maps back to row -5, outside image i.
  const Similarity shift{1.0f, 0.0f, 10.0f, 0.0f};
  const ImageMatch match = makeMatch({{{20, 30}, {30, 30}}, {{45, 30}, {30, 30}}, {{20, 30}, {5, 30}}});
  EXPECT_EQ(countOverlap(match, 3, shift, {100, 100, 1}, {50, 100, 1}), 1);
  // The all-zero transform of a pair without hypothesis overlaps nothing.
  EXPECT_EQ(countOverlap(match, 3, Similarity{}, {100, 100, 1}, {50, 100, 1}), 0);
}

// --- acceptance floor and candidate selection --------------------------------

TEST(MinInlierCount, TruncatesTowardZero) {
  struct Case {
    int nOverlap;
    float alpha, beta;
    int expected;
  } cases[] = {
      {7, 10.0f, 0.2f, 11},  {13, 10.0f, 0.2f, 12}, {0, 10.0f, 0.2f, 10},        {2, -3.0f, 0.2f, -2},
      {0, 1e10f, 0.2f, INT_MAX}, {0, -1e10f, 0.0f, INT_MIN}, {100, 0.0f, 0.25f, 25},
  };
  for (const Case& c : cases) {
    RansacOptions options;
    options.ransacAlpha = c.alpha;
    options.ransacBeta = c.beta;
    EXPECT_EQ(minInlierCount(c.nOverlap, options), c.expected) << c.nOverlap << " " << c.alpha << " " << c.beta;
  }
}

TEST(CandidateImages, LargestCountsFirstTiesByLowerIndex) {
  struct Case {
    std::vector<int> row;
    int limit;
    std::vector<int> expected;
  } cases[] = {
      {{0, 5, 5, 3}, 2, {1, 2}},
      {{5, 0, 5, 5}, 2, {0, 2}},
      {{0, 5, 9, 5, 5}, 3, {2, 1, 3}},
      // Without matches the image itself (count 0, lowest index) comes first.
      {{0, 0}, 1, {0}},
      {{0, 4, 0}, 5, {1, 0, 2}},
      {{3, 4}, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(candidateImages(c.row, c.limit), c.expected);
}

// --- hypothesis search -------------------------------------------------------

TEST(VerifyPair, RecoversAKnownSimilarityAmongHalfOutliers) {
  const Similarity truth{1.15f * std::cos(0.25f), 1.15f * std::sin(0.25f), 30.0f, -20.0f};
  std::mt19937 engine(2024);
  std::uniform_real_distribution<float> position(0.0f, 400.0f), noise(-0.5f, 0.5f);
  std::vector<Correspondence> pairs;
  std::vector<int> expectedInliers;
  for (int k = 0; k < 100; ++k) {
    const ImagePoint p{position(engine), position(engine)};
    const ImagePoint mapped = apply(truth, p);
    if (k % 3 != 1 && expectedInliers.size() < 50) {
      expectedInliers.push_back(k);
      pairs.push_back({p, {mapped.row + noise(engine), mapped.col + noise(engine)}});
      continue;
    }
    ImagePoint q;
    do q = {position(engine), position(engine)};
    while (std::hypot(q.row - mapped.row, q.col - mapped.col) < 40.0f);
    pairs.push_back({p, q});
  }
  ASSERT_EQ(expectedInliers.size(), 50u);
  const ImageMatch match = makeMatch(pairs);

  for (uint32_t seed : {1u, 99u, 123456789u}) {
    RandomGenerator random(seed);
    const PairVerification result = verifyPair(match, 100, RansacOptions{}, random);
    EXPECT_EQ(result.inliers, expectedInliers) << "seed " << seed;
    EXPECT_NEAR(result.transform.a, truth.a, 0.02f);
    EXPECT_NEAR(result.transform.b, truth.b, 0.02f);
    const ImagePoint centre = apply(result.transform, {200, 200}), expected = apply(truth, {200, 200});
    EXPECT_NEAR(centre.row, expected.row, 3.0f);
    EXPECT_NEAR(centre.col, expected.col, 3.0f);
  }
}

TEST(VerifyPair, DrawsTwoIndicesPerIterationAndNothingForAnEmptyPair) {
  const ImageMatch match = makeMatch({{{10, 10}, {10, 10}}, {{50, 70}, {50, 70}}, {{90, 20}, {90, 20}}});
  RansacOptions options;
  options.ransacMaxIterations = 37;
  RandomGenerator random, reference;
  verifyPair(match, 3, options, random);
  for (int k = 0; k < 2 * 37; ++k) reference.draw();
  EXPECT_EQ(random.state(), reference.state());

  RandomGenerator untouched;
  const PairVerification empty = verifyPair(ImageMatch{}, 0, options, untouched);
  EXPECT_EQ(untouched.state(), RandomGenerator().state());
  EXPECT_TRUE(empty.inliers.empty());
  EXPECT_EQ(empty.transform, Similarity{});
}

TEST(VerifyPair, EqualCountsKeepTheFirstHypothesis) {
  // Two pairs of correspondences under different shifts. Every non-degenerate
  // sample fits its own two points exactly and nothing else, and a degenerate
  // one (the identity) fits the first two: every scored hypothesis has two
  // inliers, so the very first sample must win.
  const ImageMatch match = makeMatch({{{10, 20}, {10, 20}},
                                      {{70, 35}, {70, 35}},
                                      {{30, 80}, {80, 130}},
                                      {{85, 15}, {135, 65}}});
  for (uint32_t seed : {1u, 5u, 77u, 4242u}) {
    RandomGenerator peek(seed);
    const int a = peek.index(4), b = peek.index(4);
    RandomGenerator random(seed);
    const PairVerification result = verifyPair(match, 4, RansacOptions{}, random);
    if (a == b) {
      EXPECT_EQ(result.inliers, (std::vector<int>{0, 1})) << "seed " << seed;
      EXPECT_EQ(result.transform, Similarity::identity());
    } else {
      EXPECT_EQ(result.inliers, (std::vector<int>{std::min(a, b), std::max(a, b)})) << "seed " << seed;
      EXPECT_EQ(result.transform,
                fitSimilarity(pointOf(match.pointsI, a), pointOf(match.pointsJ, a), pointOf(match.pointsI, b),
                              pointOf(match.pointsJ, b), 1.0f));
    }
  }
}

TEST(VerifyPair, ScaleLimitsAreStrict) {
  // Two correspondences related by a pure scale s about the origin. The
  // fitted hypothesis explains both; the identity (from degenerate samples)
  // explains only the first. A hypothesis whose determinant equals a bound
  // is never scored.
  struct Case {
    float scale;
    std::vector<int> inliers;
  } cases[] = {{32.0f, {0}}, {1.0f / 32.0f, {0}}, {31.0f, {0, 1}}, {1.0f / 31.0f, {0, 1}}};
  for (const Case& c : cases) {
    const float far = c.scale >= 1.0f ? 1.0f : 32.0f;
    const ImageMatch match = makeMatch({{{0, 0}, {0, 0}}, {{0, far}, {0, far * c.scale}}});
    RandomGenerator random;
    const PairVerification result = verifyPair(match, 2, RansacOptions{}, random);
    EXPECT_EQ(result.inliers, c.inliers) << "scale " << c.scale;
  }
}

// --- the stage ---------------------------------------------------------------

// Image 0 sees `inliers` correspondences shifted by (5, 5) into image 1,
// plus outliers whose points map beyond image 1 and so never count towards
// the overlap.
MatchTable acceptanceTable(int inliers) {
  std::vector<Correspondence> pairs;
  for (int t = 0; t < inliers; ++t) {
    const ImagePoint p{10.0f + 3.0f * t, 12.0f + static_cast<float>((t * 17) % 50)};
    pairs.push_back({p, {p.row + 5.0f, p.col + 5.0f}});
  }
  for (int t = 0; t < 6; ++t) pairs.push_back({{97.0f, 10.0f + 12.0f * t}, {20.0f + 7.0f * t, 80.0f}});
  MatchTable table(2);
  table.matches[0][1] = makeMatch(pairs);
  table.counts[0][1] = static_cast<int>(pairs.size());
  return table;
}

TEST(VerifyMatches, AcceptsOnlyAboveTheFloor) {
  // With equal images all inliers lie in the overlap, so nOverlap = nInliers
  // and the floor is trunc(10 + 0.2 n): 12 for both 12 and 13 inliers. A
  // shallow image 1 (32 rows) leaves only the inliers of rows 10..25 of
  // image 0 inside it, which shows that each image is tested against its own
  // size.
  struct Case {
    int inliers;
    ImageSize sizeI, sizeJ;
    const char* line;
  } cases[] = {
      {12, {100, 100, 3}, {100, 100, 3}, " nInliers = 12, nOverlap = 12, minNInliers = 12 - REJECT"},
      {13, {100, 100, 3}, {100, 100, 3}, " nInliers = 13, nOverlap = 13, minNInliers = 12 - ACCEPT"},
      {13, {200, 200, 3}, {32, 200, 3}, " nInliers = 13, nOverlap = 6, minNInliers = 11 - ACCEPT"},
  };
  // The floor of the similarity test alone: the second test is switched off.
  RansacOptions options;
  options.turnCheck = false;
  for (const Case& c : cases) {
    MatchTable table = acceptanceTable(c.inliers);
    RandomGenerator random;
    ProgressReporter progress;
    std::ostringstream log;
    verifyMatches(table, {c.sizeI, c.sizeJ}, options, random, progress, log);
    EXPECT_EQ(lines(log.str()), (std::vector<std::string>{"[ Performing RANSAC ]", "  Image 0", c.line, "  Image 1",
                                                          " nInliers = 0, nOverlap = 0, minNInliers = 10 - REJECT"}));
    const bool accepted = std::string(c.line).ends_with("ACCEPT");
    EXPECT_EQ(table.counts[0][1], accepted ? c.inliers : 0);
    EXPECT_EQ(table.matches[0][1].pointsI.cols(), accepted ? c.inliers : 0);
  }
}

TEST(VerifyMatches, PrunesAcceptedPairsAndEmptiesEveryOtherEntry) {
  // Pair (0, 1): 20 shifted correspondences with every third column an
  // outlier. Pair (0, 2) ties with (0, 1) at 30 candidates and would pass,
  // but with one candidate per image only the lower index is tried. Pair
  // (1, 0) has too few matches. A stray matrix on the diagonal must go too.
  std::vector<Correspondence> first, second;
  std::vector<int> inlierColumns;
  for (int k = 0; k < 30; ++k) {
    const ImagePoint p{5.0f + 6.0f * static_cast<float>(k % 10), 8.0f + 9.0f * static_cast<float>(k / 10) + k};
    if (k % 3 == 2) {
      first.push_back({p, {p.row + 60.0f, p.col}});
    } else {
      inlierColumns.push_back(k);
      first.push_back({p, {p.row + 3.0f, p.col - 2.0f}});
    }
    second.push_back({p, {p.row + 1.0f, p.col + 1.0f}});
  }
  ASSERT_EQ(inlierColumns.size(), 20u);
  MatchTable table(3);
  table.matches[0][1] = makeMatch(first);
  table.counts[0][1] = 30;
  table.matches[0][2] = makeMatch(second);
  table.counts[0][2] = 30;
  table.matches[1][0] = makeMatch({{{10, 10}, {13, 8}}, {{40, 50}, {43, 48}}, {{70, 20}, {73, 18}}});
  table.counts[1][0] = 3;
  table.matches[2][2] = makeMatch({{{1, 1}, {1, 1}}});
  const ImageMatch original = table.matches[0][1];

  RansacOptions options;
  options.candidatesPerImage = 1;
  RandomGenerator random;
  ProgressReporter progress;
  std::ostringstream log;
  verifyMatches(table, std::vector<ImageSize>(3, {120, 120, 1}), options, random, progress, log);

  EXPECT_EQ(table.counts, (std::vector<std::vector<int>>{{0, 20, 0}, {0, 0, 0}, {0, 0, 0}}));
  const ImageMatch& kept = table.matches[0][1];
  ASSERT_EQ(kept.pointsI.rows(), 2);
  ASSERT_EQ(kept.pointsI.cols(), 20);
  ASSERT_EQ(kept.pointsJ.cols(), 20);
  for (int c = 0; c < 20; ++c)
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(kept.pointsI.at(r, c), original.pointsI.at(r, inlierColumns[c]));
      EXPECT_EQ(kept.pointsJ.at(r, c), original.pointsJ.at(r, inlierColumns[c]));
    }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i == 0 && j == 1) continue;
      const ImageMatch& entry = table.matches[i][j];
      EXPECT_EQ(entry.pointsI.rows() + entry.pointsI.cols() + entry.pointsJ.rows() + entry.pointsJ.cols(), 0)
          << "entry " << i << ", " << j;
    }
  const std::vector<std::string> logged = lines(log.str());
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& line) { return line.rfind(" nInliers = ", 0) == 0; }),
            3);
  // The overlap counts every candidate, outliers included: 30, floor 16.
  EXPECT_EQ(logged[2], " nInliers = 20, nOverlap = 30, minNInliers = 16 - ACCEPT");
}

TEST(VerifyMatches, SingleImageTriesNothing) {
  MatchTable table(1);
  RandomGenerator random;
  ProgressReporter progress;
  std::ostringstream log;
  verifyMatches(table, {{10, 10, 1}}, RansacOptions{}, random, progress, log);
  EXPECT_EQ(lines(log.str()), (std::vector<std::string>{"[ Performing RANSAC ]", "  Image 0"}));
  EXPECT_EQ(random.state(), 1u);
}

// Verification measures overlaps in feature-image pixels: a centred table
// would be judged half an image off, so it is refused before anything runs.
TEST(VerifyMatches, RefusesACentredTable) {
  MatchTable table(1);
  table.frame = MatchFrame::Centred;
  RandomGenerator random;
  ProgressReporter progress;
  std::ostringstream log;
  EXPECT_THROW(verifyMatches(table, {{10, 10, 1}}, RansacOptions{}, random, progress, log), std::logic_error);
  EXPECT_EQ(log.str(), "");
}

TEST(VerifyMatches, ReportsEachImageAsRansacProgress) {
  struct Recorder : ProgressDisplay {
    void setStageText(const std::string& text) override { texts.push_back(text); }
    void setStageBar(int maximum, int position) override { bars.push_back({maximum, position}); }
    void setOverallBar(int, int) override {}
    std::vector<std::string> texts;
    std::vector<std::pair<int, int>> bars;
  } recorder;
  ProgressReporter progress;
  progress.display = &recorder;
  MatchTable table(3);
  RandomGenerator random;
  NullLog log;
  verifyMatches(table, std::vector<ImageSize>(3, {10, 10, 1}), RansacOptions{}, random, progress, log);
  EXPECT_EQ(recorder.bars, (std::vector<std::pair<int, int>>{{2, 0}, {2, 1}, {2, 2}}));
  EXPECT_EQ(recorder.texts, std::vector<std::string>(3, "Performing RANSAC"));
}

}  // namespace
}  // namespace sw
