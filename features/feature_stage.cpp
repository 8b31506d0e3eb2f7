#include "features/feature_stage.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "features/detector.h"
#include "features/feature_pool.h"
#include "features/feature_sizing.h"
#include "features/kd_tree.h"
#include "features/level_image.h"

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
  outputs.siftImageMemory = 0;
  outputs.totalFeatures = 0;
  table = MatchTable(n);
  std::vector<Keypoint*> lists(n, nullptr);
  int64_t imageMemory = 0;

  for (int i = 0; i < n; ++i) {
    log << "  Image " << i << std::endl;
    progress.update(kStageLoading, i, n - 1);
    Image& image = outputs.featureImages[i];
    image.loadJpeg(prefix + names[i]);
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

  int first = 0;
  while (first < n && !lists[first]) ++first;
  if (first == n) {
    log << "No features found!" << std::endl;
    return;
  }

  // One list over all images, in image order; within an image the
  // detector's order.
  Keypoint* head = lists[first];
  Keypoint* tail = nullptr;
  for (int i = first; i < n; ++i) {
    if (!lists[i]) continue;
    if (tail) tail->next = lists[i];
    for (Keypoint* f = lists[i]; f; f = f->next) {
      f->imageIndex = i;
      ++outputs.totalFeatures;
      tail = f;
    }
  }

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
    for (int e = 0; e < found; ++e) distances[e] = f->neighbours[e]->distance;
    f->matchCount = acceptedMatchCount(distances.data(), found, k, options.matchesPerFeature, options.matchRatio);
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
      const int c = fill[i][j]++;
      ImageMatch& match = table.matches[i][j];
      match.pointsI.at(0, c) = static_cast<float>(f->row);
      match.pointsI.at(1, c) = static_cast<float>(f->col);
      match.pointsJ.at(0, c) = static_cast<float>(g->row);
      match.pointsJ.at(1, c) = static_cast<float>(g->col);
    }
  }

  log << "Free SIFT storage" << std::endl;
}

}  // namespace sw
