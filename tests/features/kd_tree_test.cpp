#include "features/kd_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace sw {
namespace {

// Features with given descriptors and images, linked in order.
struct FeatureSet {
  FeaturePool pool;
  std::vector<Keypoint*> features;

  Keypoint* add(const std::vector<uint8_t>& descriptor, int image) {
    auto* k = new (pool.allocate(sizeof(Keypoint), kKeypointPool)) Keypoint();
    k->descriptor = pool.allocateArray<uint8_t>(kDescriptorLength, kKeypointPool);
    std::copy(descriptor.begin(), descriptor.end(), k->descriptor);
    k->imageIndex = image;
    if (!features.empty()) features.back()->next = k;
    features.push_back(k);
    return k;
  }
  Keypoint* head() { return features.empty() ? nullptr : features.front(); }
};

std::vector<uint8_t> filled(uint8_t value) { return std::vector<uint8_t>(kDescriptorLength, value); }

std::vector<uint8_t> randomDescriptor(std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> d(kDescriptorLength);
  for (uint8_t& b : d) b = static_cast<uint8_t>(byte(rng));
  return d;
}

// The k nearest features of other images by exhaustive search, ties in
// list order.
std::vector<Keypoint*> bruteForce(const std::vector<Keypoint*>& all, const Keypoint& query, int k) {
  std::vector<Keypoint*> others;
  for (Keypoint* f : all)
    if (f->imageIndex != query.imageIndex) others.push_back(f);
  std::stable_sort(others.begin(), others.end(), [&](const Keypoint* a, const Keypoint* b) {
    return descriptorDistance(query, *a) < descriptorDistance(query, *b);
  });
  if (static_cast<int>(others.size()) > k) others.resize(k);
  return others;
}

TEST(KdTree, DistanceIsTheScaledSumOfSquaredByteDifferences) {
  FeatureSet set;
  Keypoint* zero = set.add(filled(0), 0);
  Keypoint* full = set.add(filled(255), 1);
  std::vector<uint8_t> mixed = filled(10);
  mixed[35] = 13;
  Keypoint* other = set.add(mixed, 1);
  EXPECT_EQ(descriptorDistance(*zero, *full), static_cast<float>(36 * 65025) / 262144.0f);
  EXPECT_EQ(descriptorDistance(*zero, *other), static_cast<float>(35 * 100 + 169) / 262144.0f);
  EXPECT_EQ(descriptorDistance(*other, *other), 0.0f);
}

TEST(KdTree, SingleFeatureIsALeafAndInvisibleToItsOwnImage) {
  FeatureSet set;
  Keypoint* only = set.add(filled(5), 0);
  const KdNode* root = buildKdTree(set.head(), set.pool);
  ASSERT_NE(root, nullptr);
  EXPECT_NE(root->leaf, 0);
  EXPECT_EQ(root->keypoint, only);
  EXPECT_EQ(root->parent, nullptr);
  KdSearcher searcher(root);
  Keypoint* result[3] = {};
  EXPECT_EQ(searcher.findNeighbours(result, 3, *only), 0);
  EXPECT_EQ(searcher.checks(), 0);
}

TEST(KdTree, IdenticalDescriptorsSplitOneOffAndKeepOfferOrder) {
  FeatureSet set;
  Keypoint* a = set.add(filled(100), 1);
  Keypoint* b = set.add(filled(100), 1);
  const KdNode* root = buildKdTree(set.head(), set.pool);
  ASSERT_EQ(root->leaf, 0);
  EXPECT_EQ(root->splitDimension, 0);
  EXPECT_EQ(root->splitValue, 100);
  // The build list is (b, a); both go to the low list, pushed to its front:
  // (a, b); its first feature moves to the high list.
  ASSERT_NE(root->low->leaf, 0);
  ASSERT_NE(root->high->leaf, 0);
  EXPECT_EQ(root->low->keypoint, b);
  EXPECT_EQ(root->high->keypoint, a);
  EXPECT_EQ(root->low->parent, root);

  // Equal distances: whichever leaf the descent offers first stays ahead.
  FeatureSet queries;
  Keypoint* below = queries.add(filled(99), 0);
  Keypoint* above = queries.add(filled(101), 0);
  KdSearcher searcher(root);
  Keypoint* result[2] = {};
  ASSERT_EQ(searcher.findNeighbours(result, 2, *below), 2);
  EXPECT_EQ(result[0], b);
  EXPECT_EQ(result[1], a);
  ASSERT_EQ(searcher.findNeighbours(result, 2, *above), 2);
  EXPECT_EQ(result[0], a);
  EXPECT_EQ(result[1], b);
  EXPECT_EQ(a->distance, 36.0 / 262144.0);
}

TEST(KdTree, ExhaustiveWhenTheBudgetIsNotReachedMatchesBruteForce) {
  // 3 images of 11 features and two duplicates: every query sees at most
  // 24 features of other images, fewer than the 25 checks from which the
  // search may stop early, so it visits them all.
  std::mt19937 rng(1);
  FeatureSet set;
  for (int i = 0; i < 33; ++i) set.add(randomDescriptor(rng), i % 3);
  // A few duplicates to exercise ties.
  set.add(std::vector<uint8_t>(set.features[4]->descriptor, set.features[4]->descriptor + 36), 0);
  set.add(std::vector<uint8_t>(set.features[4]->descriptor, set.features[4]->descriptor + 36), 2);
  const KdNode* root = buildKdTree(set.head(), set.pool);
  KdSearcher searcher(root);
  for (int k : {1, 6, 9, 30}) {
    for (Keypoint* query : set.features) {
      std::vector<Keypoint*> result(k);
      const int found = searcher.findNeighbours(result.data(), k, *query);
      const std::vector<Keypoint*> expected = bruteForce(set.features, *query, k);
      ASSERT_EQ(found, static_cast<int>(expected.size())) << "k " << k;
      for (int e = 0; e < found; ++e) {
        EXPECT_NE(result[e]->imageIndex, query->imageIndex);
        EXPECT_EQ(result[e]->distance, descriptorDistance(*query, *expected[e])) << "k " << k << " rank " << e;
        if (e > 0) {
          EXPECT_LE(result[e - 1]->distance, result[e]->distance);
        }
      }
    }
  }
}

TEST(KdTree, OwnImageLeavesDoNotUseUpTheBudget) {
  // 280 random features in image 0 and 10 in each of images 1 and 2: a
  // query of image 0 walks through many leaves of its own image, which do
  // not count as checks, and still examines all 20 others.
  std::mt19937 rng(4);
  FeatureSet set;
  for (int i = 0; i < 300; ++i) set.add(randomDescriptor(rng), i % 30 == 0 ? 1 : i % 30 == 1 ? 2 : 0);
  const KdNode* root = buildKdTree(set.head(), set.pool);
  KdSearcher searcher(root);
  int queries = 0;
  for (Keypoint* query : set.features) {
    Keypoint* result[9];
    const int found = searcher.findNeighbours(result, 9, *query);
    for (int e = 0; e < found; ++e) ASSERT_NE(result[e]->imageIndex, query->imageIndex);
    if (query->imageIndex != 0) continue;
    ++queries;
    const std::vector<Keypoint*> expected = bruteForce(set.features, *query, 9);
    ASSERT_EQ(found, 9);
    EXPECT_LE(searcher.checks(), 20);
    for (int e = 0; e < found; ++e) EXPECT_EQ(result[e], expected[e]) << "rank " << e;
  }
  EXPECT_EQ(queries, 280);
}

TEST(KdTree, FindsTheTrueNeighboursAmongHundredsOfFeatures) {
  // 120 random prototypes, each seen with small noise in 3 of 4 images:
  // the two true neighbours of a feature are the prototype's other copies.
  std::mt19937 rng(2);
  std::normal_distribution<double> noise(0.0, 3.0);
  FeatureSet set;
  for (int p = 0; p < 120; ++p) {
    const std::vector<uint8_t> prototype = randomDescriptor(rng);
    const int skipped = p % 4;
    for (int image = 0; image < 4; ++image) {
      if (image == skipped) continue;
      std::vector<uint8_t> copy = prototype;
      for (uint8_t& b : copy) b = static_cast<uint8_t>(std::clamp(b + noise(rng), 0.0, 255.0));
      set.add(copy, image);
    }
  }
  const KdNode* root = buildKdTree(set.head(), set.pool);
  KdSearcher searcher(root);
  int agree = 0;
  for (Keypoint* query : set.features) {
    Keypoint* result[9];
    const int found = searcher.findNeighbours(result, 9, *query);
    ASSERT_EQ(found, 9);
    const std::vector<Keypoint*> expected = bruteForce(set.features, *query, 2);
    if (result[0] == expected[0] && result[1] == expected[1]) ++agree;
    for (int e = 0; e < found; ++e) EXPECT_NE(result[e]->imageIndex, query->imageIndex);
  }
  // The search is approximate (it may stop after 25 leaves once the next
  // bin is far enough), so a rare miss is allowed.
  EXPECT_GE(agree, 0.97 * set.features.size());
}

TEST(KdTree, OwnImageIsSkippedEvenWhenItHoldsTheNearest) {
  FeatureSet set;
  Keypoint* query = set.add(filled(50), 0);
  set.add(filled(50), 0);
  set.add(filled(51), 0);
  Keypoint* bright = set.add(filled(200), 1);
  Keypoint* dark = set.add(filled(0), 2);
  const KdNode* root = buildKdTree(set.head(), set.pool);
  KdSearcher searcher(root);
  Keypoint* result[5];
  // Fewer than k features in other images: found ends below k.
  ASSERT_EQ(searcher.findNeighbours(result, 5, *query), 2);
  EXPECT_EQ(result[0], dark);
  EXPECT_EQ(result[1], bright);
  EXPECT_EQ(searcher.checks(), 2);
}

TEST(KdTree, TreesAddedSideBySideEachHoldTheirOwnFeatures) {
  // Image 0's first 40 features in one tree, the remaining 60 (image 1) in a
  // second added after it: each tree finds its own features only, both stay
  // valid, and a search budget below the default is kept to.
  std::mt19937 rng(7);
  FeatureSet set;
  for (int i = 0; i < 100; ++i) set.add(randomDescriptor(rng), i < 40 ? 0 : 1);
  Keypoint* second = set.features[40];
  const KdNode* rootA = addKdTree(set.head(), 40, set.pool);
  const KdNode* rootB = addKdTree(second, -1, set.pool);
  FeatureSet queries;
  for (int i = 0; i < 20; ++i) queries.add(randomDescriptor(rng), 2);
  KdSearcher inA(rootA), inB(rootB, 5);
  for (Keypoint* q : queries.features) {
    Keypoint* result[3];
    ASSERT_EQ(inA.findNeighbours(result, 3, *q), 3);
    for (Keypoint* r : result) EXPECT_EQ(r->imageIndex, 0);
    ASSERT_GE(inB.findNeighbours(result, 3, *q), 1);
    EXPECT_LE(inB.checks(), 5);
    EXPECT_EQ(result[0]->imageIndex, 1);
  }
}

TEST(KdTree, RebuildingDiscardsTheOldTree) {
  FeatureSet set;
  set.add(filled(1), 0);
  set.add(filled(2), 1);
  set.add(filled(3), 1);
  buildKdTree(set.head(), set.pool);
  const int chunks = set.pool.chunkCount(kTreePool);
  buildKdTree(set.head(), set.pool);
  EXPECT_EQ(set.pool.chunkCount(kTreePool), chunks);
}

// Best bin first over the node tree with a queue that keeps every pending
// subtree and takes equal bounds in the order they were found: what the
// search in another photograph's tree must examine, leaf for leaf.
struct PlainSearch {
  std::vector<const Keypoint*> result;
  std::vector<float> distances;
  int checks = 0;
};
PlainSearch plainSearchInOtherTree(const KdNode* root, const Keypoint& query, int k, int maxChecks) {
  struct Pending {
    int64_t bound;
    int order;
    const KdNode* node;
  };
  std::vector<Pending> pending;
  int pushed = 0;
  PlainSearch s;
  const KdNode* node = root;
  int64_t bound = 0;
  for (;;) {
    const bool queueing = s.checks < KdSearcher::kQueueChecks;
    while (!node->leaf) {
      const int diff = query.descriptor[node->splitDimension] - node->splitValue;
      const KdNode* near = diff < 0 ? node->low : node->high;
      const KdNode* far = diff < 0 ? node->high : node->low;
      if (queueing) pending.push_back({bound + diff * diff, pushed++, far});
      node = near;
    }
    ++s.checks;
    const float d = descriptorDistance(query, *node->keypoint);
    if (static_cast<int>(s.result.size()) < k || d < s.distances.back()) {
      size_t at = s.distances.size();
      while (at > 0 && s.distances[at - 1] > d) --at;
      s.result.insert(s.result.begin() + static_cast<std::ptrdiff_t>(at), node->keypoint);
      s.distances.insert(s.distances.begin() + static_cast<std::ptrdiff_t>(at), d);
      if (static_cast<int>(s.result.size()) > k) {
        s.result.pop_back();
        s.distances.pop_back();
      }
    }
    if (pending.empty()) break;
    const auto first = std::min_element(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
      return a.bound != b.bound ? a.bound < b.bound : a.order < b.order;
    });
    const Pending next = *first;
    pending.erase(first);
    if (s.checks >= maxChecks) break;
    if (s.checks >= KdSearcher::kEarlyStopChecks && !(0.1f * s.distances[0] > static_cast<float>(next.bound) * kDistanceScale))
      break;
    node = next.node;
    bound = next.bound;
  }
  return s;
}

// The short list keeps no more subtrees than descents remain; dropping the
// rest must change nothing, ties included. Bytes of a few values make most
// bounds and distances equal.
TEST(KdTree, SearchInAnotherPhotographsTreeExaminesTheLeavesOfAPlainQueue) {
  struct Case {
    int features;
    int byteValues;  // descriptor bytes drawn from 0 .. byteValues - 1
    int maxChecks;
    int k;
  };
  const Case cases[] = {{1, 256, 100, 2},  {2, 1, 100, 2},  {24, 256, 100, 30}, {300, 3, 32, 2},
                        {300, 256, 32, 2}, {700, 2, 100, 9}, {700, 256, 100, 9}, {700, 4, 5, 1},
                        {2000, 3, 32, 2}};
  std::mt19937 rng(17);
  for (const Case& c : cases) {
    std::uniform_int_distribution<int> byte(0, c.byteValues - 1);
    auto draw = [&] {
      std::vector<uint8_t> d(kDescriptorLength);
      for (uint8_t& b : d) b = static_cast<uint8_t>(byte(rng));
      return d;
    };
    FeatureSet tree;
    for (int i = 0; i < c.features; ++i) tree.add(draw(), 1);
    FeatureSet queries;
    for (int i = 0; i < 200; ++i) queries.add(draw(), 0);
    const KdNode* root = buildKdTree(tree.head(), tree.pool);
    KdSearcher searcher(root, c.maxChecks);
    std::vector<Keypoint*> result(static_cast<size_t>(c.k));
    int fullBudget = 0;
    for (Keypoint* query : queries.features) {
      const int found = searcher.findNeighboursInOtherTree(result.data(), c.k, *query);
      const PlainSearch expected = plainSearchInOtherTree(root, *query, c.k, c.maxChecks);
      ASSERT_EQ(searcher.checks(), expected.checks) << c.features << " features, " << c.byteValues << " values";
      ASSERT_EQ(found, static_cast<int>(expected.result.size()));
      for (int e = 0; e < found; ++e) {
        EXPECT_EQ(result[e], expected.result[e]) << "rank " << e;
        EXPECT_EQ(searcher.distance(e), expected.distances[e]);
        EXPECT_EQ(result[e]->distance, expected.distances[e]);
      }
      if (searcher.checks() == std::min(c.maxChecks, c.features)) ++fullBudget;
    }
    // The cases reach the budget (or every leaf), not only the early stop.
    EXPECT_GT(fullBudget, 0) << c.features << " features";
  }
}

// Fewer leaves than the early stop's threshold are all examined: the k
// nearest, ties in the order the descent offers them.
TEST(KdTree, SearchInAnotherPhotographsSmallTreeMatchesBruteForce) {
  std::mt19937 rng(5);
  FeatureSet set;
  for (int i = 0; i < 24; ++i) set.add(randomDescriptor(rng), 1);
  set.add(std::vector<uint8_t>(set.features[3]->descriptor, set.features[3]->descriptor + 36), 1);
  const KdNode* root = buildKdTree(set.head(), set.pool);
  FeatureSet queries;
  for (int i = 0; i < 30; ++i) queries.add(randomDescriptor(rng), 0);
  queries.add(std::vector<uint8_t>(set.features[3]->descriptor, set.features[3]->descriptor + 36), 0);
  KdSearcher searcher(root);
  for (Keypoint* query : queries.features) {
    std::vector<Keypoint*> result(9);
    ASSERT_EQ(searcher.findNeighboursInOtherTree(result.data(), 9, *query), 9);
    EXPECT_EQ(searcher.checks(), 25);
    const std::vector<Keypoint*> expected = bruteForce(set.features, *query, 9);
    for (int e = 0; e < 9; ++e) EXPECT_EQ(result[e]->distance, descriptorDistance(*query, *expected[e])) << e;
  }
}

// A tree that holds the query's photograph, alone or among others, is
// searched as by findNeighbours: own leaves do not count there.
TEST(KdTree, SearchInATreeOfTheQuerysOwnPhotographIsThePlainSearch) {
  std::mt19937 rng(9);
  for (const bool mixed : {false, true}) {
    FeatureSet set;
    for (int i = 0; i < 400; ++i) set.add(randomDescriptor(rng), mixed ? i % 3 : 0);
    const KdNode* root = buildKdTree(set.head(), set.pool);
    KdSearcher plain(root, 32), other(root, 32);
    for (int i = 0; i < 60; ++i) {
      const Keypoint& query = *set.features[static_cast<size_t>(i)];
      Keypoint* a[2] = {};
      Keypoint* b[2] = {};
      const int found = plain.findNeighbours(a, 2, query);
      ASSERT_EQ(other.findNeighboursInOtherTree(b, 2, query), found);
      EXPECT_EQ(other.checks(), plain.checks());
      for (int e = 0; e < found; ++e) EXPECT_EQ(a[e], b[e]);
    }
  }
}

TEST(SearchQueue, PopsInBoundOrderEqualBoundsFirstInFirstOut) {
  SearchQueue queue;
  KdNode nodes[4];
  queue.push(&nodes[0], 5);
  queue.push(&nodes[1], 2);
  queue.push(&nodes[2], 5);
  queue.push(&nodes[3], 1);
  EXPECT_EQ(queue.pop().node, &nodes[3]);
  EXPECT_EQ(queue.pop().node, &nodes[1]);
  const SearchQueue::Entry third = queue.pop();
  EXPECT_EQ(third.bound, 5);
  EXPECT_EQ(queue.pop().bound, 5);
  EXPECT_TRUE(queue.empty());
}

// The search takes subtrees of equal bounds in the order the queue gives
// them, so which leaves a search examines depends on that order: it must be
// the order of a binary heap whose entries are swapped up and down (the
// smaller child, the left one among equals, moving up), whatever the queue
// does inside.
TEST(SearchQueue, EqualBoundsComeOutAsFromASwappingBinaryHeap) {
  struct Reference {
    std::vector<std::pair<int, int64_t>> slots{{0, 0}};  // slot 0 unused
    void push(int node, int64_t bound) {
      slots.push_back({node, bound});
      size_t slot = slots.size() - 1;
      while (slot > 1 && slots[slot / 2].second > slots[slot].second) {
        std::swap(slots[slot / 2], slots[slot]);
        slot /= 2;
      }
    }
    std::pair<int, int64_t> pop() {
      const std::pair<int, int64_t> top = slots[1];
      slots[1] = slots.back();
      slots.pop_back();
      const size_t size = slots.size() - 1;
      size_t slot = 1;
      for (;;) {
        size_t chosen = slot;
        const size_t left = 2 * slot, right = left + 1;
        if (left <= size && slots[left].second < slots[chosen].second) chosen = left;
        if (right <= size && slots[right].second < slots[chosen].second) chosen = right;
        if (chosen == slot) break;
        std::swap(slots[slot], slots[chosen]);
        slot = chosen;
      }
      return top;
    }
  };
  std::mt19937 rng(11);
  // Few distinct bounds, so that most comparisons meet equals.
  std::uniform_int_distribution<int> bound(0, 6);
  std::uniform_int_distribution<int> action(0, 2);
  BasicSearchQueue<int32_t> queue;
  Reference reference;
  int next = 0;
  for (int step = 0; step < 20000; ++step) {
    if (queue.empty() || (action(rng) != 0 && queue.size() < BasicSearchQueue<int32_t>::kCapacity)) {
      const int b = bound(rng);
      queue.push(next, b);
      reference.push(next, b);
      ++next;
      continue;
    }
    const auto got = queue.pop();
    const auto expected = reference.pop();
    ASSERT_EQ(got.node, expected.first) << "pop at step " << step;
    ASSERT_EQ(got.bound, expected.second);
  }
}

TEST(SearchQueue, FullQueueOverwritesItsLastSlotsInTurn) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> bound(0, 100000);
  SearchQueue queue;
  KdNode node;
  for (int k = 0; k < 600; ++k) queue.push(&node, bound(rng));
  EXPECT_EQ(queue.size(), SearchQueue::kCapacity);
  EXPECT_EQ(queue.overwrites(), 88);
  int64_t previous = -1;
  while (!queue.empty()) {
    const int64_t b = queue.pop().bound;
    EXPECT_GE(b, previous);
    previous = b;
  }
  // The counter is never reset: it only decides which slot a full queue
  // gives up.
  queue.clear();
  EXPECT_EQ(queue.overwrites(), 88);
}

}  // namespace
}  // namespace sw
