// k-d tree over the descriptors of all images and its best-bin-first
// search.
//
// Every leaf holds one feature. The search examines a bounded number of
// leaves in order of a lower bound on their distance, so its cost per query
// does not grow with the number of features; features of the query's own
// image are invisible to it.
#pragma once

#include <cstdint>
#include <vector>

#include "features/feature_pool.h"
#include "features/keypoint.h"

namespace sw {

// Descriptor distances are sums of squared byte differences times this
// scale.
constexpr float kDistanceScale = 1.0f / 262144.0f;  // 2^-18

struct KdFlatTree;

struct KdNode {
  int32_t leaf = 0;              // nonzero for a leaf
  Keypoint* keypoint = nullptr;  // the feature of a leaf
  KdNode* parent = nullptr;
  int32_t splitDimension = 0;    // descriptor byte of an inner node
  int32_t splitValue = 0;        // low: byte <= splitValue
  KdNode* low = nullptr;
  KdNode* high = nullptr;
  // A leaf's copy of its feature's image and descriptor, so that examining
  // a leaf touches the node alone; the search is memory-bound.
  int32_t leafImage = 0;
  uint8_t leafDescriptor[kDescriptorLength] = {};
  // The root's copy of its tree for searching (null on other nodes).
  const KdFlatTree* flat = nullptr;
};

// A tree laid out for searching: its nodes in depth-first order (low child
// first), eight to a cache line, so that a descent through the low children
// reads on through memory and the upper levels stay in the cache. A leaf's
// descriptor has a cache line of its own (a line, not the pair some
// processors fetch together: a photograph's tree then fits the second-level
// cache, which was worth 8 % of the search); its image and feature sit in
// arrays beside the descriptors, read only when needed, so that examining a
// leaf misses the cache once, not three times.
struct KdFlatNode {
  uint8_t leaf;          // nonzero for a leaf
  uint8_t splitDimension;
  int16_t splitValue;
  // An inner node's high child (its low child follows it), or a leaf's
  // record.
  int32_t next;
};
struct alignas(64) KdFlatLeaf {
  uint8_t descriptor[kDescriptorLength];
};
struct KdFlatTree {
  const KdFlatNode* nodes;
  const KdFlatLeaf* leaves;
  const int32_t* leafImages;
  Keypoint* const* leafKeypoints;
  // The image of every leaf when they share one (a tree of one
  // photograph's features), otherwise -1.
  int32_t soleImage;
};

// Sum of squared byte differences, exact in integers, times 2^-18.
float descriptorDistance(const Keypoint& a, const Keypoint& b);

// Builds a tree over the list linked by Keypoint::next (at least one
// feature) in the tree slot, which is released first, so the previous tree
// is discarded. Each inner node splits the dimension of largest spread not
// yet split above it, at its truncated mean. Returns the root.
KdNode* buildKdTree(Keypoint* head, FeaturePool& pool);

// The same tree over the first limit features of the list (all of them when
// limit is negative; at least one), added to the tree slot without releasing
// it, so that several trees can live side by side.
KdNode* addKdTree(Keypoint* head, int limit, FeaturePool& pool);

// Bounded min-heap of pending subtrees (Node names one) with their
// distance bounds. When full, a push overwrites one of the last 256 slots
// in turn.
template <typename Node>
class BasicSearchQueue {
 public:
  static constexpr int kCapacity = 512;
  struct Entry {
    Node node;
    int64_t bound;
  };

  void clear() { size_ = 0; }
  bool empty() const { return size_ == 0; }
  int size() const { return size_; }
  void push(Node node, int64_t bound) {
    int slot;
    if (size_ < kCapacity) {
      slot = ++size_;
    } else {
      slot = kCapacity - (overwrites_ % 256);
      ++overwrites_;
    }
    // The new entry rises past every parent of a greater bound; the
    // parents move down into the hole instead of being swapped with it.
    while (slot > 1 && slots_[slot / 2].bound > bound) {
      slots_[slot] = slots_[slot / 2];
      slot /= 2;
    }
    slots_[slot] = {node, bound};
  }
  // The entry of the smallest bound; the queue must not be empty.
  Entry pop() {
    const Entry top = slots_[1];
    const Entry last = slots_[size_];
    --size_;
    // The last entry sinks from the root below every child of a smaller
    // bound, the smaller child (the left one among equals) moving up.
    int slot = 1;
    for (;;) {
      const int left = 2 * slot;
      if (left > size_) break;
      const int right = left + 1;
      // Slot right may lie beyond the heap (the array has room for it);
      // its stale bound is then ignored.
      const int child = left + static_cast<int>((right <= size_) & (slots_[right].bound < slots_[left].bound));
      if (!(slots_[child].bound < last.bound)) break;
      slots_[slot] = slots_[child];
      slot = child;
    }
    slots_[slot] = last;
    return top;
  }
  // Pushes into a full queue so far.
  int overwrites() const { return overwrites_; }

 private:
  Entry slots_[kCapacity + 2] = {};  // slots 1..kCapacity, and one beyond
  int size_ = 0;
  int overwrites_ = 0;
};
using SearchQueue = BasicSearchQueue<const KdNode*>;

// Approximate nearest-neighbour search over one tree.
class KdSearcher {
 public:
  static constexpr int kMaxChecks = 100;      // leaves examined at most
  static constexpr int kQueueChecks = 50;     // no alternatives queued after
  static constexpr int kEarlyStopChecks = 25;  // early stop considered from

  // maxChecks below kMaxChecks bounds the leaves examined further, for
  // searches in small trees.
  explicit KdSearcher(const KdNode* root, int maxChecks = kMaxChecks) : root_(root), maxChecks_(maxChecks) {}
  KdSearcher(const KdSearcher&) = delete;
  KdSearcher& operator=(const KdSearcher&) = delete;

  // Fills result with up to k features of other images than the query's,
  // in ascending order of distance (earlier offers first among equals),
  // each with its distance in Keypoint::distance. Returns how many were
  // found; entries beyond that are untouched.
  int findNeighbours(Keypoint** result, int k, const Keypoint& query);

  // The same search in a tree of one photograph for a feature of another
  // (otherwise it is findNeighbours), with one difference: subtrees of
  // equal bound are taken in the order they were found, where the queue
  // of findNeighbours takes them in the order its heap happens to hold
  // them. Every descent then ends at a leaf that counts, so no more
  // subtrees are kept pending than descents remain: a short sorted list
  // takes the place of the 512-entry heap, at a fraction of its cost.
  int findNeighboursInOtherTree(Keypoint** result, int k, const Keypoint& query);

  // Leaves examined by the latest search.
  int checks() const { return checks_; }
  // Distance of result entry e of the latest search (the value stored in
  // the entry's Keypoint::distance, unless told to leave features alone).
  float distance(int e) const { return distances_[static_cast<size_t>(e)]; }
  // Searches no longer write Keypoint::distance, so that searchers on
  // several threads can share a tree and its features.
  void leaveFeaturesUntouched() { marksFeatures_ = false; }

 private:
  void offer(Keypoint* feature, float distance, Keypoint** result, int k);
  // Counts a check of the leaf and offers its feature.
  void examineLeaf(const KdFlatTree& flat, const uint8_t* query, int32_t leaf, Keypoint** result, int k);
  // Whether the search ends before descending into a subtree of this
  // bound: the budget of checks spent, or past the early-stop threshold
  // with the bound, scaled like a distance, at least a tenth of the best.
  bool stopsBefore(int64_t bound, int maxChecks) const;

  const KdNode* root_;
  int maxChecks_;
  // Pending subtrees by their index in the flat tree.
  BasicSearchQueue<int32_t> queue_;
  std::vector<float> distances_;  // of the result entries, in their order
  int checks_ = 0;
  int found_ = 0;
  bool marksFeatures_ = true;
};

}  // namespace sw
