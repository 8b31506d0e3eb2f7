// The matching half of the feature stage: one list over all images' features,
// one k-d tree, a nearest-neighbour search per feature and the ratio test,
// and the candidate correspondences written into the MatchTable.
#pragma once

#include <ostream>
#include <vector>

#include "features/feature_options.h"
#include "features/feature_pool.h"
#include "features/keypoint.h"
#include "features/match_table.h"
#include "progress/progress_reporter.h"

namespace sw {

// Joins the per-image lists (lists[i] may be null) into one list in image
// order, keeping each image's own order, and sets every feature's
// imageIndex. Returns the head (null when there is no feature) and the
// number of features in count.
Keypoint* joinFeatureLists(const std::vector<Keypoint*>& lists, int& count);

// For every feature of the joined list over n images, in list order: its
// k = max(nearestNeighbours, matchesPerFeature + 1) nearest features of
// other images (neighbour arrays in the keypoint slot, the tree in the tree
// slot) and the number of leading ones accepted by the ratio test. Then
// fills table (n x n, all counts 0) with one column per accepted neighbour:
// by image, by list order within the image, by neighbour rank. Writes the
// stage's log lines from "[ Build k-d tree           ]" on and reports
// progress stage 1 per image.
void matchCandidates(Keypoint* head, int n, const FeatureOptions& options, FeaturePool& pool, MatchTable& table,
                     ProgressReporter& progress, std::ostream& log);

}  // namespace sw
