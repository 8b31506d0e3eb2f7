#include "features/pair_candidates.h"

#include <algorithm>
#include <memory>
#include <sstream>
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

void matchCandidatesByPair(Keypoint* head, int n, const FeatureOptions& options, MatchTable& table,
                           ProgressReporter& progress, std::ostream& log) {
  // Where each image's run of the joined list starts, and its length.
  std::vector<Keypoint*> first(static_cast<size_t>(n), nullptr);
  std::vector<int> count(static_cast<size_t>(n), 0);
  for (Keypoint* f = head; f; f = f->next) {
    if (!first[f->imageIndex]) first[f->imageIndex] = f;
    ++count[f->imageIndex];
  }

  log << "[ Build k-d tree           ]" << std::endl;
  // One tree per image, each in a pool of its own so that the trees are
  // built side by side (an image's build touches only its own features).
  // What a build logs is handed on in image order, as is its failure.
  const int threads = std::max(1, options.threads);
  std::vector<std::unique_ptr<FeaturePool>> treePools(static_cast<size_t>(n));
  std::vector<std::ostringstream> treeLogs(static_cast<size_t>(n));
  std::vector<const KdNode*> roots(static_cast<size_t>(n), nullptr);
  for (int j = 0; j < n; ++j) {
    treePools[j] = std::make_unique<FeaturePool>();
    treePools[j]->setLog(&treeLogs[j]);
  }
  runOrdered(
      n, std::min(threads, n), std::min(threads, n),
      [&](int j, int) {
        if (count[j] > 0) roots[j] = addKdTree(first[j], count[j], *treePools[j]);
      },
      [&](int j) { log << treeLogs[j].str(); });

  log << "[ Find nearest neighbours  ]" << std::endl;
  // The nearest and the second nearest of image j: a true partner stands out
  // from the rest of that one image.
  const int k = 2;
  std::vector<std::vector<std::vector<std::pair<const Keypoint*, const Keypoint*>>>> pairs(
      static_cast<size_t>(n), std::vector<std::vector<std::pair<const Keypoint*, const Keypoint*>>>(n));
  // The features are searched in runs of consecutive features of one image,
  // each run on a worker with its own searchers over the shared trees and
  // into its own lists; the lists of an image's runs are joined in run
  // order, so every image's pairs come out in feature order as from one
  // loop. Runs rather than whole images keep both threads busy when there
  // are few photographs.
  struct Run {
    int image;
    int firstFeature;
    int features;
  };
  std::vector<Run> runs;
  const int runLength = 256;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < count[i]; c += runLength) runs.push_back({i, c, std::min(runLength, count[i] - c)});
  const int runCount = static_cast<int>(runs.size());
  const int workers = std::max(1, std::min(threads, runCount));
  std::vector<std::vector<std::unique_ptr<KdSearcher>>> searchers(static_cast<size_t>(workers));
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
  std::vector<std::vector<std::vector<std::pair<const Keypoint*, const Keypoint*>>>> runPairs(
      static_cast<size_t>(runCount));
  std::vector<const Keypoint*> runStart(static_cast<size_t>(runCount), nullptr);
  for (int r = 0; r < runCount; ++r) {
    if (runs[r].firstFeature == 0) {
      runStart[r] = first[runs[r].image];
      continue;
    }
    const Keypoint* f = runStart[r - 1];
    for (int c = 0; c < runLength; ++c) f = f->next;
    runStart[r] = f;
  }
  runOrdered(
      runCount, workers, 2 * workers,
      [&](int r, int worker) {
        const int i = runs[r].image;
        std::vector<std::vector<std::pair<const Keypoint*, const Keypoint*>>>& own = runPairs[r];
        own.resize(static_cast<size_t>(n));
        std::vector<Keypoint*> found(static_cast<size_t>(k));
        std::vector<double> distances(static_cast<size_t>(k));
        // The run goes through one tree at a time, so that the tree in
        // use stays in the cache; each image's list is still filled in
        // feature order.
        for (int j = 0; j < n; ++j) {
          KdSearcher* searcher = searchers[worker][j].get();
          if (j == i || !searcher) continue;
          const Keypoint* f = runStart[r];
          for (int c = 0; c < runs[r].features; ++c, f = f->next) {
            const int got = searcher->findNeighboursInOtherTree(found.data(), k, *f);
            for (int e = 0; e < got; ++e) distances[e] = searcher->distance(e);
            if (acceptedMatchCount(distances.data(), got, k, 1, options.pairMatchRatio) > 0)
              own[j].push_back({f, found[0]});
          }
        }
      },
      [&](int r) {
        const int i = runs[r].image;
        for (int j = 0; j < n; ++j) {
          auto& from = runPairs[r][j];
          pairs[i][j].insert(pairs[i][j].end(), from.begin(), from.end());
        }
        runPairs[r] = {};
        const bool lastOfImage = r + 1 == runCount || runs[r + 1].image != i;
        if (lastOfImage) announceFrom(i + 1);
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
