/*
 * Times feature detection and matching on three fixed photo sets, from a single detector run up to
 * the whole stage starting at the JPEG files. Except in the whole-stage benchmark, photographs are
 * decoded, reduced and turned grey before the timed loop, and the two matching benchmarks also
 * detect their features there. Working data lives in a FeaturePool whose slots are released as a
 * whole, so the slot chosen for an image decides how long it lasts. The keypoints of a set form
 * one linked list in image order, which both matching benchmarks take as input.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "features/detector.h"
#include "features/feature_pool.h"
#include "features/feature_sizing.h"
#include "features/feature_stage.h"
#include "features/kd_tree.h"
#include "features/level_image.h"
#include "features/pair_candidates.h"
#include "image/image.h"
#include "progress/log_stream.h"

namespace {

using namespace sw;

const std::string kData = SW_SHARED_DATA;

struct PhotoSet {
  const char* folder;
  std::vector<std::string> names;
};

// The matching and stage benchmarks pick a set by its position here, 0 to 2, while their labels
// are written separately, so a new order must be repeated in the BENCHMARK_CAPTURE lines.
const PhotoSet kSets[] = {
    {"budapest", {"budapest1.jpg", "budapest2.jpg", "budapest3.jpg", "budapest4.jpg", "budapest5.jpg", "budapest6.jpg"}},
    {"weir", {"weir_1.jpg", "weir_2.jpg", "weir_3.jpg", "weir_noise.jpg"}},
    {"exposure", {"exposure_error_1.jpg", "exposure_error_2.jpg"}},
};

// The photograph reduced to the default feature size, as the stage does it.
Image featureImage(const std::string& path, const FeatureOptions& options) {
  Image image;
  image.loadJpeg(path);
  // The original size is kept because image is replaced at each halving, and halveForFeatures is
  // given both the original and the current size.
  const int rows = image.rows, cols = image.cols;
  while (halveForFeatures(rows, cols, image.rows, image.cols, options)) image = halveImage(image);
  return image;
}

// Averages the channels with equal weight: 30, 60 and 90 give 60, and a one-channel image keeps
// its values. The pool owns the result, which lasts until its slot is released.
LevelImage* greyImage(const Image& image, FeaturePool& pool, int slot) {
  LevelImage* grey = allocateLevelImage(pool, image.rows, image.cols, slot);
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c) {
      const float* p = image.pixel(r, c);
      float sum = 0.0f;
      for (int k = 0; k < image.channels; ++k) sum += p[k];
      grey->at(r, c) = sum / static_cast<float>(image.channels);
    }
  return grey;
}

// Detection (pyramid, extrema, orientations, descriptors) of one photograph
// at the default feature size.
void BM_Detect(benchmark::State& state, std::string path) {
  const FeatureOptions options;
  const Image image = featureImage(path, options);
  FeaturePool pool;
  // The grey input sits in the tree slot because the loop releases the image and keypoint slots
  // after every iteration; in either of those it would be gone by the second pass.
  const LevelImage* grey = greyImage(image, pool, kTreePool);
  const int startMode = detectorStartModeFor(image.rows, image.cols, options);
  FeatureDetector detector(pool);
  int features = 0;
  for (auto _ : state) {
    Keypoint* head = detector.detect(*grey, startMode);
    // Counting walks the list, so it must come before the keypoint slot is released below.
    features = countKeypoints(head);
    benchmark::DoNotOptimize(head);
    pool.releaseAll(kImagePool);
    pool.releaseAll(kKeypointPool);
  }
  state.counters["features"] = features;
  state.counters["rows"] = image.rows;
  state.counters["cols"] = image.cols;
}
BENCHMARK_CAPTURE(BM_Detect, weir_1, kData + "/weir/weir_1.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, budapest1, kData + "/budapest/budapest1.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, exposure_error_1, kData + "/exposure/exposure_error_1.jpg")
    ->Unit(benchmark::kMillisecond);

// The features of a whole set at the default feature size, joined in image
// order with their image indices set.
Keypoint* detectSet(const PhotoSet& photos, const FeatureOptions& options, FeaturePool& pool, int& total) {
  FeatureDetector detector(pool);
  Keypoint* head = nullptr;
  Keypoint* tail = nullptr;
  total = 0;
  for (size_t i = 0; i < photos.names.size(); ++i) {
    const Image image = featureImage(kData + "/" + photos.folder + "/" + photos.names[i], options);
    const LevelImage* grey = greyImage(image, pool, kImagePool);
    Keypoint* list = detector.detect(*grey, detectorStartModeFor(image.rows, image.cols, options));
    // Drops the grey image before the next photograph is read. The keypoints are still needed: the
    // list is walked below and returned to the caller.
    pool.releaseAll(kImagePool);
    for (Keypoint* f = list; f; f = f->next) {
      f->imageIndex = static_cast<int>(i);
      // Within one photograph this rewrites a link that already exists; at the first keypoint of
      // the next one it joins the two lists. A photograph without keypoints leaves tail alone, so
      // the following list is joined to the last one that had any.
      if (tail) {
        tail->next = f;
      } else {
        head = f;
      }
      tail = f;
      ++total;
      if (f->next == nullptr) break;
    }
  }
  return head;
}

// Tree build and one search per feature over a whole set, features detected
// once outside the timing.
void BM_Match(benchmark::State& state, int set) {
  const PhotoSet& photos = kSets[set];
  const FeatureOptions options;
  FeaturePool pool;
  int total = 0;
  Keypoint* head = detectSet(photos, options, pool, total);
  const int n = static_cast<int>(photos.names.size());
  // A feature can have matches in at most n - 1 other photographs, and the search asks for at
  // least one neighbour more than that limit. With six photographs the limit is at most 5, so k is
  // 6 or more unless matchesPerFeature is below 5 and nearestNeighbours below 6.
  const int k = std::max(options.nearestNeighbours, std::min(options.matchesPerFeature, n - 1) + 1);
  std::vector<Keypoint*> result(static_cast<size_t>(k));
  long accepted = 0;
  for (auto _ : state) {
    const KdNode* root = buildKdTree(head, pool);
    KdSearcher searcher(root);
    // Starts from zero in each iteration, so the counter reports the matches of one pass and not a
    // sum that grows with the iteration count.
    accepted = 0;
    // Has room for 64 neighbours, so options that raise k above 64 need a larger array.
    double distances[64];
    for (Keypoint* f = head; f; f = f->next) {
      const int found = searcher.findNeighbours(result.data(), k, *f);
      // The distance is a field of the keypoint found, and the same keypoint can turn up for many
      // queries, so the values are copied out before the next search.
      for (int e = 0; e < found; ++e) distances[e] = result[e]->distance;
      accepted += acceptedMatchCount(distances, found, k, std::min(options.matchesPerFeature, n - 1),
                                     options.matchRatio);
    }
    benchmark::DoNotOptimize(accepted);
  }
  state.counters["features"] = total;
  state.counters["candidates"] = static_cast<double>(accepted);
}
BENCHMARK_CAPTURE(BM_Match, budapest, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Match, weir, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Match, exposure, 2)->Unit(benchmark::kMillisecond);

// The default candidate matching: a tree per photograph and a search of
// every feature in every other photograph's tree, on one thread.
void BM_PairMatch(benchmark::State& state, int set) {
  const PhotoSet& photos = kSets[set];
  FeatureOptions options;
  options.threads = 1;
  FeaturePool pool;
  int total = 0;
  Keypoint* head = detectSet(photos, options, pool, total);
  const int n = static_cast<int>(photos.names.size());
  long candidates = 0;
  for (auto _ : state) {
    // Each iteration fills a new table, so no matches carry over; its construction is part of the
    // measured time.
    MatchTable table(n);
    ProgressReporter progress;
    NullLog log;
    matchCandidatesByPair(head, n, options, table, progress, log);
    // The sum is timed too, but it adds at most 36 numbers, for the set of six photographs.
    candidates = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) candidates += table.counts[i][j];
  }
  state.counters["features"] = total;
  state.counters["candidates"] = static_cast<double>(candidates);
}
BENCHMARK_CAPTURE(BM_PairMatch, budapest, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PairMatch, weir, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PairMatch, exposure, 2)->Unit(benchmark::kMillisecond);

// The whole stage: decoding, reduction, detection, matching, table.
void BM_Stage(benchmark::State& state, int set) {
  const PhotoSet& photos = kSets[set];
  const int n = static_cast<int>(photos.names.size());
  FeatureOptions options;
  // Caps the matches per feature at the number of other photographs, which is 1 for the exposure
  // set.
  options.matchesPerFeature = std::min(options.matchesPerFeature, n - 1);
  int total = 0;
  for (auto _ : state) {
    // Built anew inside the loop from the file names alone, so that each iteration pays for
    // reading the photographs again.
    Photographs read = Photographs::named(kData + "/" + photos.folder + "/", photos.names);
    MatchTable table(n);
    ProgressReporter progress;
    NullLog log;
    total = extractAndMatchFeatures(options, read, table, progress, log).totalFeatures;
  }
  state.counters["features"] = total;
}
BENCHMARK_CAPTURE(BM_Stage, budapest, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stage, weir, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stage, exposure, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
