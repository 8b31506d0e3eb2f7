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

FeatureSummary extractAndMatchFeatures(const FeatureOptions& options, Photographs& photos, MatchTable& table,
                                       ProgressReporter& progress, std::ostream& log) {
  const int n = static_cast<int>(photos.imageNames.size());
  // Every pool chunk goes back to the heap when the stage ends, also when a
  // photograph cannot be decoded or memory runs out.
  FeaturePool pool;
  pool.setLog(&log);
  FeatureDetector detector(pool);

  log << "[ Load images and extract SIFT features ]" << std::endl;
  const ExifOrientation exif = options.applyExifOrientation ? ExifOrientation::Apply : ExifOrientation::Ignore;
  photos.exifOrientation = exif;
  photos.imageSizes.assign(n, ImageSize{});
  photos.featureImages.assign(n, Image{});
  photos.featureLevels.assign(n, 0);
  photos.gainImages.assign(n, Image{});
  photos.gainLevels.assign(n, 0);
  photos.photoMetadata.assign(n, PhotoMetadata{});
  FeatureSummary summary;
  table = MatchTable(n);
  std::vector<Keypoint*> lists(n, nullptr);
  int64_t imageMemory = 0;

  for (int i = 0; i < n; ++i) {
    log << "  Image " << i << std::endl;
    progress.update(kStageLoading, i, n - 1);
    Image& image = photos.featureImages[i];
    photos.photoMetadata[i] = image.loadJpeg(photos.imagePath(i), exif);
    photos.imageSizes[i] = image.size();
    const int featureLevel = featureHalvings(image.size(), options);
    for (int h = 0; h < featureLevel; ++h) image = halveImage(image);
    photos.featureLevels[i] = featureLevel;

    Image& gain = photos.gainImages[i];
    gain = image;
    const int gainLevel = gainHalvings(image.size(), options);
    for (int h = 0; h < gainLevel; ++h) gain = halveImage(gain);
    photos.gainLevels[i] = featureLevel + gainLevel;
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
  summary.siftImageMemory = static_cast<int>(std::min<int64_t>(imageMemory, INT32_MAX));

  Keypoint* head = joinFeatureLists(lists, summary.totalFeatures);
  if (!head) {
    log << "No features found!" << std::endl;
    return summary;
  }
  if (options.pairwiseCandidates) {
    matchCandidatesByPair(head, n, options, pool, table, progress, log);
  } else {
    matchCandidates(head, n, options, pool, table, progress, log);
  }

  log << "Free SIFT storage" << std::endl;
  return summary;
}

}  // namespace sw
