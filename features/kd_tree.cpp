#include "features/kd_tree.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace sw {

namespace {

inline float bytesDistance(const uint8_t* a, const uint8_t* b) {
  int32_t sum = 0;
  for (int k = 0; k < kDescriptorLength; ++k) {
    const int32_t d = static_cast<int32_t>(a[k]) - static_cast<int32_t>(b[k]);
    sum += d * d;
  }
  return static_cast<float>(sum) * kDistanceScale;
}

// The children of an inner node of a flat tree on the query's side and on
// the other, and the query's byte minus the split value. The side of a
// split is a coin toss to the branch predictor, so both are chosen by
// selection rather than by a jump.
struct SplitSides {
  int32_t near, far, diff;
};
inline SplitSides splitSides(const KdFlatNode* nodes, const uint8_t* query, int32_t node) {
  const KdFlatNode& inner = nodes[node];
  const int32_t diff = static_cast<int32_t>(query[inner.splitDimension]) - inner.splitValue;
  // All ones when the query lies on the low side.
  const int32_t lowSide = diff >> 31;
  const int32_t lowChild = node + 1, highChild = inner.next;
  const int32_t near = highChild ^ ((lowChild ^ highChild) & lowSide);
  return {near, lowChild ^ highChild ^ near, diff};
}

// The leaf a descent from node reaches on the query's side of every split.
inline int32_t nearestLeaf(const KdFlatNode* nodes, const uint8_t* query, int32_t node) {
  while (!nodes[node].leaf) {
    const KdFlatNode& inner = nodes[node];
    node = static_cast<int32_t>(query[inner.splitDimension]) - inner.splitValue < 0 ? node + 1 : inner.next;
  }
  return node;
}

KdNode* newNode(KdNode* place, KdNode* parent) {
  auto* node = new (place) KdNode();
  node->parent = parent;
  return node;
}

// Chooses the split of a build list of count features (count >= 2), never
// a dimension in usedDimensions (bit d set: split above this node).
void chooseSplit(const Keypoint* list, int count, uint64_t usedDimensions, int32_t& dimension, int32_t& value) {
  float means[kDescriptorLength] = {};
  for (const Keypoint* f = list; f; f = f->buildNext)
    for (int d = 0; d < kDescriptorLength; ++d) means[d] += static_cast<float>(f->descriptor[d]);
  const float n = static_cast<float>(count);
  for (int d = 0; d < kDescriptorLength; ++d) means[d] /= n;
  float spreads[kDescriptorLength] = {};
  for (const Keypoint* f = list; f; f = f->buildNext)
    for (int d = 0; d < kDescriptorLength; ++d) {
      const float e = static_cast<float>(f->descriptor[d]) - means[d];
      spreads[d] += e * e;
    }
  int best = 0;
  float bestSpread = 0.0f;
  for (int d = 0; d < kDescriptorLength; ++d) {
    if (usedDimensions & (uint64_t{1} << d)) continue;
    if (spreads[d] > bestSpread) {
      bestSpread = spreads[d];
      best = d;
    }
  }
  dimension = best;
  value = static_cast<int32_t>(means[best]);
}

struct BuildTask {
  KdNode* parent;
  KdNode** link;  // where the new node is stored
  Keypoint* list;
  int count;
  uint64_t usedDimensions;
};

// The search copy of a tree of count leaves (2 count - 1 nodes), in the
// pool beside it.
const KdFlatTree* flattenTree(const KdNode* root, int count, FeaturePool& pool) {
  const size_t nodeCount = 2 * static_cast<size_t>(count) - 1;
  auto* nodes = pool.allocateArray<KdFlatNode>(nodeCount, kTreePool);
  // Leaf records start on a cache line.
  const size_t line = alignof(KdFlatLeaf);
  auto* raw = static_cast<unsigned char*>(pool.allocate(count * sizeof(KdFlatLeaf) + line, kTreePool));
  auto* leaves = reinterpret_cast<KdFlatLeaf*>(raw + (line - reinterpret_cast<uintptr_t>(raw) % line) % line);
  auto* images = pool.allocateArray<int32_t>(count, kTreePool);
  auto* keypoints = pool.allocateArray<Keypoint*>(count, kTreePool);
  int32_t nextNode = 0, nextLeaf = 0;
  int32_t soleImage = -2;  // no leaf yet
  // Depth-first, low child first; an inner node learns where its high
  // child went once its low subtree is laid out.
  struct Visit {
    const KdNode* node;
    int32_t parent;  // the inner node whose high child this is, or -1
  };
  std::vector<Visit> stack{{root, -1}};
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    const int32_t index = nextNode++;
    if (visit.parent >= 0) nodes[visit.parent].next = index;
    KdFlatNode& flat = nodes[index];
    const KdNode* node = visit.node;
    if (node->leaf) {
      flat = {1, 0, 0, nextLeaf};
      std::copy(node->leafDescriptor, node->leafDescriptor + kDescriptorLength, leaves[nextLeaf].descriptor);
      images[nextLeaf] = node->leafImage;
      keypoints[nextLeaf] = node->keypoint;
      ++nextLeaf;
      if (soleImage == -2) {
        soleImage = node->leafImage;
      } else if (soleImage != node->leafImage) {
        soleImage = -1;
      }
      continue;
    }
    flat = {0, static_cast<uint8_t>(node->splitDimension), static_cast<int16_t>(node->splitValue), -1};
    stack.push_back({node->high, index});
    stack.push_back({node->low, -1});
  }
  auto* tree = new (pool.allocate(sizeof(KdFlatTree), kTreePool)) KdFlatTree{nodes, leaves, images, keypoints, std::max(soleImage, -1)};
  return tree;
}

}  // namespace

float descriptorDistance(const Keypoint& a, const Keypoint& b) { return bytesDistance(a.descriptor, b.descriptor); }

KdNode* buildKdTree(Keypoint* head, FeaturePool& pool) {
  pool.releaseAll(kTreePool);
  return addKdTree(head, -1, pool);
}

KdNode* addKdTree(Keypoint* head, int limit, FeaturePool& pool) {
  // The build list runs in reverse list order.
  Keypoint* previous = nullptr;
  int count = 0;
  for (Keypoint* f = head; f && count != limit; f = f->next) {
    f->buildNext = previous;
    previous = f;
    ++count;
  }
  KdNode* root = nullptr;
  // Every inner node splits its features into two non-empty halves, so a
  // tree of count leaves has 2 count - 1 nodes: taken from the pool at
  // once rather than one small block at a time.
  KdNode* places = pool.allocateArray<KdNode>(2 * static_cast<size_t>(std::max(count, 1)) - 1, kTreePool);
  size_t used = 0;
  // Depth-first with an explicit stack (low child before high child):
  // many equal descriptors make a path as long as their number.
  std::vector<BuildTask> stack;
  stack.push_back({nullptr, &root, previous, count, 0});
  while (!stack.empty()) {
    const BuildTask task = stack.back();
    stack.pop_back();
    KdNode* node = newNode(places + used++, task.parent);
    *task.link = node;
    if (task.count == 1) {
      node->leaf = 1;
      node->keypoint = task.list;
      node->leafImage = task.list->imageIndex;
      std::copy(task.list->descriptor, task.list->descriptor + kDescriptorLength, node->leafDescriptor);
      continue;
    }
    chooseSplit(task.list, task.count, task.usedDimensions, node->splitDimension, node->splitValue);
    Keypoint* low = nullptr;
    Keypoint* high = nullptr;
    int lowCount = 0;
    int highCount = 0;
    for (Keypoint* f = task.list; f;) {
      Keypoint* following = f->buildNext;
      if (static_cast<int32_t>(f->descriptor[node->splitDimension]) <= node->splitValue) {
        f->buildNext = low;
        low = f;
        ++lowCount;
      } else {
        f->buildNext = high;
        high = f;
        ++highCount;
      }
      f = following;
    }
    if (!low) {
      low = high;
      high = high->buildNext;
      low->buildNext = nullptr;
      lowCount = 1;
      --highCount;
    } else if (!high) {
      high = low;
      low = low->buildNext;
      high->buildNext = nullptr;
      highCount = 1;
      --lowCount;
    }
    const uint64_t used = task.usedDimensions | (uint64_t{1} << node->splitDimension);
    // Pushed high first so that the low child is built first.
    stack.push_back({node, &node->high, high, highCount, used});
    stack.push_back({node, &node->low, low, lowCount, used});
  }
  root->flat = flattenTree(root, count, pool);
  return root;
}

void KdSearcher::offer(Keypoint* feature, float distance, Keypoint** result, int k) {
  float* distances = distances_.data();
  if (found_ == k && !(distance < distances[found_ - 1])) return;
  if (marksFeatures_) feature->distance = distance;
  int position = found_ < k ? found_ : k - 1;
  // Shift every entry of strictly greater distance back by one.
  while (position > 0 && distances[position - 1] > distance) {
    result[position] = result[position - 1];
    distances[position] = distances[position - 1];
    --position;
  }
  result[position] = feature;
  distances[position] = distance;
  if (found_ < k) ++found_;
}

void KdSearcher::examineLeaf(const KdFlatTree& flat, const uint8_t* query, int32_t leaf, Keypoint** result, int k) {
  ++checks_;
  const float distance = bytesDistance(query, flat.leaves[leaf].descriptor);
  // Most leaves are no closer than the furthest of a full result.
  if (found_ < k || distance < distances_[static_cast<size_t>(found_ - 1)])
    offer(flat.leafKeypoints[leaf], distance, result, k);
}

bool KdSearcher::stopsBefore(int64_t bound, int maxChecks) const {
  if (checks_ >= maxChecks) return true;
  return checks_ >= kEarlyStopChecks && found_ > 0 &&
         !(0.1f * distances_[0] > static_cast<float>(bound) * kDistanceScale);
}

int KdSearcher::findNeighbours(Keypoint** result, int k, const Keypoint& query) {
  queue_.clear();
  found_ = 0;
  checks_ = 0;
  if (!root_ || k <= 0) return 0;
  if (distances_.size() < static_cast<size_t>(k)) distances_.resize(static_cast<size_t>(k));
  uint8_t q[kDescriptorLength];
  std::copy(query.descriptor, query.descriptor + kDescriptorLength, q);
  const int32_t queryImage = query.imageIndex;
  const KdFlatNode* nodes = root_->flat->nodes;
  const KdFlatTree& flat = *root_->flat;
  // A tree of another photograph than the query's: no leaf is its own.
  const bool everyLeafOther = flat.soleImage >= 0 && flat.soleImage != query.imageIndex;
  int32_t node = 0;
  int64_t bound = 0;
  for (;;) {
    if (checks_ < kQueueChecks) {
      while (!nodes[node].leaf) {
        const SplitSides sides = splitSides(nodes, q, node);
        queue_.push(sides.far, bound + static_cast<int64_t>(sides.diff) * sides.diff);
        node = sides.near;
      }
    } else {
      node = nearestLeaf(nodes, q, node);
    }
    const int32_t leaf = nodes[node].next;
    if (everyLeafOther || flat.leafImages[leaf] != queryImage) {
      examineLeaf(flat, q, leaf, result, k);
    }
    if (queue_.empty()) break;
    const auto next = queue_.pop();
    if (stopsBefore(next.bound, maxChecks_)) break;
    node = next.node;
    bound = next.bound;
  }
  return found_;
}

int KdSearcher::findNeighboursInOtherTree(Keypoint** result, int k, const Keypoint& query) {
  if (!root_ || k <= 0) return findNeighbours(result, k, query);
  const KdFlatTree& flat = *root_->flat;
  if (flat.soleImage < 0 || flat.soleImage == query.imageIndex) return findNeighbours(result, k, query);
  found_ = 0;
  checks_ = 0;
  if (distances_.size() < static_cast<size_t>(k)) distances_.resize(static_cast<size_t>(k));
  uint8_t q[kDescriptorLength];
  std::copy(query.descriptor, query.descriptor + kDescriptorLength, q);
  const KdFlatNode* nodes = flat.nodes;
  const int maxChecks = std::min(maxChecks_, kMaxChecks);
  // Pending subtrees from slot head to slot size, in ascending order of
  // bound, earlier ones first among equals. A pop advances head, so the
  // slots in use never pass the number of descents.
  struct Pending {
    int32_t bound;
    int32_t node;
  };
  Pending pending[kMaxChecks];
  int head = 0;
  int size = 0;
  int32_t node = 0;
  int32_t bound = 0;
  for (;;) {
    // Descents that may follow this one; a subtree beyond that many
    // smaller ones would never be taken.
    const int room = std::max(maxChecks - checks_ - 1, 0);
    size = std::min(size, head + room);
    if (checks_ >= kQueueChecks) node = nearestLeaf(nodes, q, node);
    while (!nodes[node].leaf) {
      const SplitSides sides = splitSides(nodes, q, node);
      const int32_t farBound = bound + sides.diff * sides.diff;
      const int32_t far = sides.far;
      node = sides.near;
      if (size - head == room) {
        // Full: the new subtree replaces the last one if it comes first.
        if (room == 0 || !(farBound < pending[size - 1].bound)) continue;
        --size;
      }
      int slot = size++;
      while (slot > head && pending[slot - 1].bound > farBound) {
        pending[slot] = pending[slot - 1];
        --slot;
      }
      pending[slot] = {farBound, far};
    }
    examineLeaf(flat, q, nodes[node].next, result, k);
    if (head == size) break;
    const Pending next = pending[head++];
    if (stopsBefore(next.bound, maxChecks)) break;
    node = next.node;
    bound = next.bound;
  }
  return found_;
}

}  // namespace sw
