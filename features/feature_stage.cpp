#include "features/feature_stage.h"

#include <algorithm>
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
  // The pools of the workers that described photographs side by side: their
  // keypoints are matched below.
  std::vector<std::unique_ptr<FeaturePool>> pools;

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
  // What the detector of the first photograph held at its peak.
  int64_t firstDetectorBytes = 0;

  // One photograph: decoded, reduced, its gain copy made and its features
  // detected into the given pool. Returns the bytes of the images it keeps.
  auto describe = [&](int i, FeaturePool& imagePool, FeatureDetector& imageDetector) -> int64_t {
    Image& image = photos.featureImages[i];
    int featureLevel = 0;
    photos.photoMetadata[i] = image.loadJpegHalved(photos.imagePath(i), exif, [&](const ImageSize& upright) {
      photos.imageSizes[i] = upright;
      return featureLevel = featureHalvings(upright, options);
    });
    photos.featureLevels[i] = featureLevel;

    Image& gain = photos.gainImages[i];
    gain = image;
    const int gainLevel = gainHalvings(image.size(), options);
    for (int h = 0; h < gainLevel; ++h) gain = halveImage(gain);
    photos.gainLevels[i] = featureLevel + gainLevel;
    int64_t kept = imageBytes(gain);

    const int startMode = detectorStartModeFor(image.rows, image.cols, options);
    const LevelImage* grey = greyLevelImage(image, imagePool);
    lists[i] = imageDetector.detect(*grey, startMode);

    if (!keepFeatureImage(image.rows, image.cols, image.channels, n, options.siftMemoryBudget)) {
      image.release();
    } else {
      kept += imageBytes(image);
    }
    if (i == 0) firstDetectorBytes = static_cast<int64_t>(imagePool.heldBytes(kImagePool));
    imagePool.releaseAll(kImagePool);
    return kept;
  };

  auto describeInTurn = [&](int i) {
    log << "  Image " << i << std::endl;
    progress.update(kStageLoading, i, n - 1);
    imageMemory += describe(i, pool, detector);
  };
  int threads = std::max(1, std::min(options.threads, n));
  int next = 0;
  if (threads > 1) {
    // The first photograph alone tells what one in work takes: the floats
    // the decoder holds (a quarter of the photograph's samples when it is
    // halved while decoding) and one and a half times that for its
    // halvings and copies, and what its detector held: no more are
    // decoded at once than the run's memory holds.
    describeInTurn(next++);
    const ImageSize& size = photos.imageSizes[0];
    const int64_t samples = static_cast<int64_t>(size.rows) * size.cols * size.channels;
    const int64_t decoded = (photos.featureLevels[0] > 0 ? samples / 4 : samples) * 4;
    const int64_t perPhotograph = std::max<int64_t>(1, decoded * 3 / 2 + firstDetectorBytes);
    threads = static_cast<int>(std::clamp<int64_t>(options.workMemoryBudget / perPhotograph, 1, threads));
  }
  if (threads == 1) {
    for (int i = next; i < n; ++i) describeInTurn(i);
  } else {
    // Photographs side by side, each worker with its own pool and detector;
    // the keypoints stay in the worker's pool until the stage ends. What a
    // photograph logs and throws is held back and handed on in photograph
    // order, so the log and the failure are those of the plain loop.
    std::vector<std::unique_ptr<FeaturePool>> workerPools;
    std::vector<std::unique_ptr<FeatureDetector>> detectors;
    for (int w = 0; w < threads; ++w) {
      workerPools.push_back(std::make_unique<FeaturePool>());
      detectors.push_back(std::make_unique<FeatureDetector>(*workerPools.back()));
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
        n - next, threads, threads,
        [&](int item, int worker) {
          const int i = next + item;
          workerPools[worker]->setLog(&itemLogs[i]);
          const JpegWarningScope warnings(itemWarnings[i]);
          try {
            kept[i] = describe(i, *workerPools[worker], *detectors[worker]);
          } catch (...) {
            failures[i] = std::current_exception();
          }
          workerPools[worker]->setLog(nullptr);
        },
        [&](int item) {
          const int i = next + item;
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
    matchCandidatesByPair(head, n, options, pool, table, progress, log);
  } else {
    matchCandidates(head, n, options, pool, table, progress, log);
  }

  log << "Free SIFT storage" << std::endl;
  return summary;
}

}  // namespace sw
