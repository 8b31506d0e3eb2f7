#include "features/candidate_matching.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace sw {
namespace {

// Hand-made features: a descriptor of one repeated byte with byte 0
// changed, at a position that single precision cannot hold exactly.
struct Features {
  FeaturePool pool;
  int made = 0;

  Keypoint* make(uint8_t fill, uint8_t first, Keypoint* next = nullptr) {
    auto* k = new (pool.allocate(sizeof(Keypoint), kKeypointPool)) Keypoint();
    k->descriptor = pool.allocateArray<uint8_t>(kDescriptorLength, kKeypointPool);
    for (int d = 0; d < kDescriptorLength; ++d) k->descriptor[d] = fill;
    k->descriptor[0] = first;
    ++made;
    k->row = 10.1 + made;
    k->col = 200.3 + 7 * made;
    k->next = next;
    return k;
  }
};

void expectColumn(const Matrix& points, int column, const Keypoint* feature, const char* what) {
  EXPECT_EQ(points.at(0, column), static_cast<float>(feature->row)) << what << " column " << column;
  EXPECT_EQ(points.at(1, column), static_cast<float>(feature->col)) << what << " column " << column;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(CandidateMatching, JoinKeepsImageOrderAndSkipsEmptyImages) {
  Features f;
  Keypoint* b = f.make(1, 1, f.make(2, 2));
  Keypoint* d = f.make(3, 3);
  int count = -1;
  Keypoint* head = joinFeatureLists({nullptr, b, nullptr, d, nullptr}, count);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(head, b);
  EXPECT_EQ(b->imageIndex, 1);
  EXPECT_EQ(b->next->imageIndex, 1);
  EXPECT_EQ(b->next->next, d);
  EXPECT_EQ(d->imageIndex, 3);
  EXPECT_EQ(d->next, nullptr);
  EXPECT_EQ(joinFeatureLists({nullptr, nullptr}, count), nullptr);
  EXPECT_EQ(count, 0);
}

// Three images: a0 and b0 in image 0, their slightly changed copies a1, b1
// in image 1, and in image 2 an unrelated c2 followed by a more changed
// copy a2 of a0. With k = 3, at most 2 matches per feature and ratio 0.8,
// every accepted neighbour below follows from the raw distances (sums of
// squared byte differences): a0-a1 4, a0-a2 25, a1-a2 9, b0-b1 4, and
// about 360000 between the groups.
TEST(CandidateMatching, TableColumnsFollowImageListAndRankOrder) {
  Features f;
  Keypoint* a0 = f.make(0, 0);
  Keypoint* b0 = f.make(100, 100);
  a0->next = b0;
  Keypoint* a1 = f.make(0, 2);
  Keypoint* b1 = f.make(100, 102);
  a1->next = b1;
  Keypoint* c2 = f.make(200, 200);
  Keypoint* a2 = f.make(0, 5);
  c2->next = a2;
  int count = 0;
  Keypoint* head = joinFeatureLists({a0, a1, c2}, count);
  ASSERT_EQ(count, 6);

  FeatureOptions options;
  options.nearestNeighbours = 3;
  options.matchesPerFeature = 2;
  MatchTable table(3);
  ProgressReporter progress;
  std::ostringstream log;
  matchCandidates(head, 3, options, f.pool, table, progress, log);

  // a0: a1, a2 accepted (c2's and b1's 360000 is the reference).
  // b0: b1; a2 at 359216 is not below 0.8 x 359604.
  // a1: a0, a2.  b1: b0 only.  c2: b1, b0 (reference a1 at 1439204).
  // a2: a1, a0.
  const std::vector<std::vector<int>> counts = {{0, 2, 1}, {2, 0, 1}, {2, 2, 0}};
  EXPECT_EQ(table.counts, counts);
  EXPECT_EQ(a0->matchCount, 2);
  EXPECT_EQ(b0->matchCount, 1);
  EXPECT_EQ(c2->matchCount, 2);
  EXPECT_EQ(c2->neighbours[0], b1);
  EXPECT_EQ(c2->neighbours[1], b0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(table.matches[i][j].pointsI.rows(), 2);
      EXPECT_EQ(table.matches[i][j].pointsI.cols(), counts[i][j]);
      EXPECT_EQ(table.matches[i][j].pointsJ.cols(), counts[i][j]);
    }
  // Columns by the image's list order: c2 comes before a2 in image 2.
  const ImageMatch& m01 = table.matches[0][1];
  expectColumn(m01.pointsI, 0, a0, "0-1 I");
  expectColumn(m01.pointsJ, 0, a1, "0-1 J");
  expectColumn(m01.pointsI, 1, b0, "0-1 I");
  expectColumn(m01.pointsJ, 1, b1, "0-1 J");
  const ImageMatch& m20 = table.matches[2][0];
  expectColumn(m20.pointsI, 0, c2, "2-0 I");
  expectColumn(m20.pointsJ, 0, b0, "2-0 J");
  expectColumn(m20.pointsI, 1, a2, "2-0 I");
  expectColumn(m20.pointsJ, 1, a0, "2-0 J");
  const ImageMatch& m21 = table.matches[2][1];
  expectColumn(m21.pointsI, 0, c2, "2-1 I");
  expectColumn(m21.pointsJ, 0, b1, "2-1 J");
  expectColumn(m21.pointsI, 1, a2, "2-1 I");
  expectColumn(m21.pointsJ, 1, a1, "2-1 J");

  const std::vector<std::string> expected = {
      "[ Build k-d tree           ]", "[ Find nearest neighbours  ]", "  Image 0", "  Image 1", "  Image 2",
      "[ Build match array        ]", "[ Allocate Space for match array ]", "  Image 0", "  Image 1",
      "  Image 2"};
  EXPECT_EQ(lines(log.str()), expected);
}

TEST(CandidateMatching, NeighboursOfOneFeatureInOneImageKeepTheirRank) {
  Features f;
  Keypoint* q = f.make(0, 0);
  // Image 1 lists the farther copy first; the columns follow the rank.
  Keypoint* farther = f.make(0, 2);
  Keypoint* nearer = f.make(0, 1);
  Keypoint* unrelated = f.make(100, 100);
  farther->next = nearer;
  nearer->next = unrelated;
  int count = 0;
  Keypoint* head = joinFeatureLists({q, farther}, count);
  FeatureOptions options;
  options.nearestNeighbours = 3;
  options.matchesPerFeature = 2;
  MatchTable table(2);
  ProgressReporter progress;
  std::ostringstream log;
  matchCandidates(head, 2, options, f.pool, table, progress, log);
  ASSERT_EQ(table.counts[0][1], 2);
  expectColumn(table.matches[0][1].pointsJ, 0, nearer, "rank 0");
  expectColumn(table.matches[0][1].pointsJ, 1, farther, "rank 1");
  expectColumn(table.matches[0][1].pointsI, 0, q, "query");
  expectColumn(table.matches[0][1].pointsI, 1, q, "query");
  // Each feature of image 1 finds q alone: its own distance is the
  // reference, so it is not accepted.
  EXPECT_EQ(table.counts[1][0], 0);
  EXPECT_EQ(nearer->matchCount, 0);
}

}  // namespace
}  // namespace sw
