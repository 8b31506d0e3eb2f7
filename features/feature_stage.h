// The first stage of a full run: decode and reduce every photograph, detect
// and describe its features, match them across all images (per image pair,
// or over one k-d tree of the whole pile) and fill the MatchTable with
// candidate correspondences.
#pragma once

#include <ostream>

#include "features/feature_options.h"
#include "features/match_table.h"
#include "features/photographs.h"
#include "progress/progress_reporter.h"

namespace sw {

// What the feature stage reports besides the photographs' data.
struct FeatureSummary {
  int siftImageMemory = 0;  // bytes held by the kept feature and gain images
  int totalFeatures = 0;
};

// Reads photos.imagePath(i) for every name of photos and fills the rest of
// photos: sizes, feature images and levels, gain images and levels, EXIF
// metadata and the EXIF choice the photographs were read with. The table is
// replaced by one of the names' size holding the candidate matches, in
// feature-image pixels. Throws JpegError naming a photograph that cannot be
// decoded.
FeatureSummary extractAndMatchFeatures(const FeatureOptions& options, Photographs& photos, MatchTable& table,
                                       ProgressReporter& progress, std::ostream& log);

}  // namespace sw
