#include "features/feature_stage.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "features/candidate_matching.h"
#include "features/detector.h"
#include "features/feature_pool.h"
#include "features/feature_sizing.h"
#include "features/level_image.h"
#include "features/pair_candidates.h"

namespace sw {

namespace {

// Mean of the pixel's channels, summed in channel order.
LevelImage* greyLevelImage(const Image& image, FeaturePool& pool) {
  LevelImage* grey = allocateLevelImage(pool, image.rows, image.cols, kImagePool);
  const int channels = image.channels;
  const float divisor = static_cast<float>(channels);
  for (int r = 0; r < image.rows; ++r) {
    const float* in = image.pixel(r, 0);
    float* out = grey->row[r];
    for (int c = 0; c < image.cols; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < channels; ++k) sum += in[k];
      out[c] = sum / divisor;
      in += channels;
    }
  }
  return grey;
}

int64_t imageBytes(const Image& image) {
  return static_cast<int64_t>(image.rows) * image.cols * image.channels * 4;
}

}  // namespace

void extractAndMatchFeatures(const FeatureOptions& options, const std::string& prefix,
                             const std::vector<std::string>& names, FeatureStageOutputs& outputs,
                             MatchTable& table, ProgressReporter& progress, std::ostream& log) {
  const int n = static_cast<int>(names.size());
  // Every pool chunk goes back to the heap when the stage ends, also when a
  // photograph cannot be decoded or memory runs out.
  FeaturePool pool;
  pool.setLog(&log);
  FeatureDetector detector(pool);

  log << "[ Load images and extract SIFT features ]" << std::endl;
  outputs.imageSizes.assign(n, ImageSize{});
  outputs.featureImages.assign(n, Image{});
  outputs.featureLevels.assign(n, 0);
  outputs.gainImages.assign(n, Image{});
  outputs.gainLevels.assign(n, 0);
  outputs.metadata.assign(n, PhotoMetadata{});
  outputs.siftImageMemory = 0;
  outputs.totalFeatures = 0;
  table = MatchTable(n);
  std::vector<Keypoint*> lists(n, nullptr);
  int64_t imageMemory = 0;

  for (int i = 0; i < n; ++i) {
    log << "  Image " << i << std::endl;
    progress.update(kStageLoading, i, n - 1);
    Image& image = outputs.featureImages[i];
    outputs.metadata[i] = image.loadJpeg(
        prefix + names[i], options.applyExifOrientation ? ExifOrientation::Apply : ExifOrientation::Ignore);
    outputs.imageSizes[i] = image.size();
    const int photoRows = image.rows;
    const int photoCols = image.cols;
    while (halveForFeatures(photoRows, photoCols, image.rows, image.cols, options)) {
      image = halveImage(image);
      ++outputs.featureLevels[i];
    }

    Image& gain = outputs.gainImages[i];
    gain = image;
    outputs.gainLevels[i] = outputs.featureLevels[i];
    while (halveForGain(gain.rows, gain.cols, options)) {
      gain = halveImage(gain);
      ++outputs.gainLevels[i];
    }
    imageMemory += imageBytes(gain);

    const int startMode = detectorStartModeFor(image.rows, image.cols, options);
    const LevelImage* grey = greyLevelImage(image, pool);
    lists[i] = detector.detect(*grey, startMode);

    if (!keepFeatureImage(image.rows, image.cols, image.channels, n, options.siftMemoryBudget)) {
      image.release();
    } else {
      imageMemory += imageBytes(image);
    }
    pool.releaseAll(kImagePool);
  }
  outputs.siftImageMemory = static_cast<int>(std::min<int64_t>(imageMemory, INT32_MAX));

  Keypoint* head = joinFeatureLists(lists, outputs.totalFeatures);
  if (!head) {
    log << "No features found!" << std::endl;
    return;
  }
  if (options.pairwiseCandidates) {
    matchCandidatesByPair(head, n, options, pool, table, progress, log);
  } else {
    matchCandidates(head, n, options, pool, table, progress, log);
  }

  log << "Free SIFT storage" << std::endl;
}

}  // namespace sw
