// Candidate matching judged per image pair: one k-d tree per image, and for
// every feature a nearest-neighbour search in every other image's tree with
// the ratio test applied within that image alone.
//
// Over one tree of the whole pile, an image with many features (a noise-like
// texture) fills the neighbour lists of every other image's features, so
// their true partners no longer look distinctive and drop out. Judged per
// pair, the candidates of images i and j depend on those two images only:
// adding unrelated photographs changes nothing between the others.
#pragma once

#include <ostream>

#include "features/feature_options.h"
#include "features/feature_pool.h"
#include "features/keypoint.h"
#include "features/match_table.h"
#include "progress/progress_reporter.h"

namespace sw {

// For every feature of the joined list over n images (image order, as
// joinFeatureLists leaves it) and every other image j that has features:
// its two nearest features of image j (at most 32 leaves examined), and the
// nearest becomes a candidate
// when it is closer than pairMatchRatio times the second
// (acceptedMatchCount with k = 2 and at most one match). Fills table (n x n, all counts 0)
// by image, by list order within the image. Writes the same stage log lines
// and progress as matchCandidates. The trees live in pools of their own
// for the call.
void matchCandidatesByPair(Keypoint* head, int n, const FeatureOptions& options, MatchTable& table,
                           ProgressReporter& progress, std::ostream& log);

}  // namespace sw
