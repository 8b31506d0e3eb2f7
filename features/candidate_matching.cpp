/*
 * Links the features of all images into one list, then walks it twice to fill the match table. The
 * first walk searches neighbours and counts the accepted pairs per image pair; the second writes
 * coordinates into arrays sized from those counts. joinFeatureLists has to run first, because the
 * imageIndex it sets selects the table cell.
 */
#include "features/candidate_matching.h"

#include <algorithm>

#include "features/feature_sizing.h"
#include "features/kd_tree.h"

namespace sw {

Keypoint* joinFeatureLists(const std::vector<Keypoint*>& lists, int& count) {
  Keypoint* head = nullptr;
  Keypoint* tail = nullptr;
  count = 0;
  for (size_t i = 0; i < lists.size(); ++i) {
    if (!lists[i]) continue;
    if (tail) {
      // Relinks the features without copying them, so an earlier image's list now runs on into the
      // later ones.
      tail->next = lists[i];
    } else {
      head = lists[i];
    }
    for (Keypoint* f = lists[i]; f; f = f->next) {
      f->imageIndex = static_cast<int32_t>(i);
      ++count;
      tail = f;
    }
  }
  return head;
}

void matchCandidates(Keypoint* head, int n, const FeatureOptions& options, FeaturePool& pool, MatchTable& table,
                     ProgressReporter& progress, std::ostream& log) {
  log << "[ Build k-d tree           ]" << std::endl;
  const KdNode* root = buildKdTree(head, pool);

  log << "[ Find nearest neighbours  ]" << std::endl;
  // At least one neighbour, whatever the settings, so that the arrays and
  // the reference distance exist.
  const int k = std::max({options.nearestNeighbours, options.matchesPerFeature + 1, 1});
  KdSearcher searcher(root);
  std::vector<double> distances(static_cast<size_t>(k));
  int previousImage = -1;
  for (Keypoint* f = head; f; f = f->next) {
    if (f->imageIndex != previousImage) {
      previousImage = f->imageIndex;
      log << "  Image " << previousImage << std::endl;
      progress.update(kStageMatching, previousImage, n - 1);
    }
    f->neighbours = pool.allocateArray<Keypoint*>(static_cast<size_t>(k), kKeypointPool);
    const int found = searcher.findNeighbours(f->neighbours, k, *f);
    // The distance sits in the neighbour itself, which several features can share, so it is copied
    // out before the next search.
    for (int e = 0; e < found; ++e) distances[e] = f->neighbours[e]->distance;
    f->matchCount = acceptedMatchCount(distances.data(), found, k, options.matchesPerFeature, options.matchRatio);
    // Counts are directed: a feature of image 0 accepting one of image 1 raises counts[0][1], not
    // counts[1][0].
    for (int e = 0; e < f->matchCount; ++e) ++table.counts[f->imageIndex][f->neighbours[e]->imageIndex];
  }

  log << "[ Build match array        ]" << std::endl;
  log << "[ Allocate Space for match array ]" << std::endl;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      table.matches[i][j].pointsI.resize(2, table.counts[i][j]);
      table.matches[i][j].pointsJ.resize(2, table.counts[i][j]);
    }

  std::vector<std::vector<int>> fill(n, std::vector<int>(n, 0));
  previousImage = -1;
  for (const Keypoint* f = head; f; f = f->next) {
    const int i = f->imageIndex;
    if (i != previousImage) {
      previousImage = i;
      log << "  Image " << i << std::endl;
    }
    for (int e = 0; e < f->matchCount; ++e) {
      const Keypoint* g = f->neighbours[e];
      const int j = g->imageIndex;
      // Takes the next free column of the pair: with counts[i][j] at 3, the columns are 0, 1 and
      // 2. Both walks must see the same matchCount and neighbours, or columns would run past the
      // arrays.
      const int c = fill[i][j]++;
      ImageMatch& match = table.matches[i][j];
      match.pointsI.at(0, c) = static_cast<float>(f->row);
      match.pointsI.at(1, c) = static_cast<float>(f->col);
      match.pointsJ.at(0, c) = static_cast<float>(g->row);
      match.pointsJ.at(1, c) = static_cast<float>(g->col);
    }
  }
}

}  // namespace sw
