// The first stage of a full run: decode and reduce every photograph, detect
// and describe its features, match them across all images (per image pair,
// or over one k-d tree of the whole pile) and fill the MatchTable with
// candidate correspondences.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "features/feature_options.h"
#include "features/match_table.h"
#include "image/image.h"
#include "progress/progress_reporter.h"

namespace sw {

// What the feature stage leaves for the rest of the run, per image.
struct FeatureStageOutputs {
  std::vector<ImageSize> imageSizes;   // full photograph
  std::vector<Image> featureImages;    // kept reduced copies (may be empty)
  std::vector<int> featureLevels;      // halvings photograph -> feature image
  std::vector<Image> gainImages;       // small copies for gain compensation
  std::vector<int> gainLevels;         // halvings photograph -> gain image
  std::vector<PhotoMetadata> metadata; // EXIF orientation and focal length
  int siftImageMemory = 0;             // bytes held by the images above
  int totalFeatures = 0;
};

// The path of image i is prefix + names[i]. table must be sized to the
// number of names with every count 0. Throws JpegError naming a photograph
// that cannot be decoded.
void extractAndMatchFeatures(const FeatureOptions& options, const std::string& prefix,
                             const std::vector<std::string>& names, FeatureStageOutputs& outputs,
                             MatchTable& table, ProgressReporter& progress, std::ostream& log);

}  // namespace sw
