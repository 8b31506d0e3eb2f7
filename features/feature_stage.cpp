#include "features/feature_stage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "features/candidate_matching.h"
#include "features/detector.h"
#include "features/feature_pool.h"
#include "features/feature_sizing.h"
#include "features/level_image.h"
#include "features/pair_candidates.h"
#include "image/jpeg_io.h"
#include "numerics/ordered_work.h"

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

// A photograph's keypoints and descriptors take a few hundred bytes each,
// some thousands of them: carved from chunks of this size, not of the
// pool's smallest.
constexpr size_t kKeypointChunkBytes = size_t{256} << 10;

int64_t imageBytes(const Image& image) {
  return static_cast<int64_t>(image.rows) * image.cols * image.channels * 4;
}

// The most bytes describing one of the photographs takes, from the sizes
// their headers give (0 when none can be read).
int64_t largestPhotographWork(const Photographs& photos, const FeatureOptions& options) {
  int64_t largest = 0;
  for (size_t i = 0; i < photos.imageNames.size(); ++i) {
    int width = 0, height = 0;
    if (!readJpegDimensions(photos.imagePath(static_cast<int>(i)), width, height)) continue;
    // The EXIF turn swaps the sides; the halvings and start mode depend on
    // the pair of sides alone, the pool on which is which.
    const ImageSize stored{height, width, 3};
    const int level = featureHalvings(stored, options);
    const int64_t samples = static_cast<int64_t>(height) * width * 3;
    const int64_t decoded = (level > 0 ? samples / 4 : samples) * 4;
    const ImageSize reduced = featureImageSize(stored, level);
    const int startMode = detectorStartModeFor(reduced.rows, reduced.cols, options);
    const int64_t pool = static_cast<int64_t>(std::max(detectionPoolBound(reduced.rows, reduced.cols, startMode),
                                                       detectionPoolBound(reduced.cols, reduced.rows, startMode)));
    // A photograph kept as decoded too holds its bytes from the start.
    const int64_t photograph = level > 0 && keepDecodedPhotograph(height, width, static_cast<int>(photos.imageNames.size()),
                                                                  options.siftMemoryBudget)
                                   ? samples
                                   : 0;
    largest = std::max(largest, decoded * 3 / 2 + pool + photograph);
  }
  return largest;
}

}  // namespace

FeatureSummary extractAndMatchFeatures(const FeatureOptions& options, Photographs& photos, MatchTable& table,
                                       ProgressReporter& progress, std::ostream& log) {
  const int n = static_cast<int>(photos.imageNames.size());
  // Every pool chunk goes back to the heap when the stage ends, also when a
  // photograph cannot be decoded or memory runs out.
  FeaturePool pool;
  pool.setLog(&log);
  pool.setMinChunkBytes(kKeypointPool, kKeypointChunkBytes);
  FeatureDetector detector(pool);
  // The pools of the workers that described photographs side by side: their
  // keypoints are matched below.
  std::vector<std::unique_ptr<FeaturePool>> pools;

  log << "[ Load images and extract SIFT features ]" << std::endl;
  const ExifOrientation exif = options.applyExifOrientation ? ExifOrientation::Apply : ExifOrientation::Ignore;
  photos.exifOrientation = exif;
  photos.imageSizes.assign(n, ImageSize{});
  photos.featureImages.assign(n, Image{});
  photos.featureBytes.assign(n, ByteImage{});
  photos.photographBytes.assign(n, ByteImage{});
  photos.featureLevels.assign(n, 0);
  photos.gainImages.assign(n, Image{});
  photos.gainLevels.assign(n, 0);
  photos.photoMetadata.assign(n, PhotoMetadata{});
  FeatureSummary summary;
  table = MatchTable(n);
  std::vector<Keypoint*> lists(n, nullptr);
  int64_t imageMemory = 0;

  // One photograph: decoded, reduced, its gain copy made and its features
  // detected into the given pool. Returns the bytes of the images it keeps.
  auto describe = [&](int i, FeaturePool& imagePool, FeatureDetector& imageDetector) -> int64_t {
    Image& image = photos.featureImages[i];
    int featureLevel = 0;
    // A photograph reduced for its features is kept as decoded too where
    // the budget allows (judged from its header; the halvings depend on
    // the pair of sides alone): one kept at its own size is its own copy.
    ByteImage* photograph = nullptr;
    if (int width = 0, height = 0; readJpegDimensions(photos.imagePath(i), width, height) &&
                                   featureHalvings(ImageSize{height, width, 3}, options) > 0 &&
                                   keepDecodedPhotograph(height, width, n, options.siftMemoryBudget))
      photograph = &photos.photographBytes[i];
    photos.photoMetadata[i] = image.loadJpegHalved(
        photos.imagePath(i), exif,
        [&](const ImageSize& upright) {
          photos.imageSizes[i] = upright;
          return featureLevel = featureHalvings(upright, options);
        },
        GreyFiles::AsColour, photograph);
    photos.featureLevels[i] = featureLevel;

    Image& gain = photos.gainImages[i];
    const int gainLevel = gainHalvings(image.size(), options);
    // The first halving reads the feature image itself: a whole copy made
    // only to be halved would be a photograph's worth of memory for nothing.
    gain = gainLevel > 0 ? halveImage(image) : image;
    for (int h = 1; h < gainLevel; ++h) gain = halveImage(gain);
    photos.gainLevels[i] = featureLevel + gainLevel;
    int64_t kept = imageBytes(gain);

    const int startMode = detectorStartModeFor(image.rows, image.cols, options);
    const LevelImage* grey = greyLevelImage(image, imagePool);
    lists[i] = imageDetector.detect(*grey, startMode);

    if (!keepFeatureImage(image.rows, image.cols, image.channels, n, options.siftMemoryBudget)) {
      image.release();
    } else if (packWholeSamples(image, photos.featureBytes[i])) {
      kept += static_cast<int64_t>(photos.featureBytes[i].data.size());
      image.release();
    } else {
      kept += imageBytes(image);
    }
    imagePool.releaseAll(kImagePool);
    return kept;
  };

  auto describeInTurn = [&](int i) {
    log << "  Image " << i << std::endl;
    progress.update(kStageLoading, i, n - 1);
    imageMemory += describe(i, pool, detector);
  };
  int threads = std::max(1, std::min(options.threads, n));
  if (threads > 1) {
    // No more photographs are decoded at once than the run's memory holds,
    // judged from their headers before any is decoded: the floats the
    // decoder holds (a quarter of the photograph's samples when it is
    // halved while decoding), one and a half times that for its halvings
    // and copies, and the most its detector's pool can hold. A header that
    // cannot be read counts for nothing here; the decode reports the file.
    const int64_t perPhotograph = std::max<int64_t>(1, largestPhotographWork(photos, options));
    threads = static_cast<int>(std::clamp<int64_t>(options.workMemoryBudget / perPhotograph, 1, threads));
  }
  if (threads == 1) {
    // One photograph at a time (the memory holds no more): its passes may
    // still use every thread.
    const int passWorkers = std::max(1, options.threads);
    detector.setPassThreads([passWorkers] { return passWorkers; });
    for (int i = 0; i < n; ++i) describeInTurn(i);
  } else {
    // Photographs side by side, each worker with its own pool and detector;
    // the keypoints stay in the worker's pool until the stage ends. What a
    // photograph logs and throws is held back and handed on in photograph
    // order, so the log and the failure are those of the plain loop.
    std::vector<std::unique_ptr<FeaturePool>> workerPools;
    std::vector<std::unique_ptr<FeatureDetector>> detectors;
    // Photographs being described: the run's threads are shared out among
    // them for their passes, so that threads beyond the photographs (two
    // photographs on many cores), and the workers left idle once fewer
    // photographs remain than workers (the last of a set of three on two
    // threads), help with the blurs, the search and the descriptions of
    // those still described. A pass's threads hold no pool memory of
    // their own, so this leaves the memory judged above as it is.
    std::atomic<int> describing{0};
    const int passWorkers = std::max(threads, options.threads);
    for (int w = 0; w < threads; ++w) {
      workerPools.push_back(std::make_unique<FeaturePool>());
      workerPools.back()->setMinChunkBytes(kKeypointPool, kKeypointChunkBytes);
      detectors.push_back(std::make_unique<FeatureDetector>(*workerPools.back()));
      detectors.back()->setPassThreads(
          [&describing, passWorkers] { return passWorkers / std::max(1, describing.load()); });
    }
    std::vector<std::ostringstream> itemLogs(n);
    // The job's warning sink belongs to this thread: a photograph decoded
    // with a warning on a worker has it held and handed on when its turn
    // comes, where the plain loop would have reported it.
    struct HeldWarnings : JpegWarningSink {
      std::vector<std::pair<std::string, std::string>> held;
      void warn(const std::string& path, const std::string& message) override { held.emplace_back(path, message); }
    };
    std::vector<HeldWarnings> itemWarnings(n);
    std::vector<std::exception_ptr> failures(n);
    std::vector<int64_t> kept(n, 0);
    runOrdered(
        n, threads, threads,
        [&](int i, int worker) {
          workerPools[worker]->setLog(&itemLogs[i]);
          const JpegWarningScope warnings(itemWarnings[i]);
          ++describing;
          try {
            kept[i] = describe(i, *workerPools[worker], *detectors[worker]);
          } catch (...) {
            failures[i] = std::current_exception();
          }
          --describing;
          workerPools[worker]->setLog(nullptr);
        },
        [&](int i) {
          log << "  Image " << i << std::endl;
          progress.update(kStageLoading, i, n - 1);
          for (const auto& [path, message] : itemWarnings[i].held) reportJpegWarning(path, message);
          log << itemLogs[i].str();
          if (failures[i]) std::rethrow_exception(failures[i]);
          imageMemory += kept[i];
        });
    pools = std::move(workerPools);
  }
  summary.siftImageMemory = static_cast<int>(std::min<int64_t>(imageMemory, INT32_MAX));

  Keypoint* head = joinFeatureLists(lists, summary.totalFeatures);
  if (!head) {
    log << "No features found!" << std::endl;
    return summary;
  }
  if (options.pairwiseCandidates) {
    matchCandidatesByPair(head, n, options, table, progress, log);
  } else {
    matchCandidates(head, n, options, pool, table, progress, log);
  }

  log << "Free SIFT storage" << std::endl;
  return summary;
}

}  // namespace sw
