#include "features/pair_candidates.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "features/feature_sizing.h"
#include "features/kd_tree.h"
#include "numerics/ordered_work.h"

namespace sw {

namespace {

// Leaves examined per search in one photograph's tree. Each feature is
// searched once per other photograph, so this bounds the stage's cost; a
// tree of one photograph is a fraction of the whole pile's, and on the
// hand-held survey 32 accepted as many true pairs as 100 (195 of 206) in two
// thirds of the time.
constexpr int kPairChecks = 32;

}  // namespace

void matchCandidatesByPair(Keypoint* head, int n, const FeatureOptions& options, FeaturePool& pool,
                           MatchTable& table, ProgressReporter& progress, std::ostream& log) {
  // Where each image's run of the joined list starts, and its length.
  std::vector<Keypoint*> first(static_cast<size_t>(n), nullptr);
  std::vector<int> count(static_cast<size_t>(n), 0);
  for (Keypoint* f = head; f; f = f->next) {
    if (!first[f->imageIndex]) first[f->imageIndex] = f;
    ++count[f->imageIndex];
  }

  log << "[ Build k-d tree           ]" << std::endl;
  pool.releaseAll(kTreePool);
  std::vector<const KdNode*> roots(static_cast<size_t>(n), nullptr);
  for (int j = 0; j < n; ++j)
    if (count[j] > 0) roots[j] = addKdTree(first[j], count[j], pool);

  log << "[ Find nearest neighbours  ]" << std::endl;
  // The nearest and the second nearest of image j: a true partner stands out
  // from the rest of that one image.
  const int k = 2;
  std::vector<std::vector<std::vector<std::pair<const Keypoint*, const Keypoint*>>>> pairs(
      static_cast<size_t>(n), std::vector<std::vector<std::pair<const Keypoint*, const Keypoint*>>>(n));
  // Each image's features are searched as one item, on a worker with its
  // own searchers over the shared trees; an item fills only its own row of
  // pairs, so the rows are those of one thread.
  const int threads = std::max(1, std::min(options.threads, n));
  std::vector<std::vector<std::unique_ptr<KdSearcher>>> searchers(static_cast<size_t>(threads));
  for (std::vector<std::unique_ptr<KdSearcher>>& own : searchers) {
    own.resize(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
      if (roots[j]) {
        own[j] = std::make_unique<KdSearcher>(roots[j], kPairChecks);
        own[j]->leaveFeaturesUntouched();
      }
  }
  // An image is announced before its search as far as the calling thread
  // knows: the first at the start, each next one when the one before it is
  // finished.
  auto announceFrom = [&](int i) {
    while (i < n && count[i] == 0) ++i;
    if (i == n) return;
    log << "  Image " << i << std::endl;
    progress.update(kStageMatching, i, n - 1);
  };
  announceFrom(0);
  runOrdered(
      n, threads, n,
      [&](int i, int worker) {
        std::vector<Keypoint*> found(static_cast<size_t>(k));
        std::vector<double> distances(static_cast<size_t>(k));
        const Keypoint* f = first[i];
        for (int c = 0; c < count[i]; ++c, f = f->next) {
          for (int j = 0; j < n; ++j) {
            KdSearcher* searcher = searchers[worker][j].get();
            if (j == i || !searcher) continue;
            const int got = searcher->findNeighbours(found.data(), k, *f);
            for (int e = 0; e < got; ++e) distances[e] = searcher->distance(e);
            if (acceptedMatchCount(distances.data(), got, k, 1, options.pairMatchRatio) > 0)
              pairs[i][j].push_back({f, found[0]});
          }
        }
      },
      [&](int i) {
        if (count[i] > 0) announceFrom(i + 1);
      });

  log << "[ Build match array        ]" << std::endl;
  log << "[ Allocate Space for match array ]" << std::endl;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const int m = static_cast<int>(pairs[i][j].size());
      table.counts[i][j] = m;
      ImageMatch& match = table.matches[i][j];
      match.pointsI.resize(2, m);
      match.pointsJ.resize(2, m);
    }
  for (int i = 0; i < n; ++i) {
    if (count[i] > 0) log << "  Image " << i << std::endl;
    for (int j = 0; j < n; ++j) {
      ImageMatch& match = table.matches[i][j];
      for (int c = 0; c < static_cast<int>(pairs[i][j].size()); ++c) {
        const Keypoint* f = pairs[i][j][c].first;
        const Keypoint* g = pairs[i][j][c].second;
        match.pointsI.at(0, c) = static_cast<float>(f->row);
        match.pointsI.at(1, c) = static_cast<float>(f->col);
        match.pointsJ.at(0, c) = static_cast<float>(g->row);
        match.pointsJ.at(1, c) = static_cast<float>(g->col);
      }
    }
  }
}

}  // namespace sw
