#include "features/pair_candidates.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "features/candidate_matching.h"

namespace sw {
namespace {

// Hand-made features whose descriptors are all zero but for a few bytes.
struct Features {
  FeaturePool pool;
  int made = 0;

  Keypoint* make(std::initializer_list<std::pair<int, uint8_t>> bytes) {
    auto* k = new (pool.allocate(sizeof(Keypoint), kKeypointPool)) Keypoint();
    k->descriptor = pool.allocateArray<uint8_t>(kDescriptorLength, kKeypointPool);
    for (int d = 0; d < kDescriptorLength; ++d) k->descriptor[d] = 0;
    for (const auto& [index, value] : bytes) k->descriptor[index] = value;
    ++made;
    k->row = 3.5 + made;
    k->col = 100.25 + 11 * made;
    return k;
  }
};

// Links the features into one image's list, ending it after the last.
Keypoint* chain(std::vector<Keypoint*> list) {
  for (size_t k = 0; k + 1 < list.size(); ++k) list[k]->next = list[k + 1];
  list.back()->next = nullptr;
  return list.front();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool sameMatch(const ImageMatch& a, const ImageMatch& b) {
  if (a.pointsI.cols() != b.pointsI.cols() || a.pointsJ.cols() != b.pointsJ.cols()) return false;
  for (int c = 0; c < a.pointsI.cols(); ++c)
    for (int r = 0; r < 2; ++r)
      if (a.pointsI.at(r, c) != b.pointsI.at(r, c) || a.pointsJ.at(r, c) != b.pointsJ.at(r, c)) return false;
  return true;
}

// Image 0 holds a (all zero) and b; image 1 their copies a' at squared
// distance 4 and b' at 4, and a feature far from both; image 2, the crowd,
// eight features at squared distance 5 from a. Over the whole pile the
// crowd fills a's nine nearest neighbours, the ninth is at 5 and a' (4) is
// no longer below 0.8 x 5: the true match is lost. Judged within image 1
// alone it stands out.
struct CrowdedPile {
  Features f;
  Keypoint* image0;
  Keypoint* image1;
  Keypoint* image2;
  Keypoint *a, *b, *a1, *b1;

  CrowdedPile() {
    a = f.make({});
    b = f.make({{5, 120}, {6, 60}});
    a1 = f.make({{0, 2}});
    b1 = f.make({{5, 120}, {6, 62}});
    image0 = chain({a, b});
    image1 = chain({a1, b1, f.make({{9, 200}, {10, 200}})});
    std::vector<Keypoint*> crowd;
    for (int k = 0; k < 8; ++k) crowd.push_back(f.make({{0, 2}, {static_cast<int>(12 + k), 1}}));
    image2 = chain(crowd);
  }
};

MatchTable run(bool pairwise, std::vector<Keypoint*> images, FeaturePool& pool, std::string* logText = nullptr,
               int threads = 1) {
  int count = 0;
  Keypoint* head = joinFeatureLists(images, count);
  const int n = static_cast<int>(images.size());
  FeatureOptions options;
  options.matchesPerFeature = std::min(options.matchesPerFeature, n - 1);
  options.threads = threads;
  MatchTable table(n);
  ProgressReporter progress;
  std::ostringstream log;
  if (pairwise) {
    matchCandidatesByPair(head, n, options, table, progress, log);
  } else {
    matchCandidates(head, n, options, pool, table, progress, log);
  }
  if (logText) *logText = log.str();
  return table;
}

// Images searched side by side give the table and the log of one thread.
TEST(PairCandidates, ThreadsChangeNothing) {
  std::string oneLog;
  MatchTable one;
  for (const int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(threads);
    CrowdedPile pile;
    std::string log;
    const MatchTable table = run(true, {pile.image0, pile.image1, pile.image2}, pile.f.pool, &log, threads);
    if (threads == 1) {
      one = table;
      oneLog = log;
      continue;
    }
    EXPECT_EQ(log, oneLog);
    ASSERT_EQ(table.counts, one.counts);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_TRUE(sameMatch(table.matches[i][j], one.matches[i][j])) << i << "->" << j;
  }
}

TEST(PairCandidates, AnUnrelatedImageChangesNothingBetweenTheOthers) {
  CrowdedPile pile;
  // The two images alone, then with the crowd: every entry between 0 and 1
  // is the same, and a-a' is one of them.
  const MatchTable alone = run(true, {pile.image0, pile.image1}, pile.f.pool);
  // The run joined the lists; split them again.
  pile.image0 = chain({pile.a, pile.b});
  pile.b1->next->next = nullptr;
  std::string log;
  const MatchTable crowded = run(true, {pile.image0, pile.image1, pile.image2}, pile.f.pool, &log);
  ASSERT_EQ(alone.counts[0][1], 2);
  EXPECT_EQ(alone.matches[0][1].pointsJ.at(0, 0), static_cast<float>(pile.a1->row));
  for (auto [i, j] : {std::pair{0, 1}, std::pair{1, 0}}) {
    EXPECT_EQ(crowded.counts[i][j], alone.counts[i][j]) << i << "->" << j;
    EXPECT_TRUE(sameMatch(crowded.matches[i][j], alone.matches[i][j])) << i << "->" << j;
  }
  // Nothing of the crowd is distinct from its own kind.
  EXPECT_EQ(crowded.counts[0][2], 0);
  EXPECT_EQ(lines(log), (std::vector<std::string>{"[ Build k-d tree           ]", "[ Find nearest neighbours  ]",
                                                  "  Image 0", "  Image 1", "  Image 2", "[ Build match array        ]",
                                                  "[ Allocate Space for match array ]", "  Image 0", "  Image 1",
                                                  "  Image 2"}));
}

TEST(PairCandidates, OverTheWholePileTheCrowdPushesTheTrueMatchOut) {
  // The fault the pair-wise matching removes, shown on the same pile.
  CrowdedPile pile;
  const MatchTable crowded = run(false, {pile.image0, pile.image1, pile.image2}, pile.f.pool);
  EXPECT_EQ(crowded.counts[0][1], 1) << "only b-b' is left";
}

TEST(PairCandidates, RatioAgainstTheSecondNearestOfTheSameImage) {
  // q in image 0; in image 1 its nearest at squared distance `nearest` and
  // the second at `second`. Accepted when nearest < 0.64 x second. An image
  // with one feature has no second, and gives no candidate.
  struct Case {
    int nearest, second;  // squared byte differences, as d^2 of byte 0
    bool accepted;
  } cases[] = {{16, 36, true}, {16, 20, false}, {0, 1, true}, {16, 16, false}, {16, -1, false}};
  for (const Case& c : cases) {
    Features f;
    Keypoint* q = f.make({});
    auto byteFor = [](int squared) {
      int v = 0;
      while (v * v < squared) ++v;
      return static_cast<uint8_t>(v);
    };
    Keypoint* near = f.make({{0, byteFor(c.nearest)}});
    std::vector<Keypoint*> image1{near};
    if (c.second >= 0) image1.push_back(f.make({{1, byteFor(c.second)}}));
    const MatchTable table = run(true, {q, chain(image1)}, f.pool);
    EXPECT_EQ(table.counts[0][1], c.accepted ? 1 : 0) << c.nearest << " vs " << c.second;
  }
}

}  // namespace
}  // namespace sw
