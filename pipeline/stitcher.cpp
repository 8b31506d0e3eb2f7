#include "pipeline/stitcher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "camera/registration.h"
#include "features/feature_stage.h"
#include "image/file_access.h"
#include "image/zeroed_storage.h"
#include "matching/image_matcher.h"
#include "numerics/ordered_work.h"
#include "pipeline/description.h"
#include "pipeline/orientation.h"
#include "pipeline/registration_previews.h"
#include "pipeline/user_messages.h"

namespace sw {
namespace {

bool fileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error)) || std::filesystem::exists(path, error);
}

// trunc(maxMemory x siftMemoryShare) in single precision, as the 32-bit
// byte count and the float share combine; held to the int range of the
// budget field instead of overflowing it.
int siftBudget(uint32_t maxMemory, float share) {
  const float budget = std::trunc(static_cast<float>(maxMemory) * share);
  if (!(budget > 0.0f)) return 0;
  if (budget >= 2147483648.0f) return std::numeric_limits<int>::max();
  return static_cast<int>(budget);
}

// The threads asked for, 0 meaning every processor the run may use.
int threadCount(int asked) { return asked > 0 ? asked : defaultThreadCount(); }

// While a run lasts, the cores it may use beside the calling thread help
// fault in its large new arrays (see setFaultInHelpers); a run within a
// run leaves the outer one's setting as it found it.
struct FaultInScope {
  explicit FaultInScope(int threads) : previous(setFaultInHelpers(threadCount(threads) - 1)) {}
  ~FaultInScope() { setFaultInHelpers(previous); }
  int previous;
  FaultInScope(const FaultInScope&) = delete;
  FaultInScope& operator=(const FaultInScope&) = delete;
};

// The registration's settings for one run: the options' own, on the run's
// threads.
BundleOptions runBundleOptions(const StitchOptions& options) {
  BundleOptions bundleOptions = options.bundleOptions;
  bundleOptions.threads = threadCount(options.threads);
  return bundleOptions;
}

// What the feature stage left of maxMemory. The feature stage can report
// more memory than the whole budget; an unsigned subtraction would then
// wrap to a huge budget.
uint32_t renderBudget(uint32_t maxMemory, int siftImageMemory) {
  const int64_t budget = static_cast<int64_t>(maxMemory) - static_cast<int64_t>(siftImageMemory);
  return static_cast<uint32_t>(std::clamp<int64_t>(budget, 0, static_cast<int64_t>(UINT32_MAX)));
}

// Runs stages and turns what they throw into a failed (or cancelled)
// outcome. JpegError names the photograph; the other stages name what they
// read.
template <typename Stages>
void runCatching(StitchOutcome& outcome, Stages&& stages) {
  try {
    stages();
  } catch (const JobCancelled&) {
    outcome.status = StitchStatus::Cancelled;
    outcome.message = kCancelledMessage;
  } catch (const std::bad_alloc&) {
    outcome.status = StitchStatus::Failed;
    outcome.message = kOutOfMemoryMessage;
  } catch (const std::exception& e) {
    outcome.status = StitchStatus::Failed;
    outcome.message = std::string(kStitchingFailedPrefix) + e.what();
  }
}

// Sets renderOnly for a render-only run and clears it however it ends, so
// that a later full run shows the full job's progress.
class RenderOnlyScope {
 public:
  explicit RenderOnlyScope(ProgressReporter& progress) : progress_(progress) { progress_.renderOnly = true; }
  ~RenderOnlyScope() { progress_.renderOnly = false; }
  RenderOnlyScope(const RenderOnlyScope&) = delete;
  RenderOnlyScope& operator=(const RenderOnlyScope&) = delete;

 private:
  ProgressReporter& progress_;
};

// A description of a few thousand photographs takes a megabyte; anything
// far larger is not one, and is not read into memory whole.
constexpr size_t kMaxDescriptionBytes = 64u << 20;

// Checks that every photograph placed in the panorama is a regular file
// before anything is rendered, so that a missing one is reported once, by
// name. A relative name is taken from the current folder, as it always
// was; only when nothing is there is it looked up beside the description
// (a description moved together with its photographs), and the name is
// then kept in that found form so that the file written next finds it too.
void findDescribedPhotographs(ImageSet& images, const std::string& fileName) {
  const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
  for (size_t i = 0; i < images.imageNames.size(); ++i) {
    std::string& name = images.imageNames[i];
    std::string problem = regularFileProblem(images.imagePathPrefix + name);
    const bool missing = !problem.empty() && !fileExists(images.imagePathPrefix + name);
    if (missing && !folder.empty() && images.imagePathPrefix.empty() && std::filesystem::path(name).is_relative()) {
      const std::string beside = (folder / name).string();
      if (fileExists(beside)) {
        name = beside;
        problem = regularFileProblem(name);
      }
    }
    // Photographs outside the panorama are never read.
    if (images.cameras[i].f == 0.0f) continue;
    if (!problem.empty()) throw std::runtime_error(problem + " (named in " + fileName + ")");
  }
}

// The components once registration has joined images of smaller ones to
// the first (two rejected pairs agreeing on where they lie): those images
// count as the first panorama's, and what is left of a smaller component
// stays a panorama only with two images or more. Unchanged when nothing
// joined.
std::vector<std::vector<int>> componentsAfterJoining(std::vector<std::vector<int>> components,
                                                     const std::vector<int>& placed) {
  if (components.empty()) return components;
  std::vector<int>& first = components.front();
  std::vector<int> joined;
  for (int i : placed)
    if (!std::binary_search(first.begin(), first.end(), i)) joined.push_back(i);
  if (joined.empty()) return components;
  first.insert(first.end(), joined.begin(), joined.end());
  std::sort(first.begin(), first.end());
  std::vector<std::vector<int>> result = {first};
  for (size_t c = 1; c < components.size(); ++c) {
    std::vector<int> rest;
    for (int i : components[c])
      if (!std::binary_search(joined.begin(), joined.end(), i)) rest.push_back(i);
    if (rest.size() >= 2) result.push_back(rest);
  }
  return result;
}

}  // namespace

StitchOutcome Stitcher::run(const std::string& prefix, const std::vector<std::string>& names, ByteImage& output,
                            std::ostream& log) {
  // Working arrays kept for reuse within the run go back to the system when
  // it ends, also when it fails: the desktop program may sit idle for long.
  // The photographs kept as decoded go too (the feature images stay, for
  // renders again without matching).
  struct GiveBackKeptStorage {
    ImageSet& images;
    ~GiveBackKeptStorage() {
      images.photographBytes.clear();
      releaseKeptStorage();
    }
  } giveBack{images};
  const FaultInScope faultIn(options.threads);
  if (!options.allPanoramas || !leaveOutUnreadable) return runOnce(prefix, names, output, log);
  // A day's photographs may hold a file that only looks like one: it is
  // left out, named with what the decoder said, and the run starts again
  // without it, as long as two photographs remain.
  std::vector<std::string> usable = names;
  std::vector<PhotographReport> refused;
  StitchOutcome outcome;
  for (;;) {
    outcome = runOnce(prefix, usable, output, log);
    if (outcome.status != StitchStatus::Failed || outcome.photographs.empty()) break;
    std::vector<std::string> rest;
    for (const std::string& name : usable)
      if (std::none_of(outcome.photographs.begin(), outcome.photographs.end(),
                       [&](const PhotographReport& p) { return p.name == name; }))
        rest.push_back(name);
    if (rest.size() < 2 || rest.size() == usable.size()) break;
    for (const PhotographReport& report : outcome.photographs) {
      log << "Left out " << report.name << ": " << report.detail << std::endl;
      refused.push_back(report);
    }
    usable = std::move(rest);
  }
  // The report follows the list as given; the refused files keep their
  // place in it.
  std::vector<PhotographReport> merged;
  size_t next = 0;
  const bool complete = outcome.photographs.size() == usable.size();
  for (const std::string& name : names) {
    const auto left = std::find_if(refused.begin(), refused.end(), [&](const PhotographReport& p) { return p.name == name; });
    if (left != refused.end()) {
      merged.push_back(*left);
    } else if (complete && next < outcome.photographs.size()) {
      merged.push_back(outcome.photographs[next++]);
    }
  }
  if (!complete) merged.insert(merged.end(), outcome.photographs.begin(), outcome.photographs.end());
  outcome.photographs = std::move(merged);
  outcome.imageCount = static_cast<int>(names.size());
  if (outcome.status != StitchStatus::Failed) photographs = outcome.photographs;
  return outcome;
}

StitchOutcome Stitcher::runOnce(const std::string& prefix, const std::vector<std::string>& names, ByteImage& output,
                                std::ostream& log) {
  StitchOutcome outcome;
  outcome.imageCount = static_cast<int>(names.size());
  runCatching(outcome, [&] {
    photographs.clear();
    otherPanoramas.clear();
    images.clearImageData();
    siftImageMemory = 0;
    images.imagePathPrefix = prefix;
    images.imageNames = names;
    hasImageSet = true;
    fullRunRequired = true;

    const int n = static_cast<int>(names.size());
    // The matcher's settings for this run: each feature has at most n - 1
    // other images to match into, and the feature stage gets its share of
    // the memory.
    FeatureOptions featureOptions = options.featureOptions;
    featureOptions.matchesPerFeature = std::min(featureOptions.matchesPerFeature, n - 1);
    featureOptions.siftMemoryBudget = siftBudget(options.maxMemory, options.siftMemoryShare);
    featureOptions.threads = threadCount(options.threads);
    featureOptions.workMemoryBudget = options.maxMemory;
    outcome.matchesPerFeature = featureOptions.matchesPerFeature;

    // The matcher, its MatchTable and its components live for this run only.
    ImageMatcher matcher(featureOptions, options.ransacOptions);
    siftImageMemory = matcher.run(images, progress, log).siftImageMemory;

    photographs = photographReports(names, matcher.components, {});
    outcome.photographs = photographs;
    if (matcher.components.empty()) {
      log << " No image matches found" << std::endl;
      outcome.status = StitchStatus::NoMatches;
      outcome.message = kNoMatchesMessage;
      return;
    }
    log << " SIFT Image memory = " << siftImageMemory << std::endl;

    // Registration changes the table it works on; the other panoramas start
    // from the table as matching left it.
    const bool others = options.allPanoramas && matcher.components.size() > 1;
    MatchTable matched;
    if (others) {
      matched = matcher.table;
      log << "[ Panorama 1 of " << matcher.components.size() << " ]" << std::endl;
      progress.panorama = 1;
      progress.panoramaCount = static_cast<int>(matcher.components.size());
    }
    const MatchTable* candidates = options.ransacOptions.loopCheck ? &matcher.candidates : nullptr;
    outcome.registration =
        registerCameras(images, matcher.table, matcher.components, runBundleOptions(options), progress, log,
                        registrationPreviews(options.renderOptions, progress, log), candidates);
    outcome.panoramaImageCount = static_cast<int>(images.panoramaImages.size());
    if (others) {
      matcher.components = componentsAfterJoining(matcher.components, images.panoramaImages);
      // A smaller panorama whose images all joined the first is no longer
      // one; the first one's header already named the count matching found.
      progress.panoramaCount = static_cast<int>(matcher.components.size());
      registerOtherPanoramas(matched, matcher.components, log);
      // The renders need the memory more than the spare table.
      matched = MatchTable();
      std::vector<std::vector<int>> placed = {images.panoramaImages};
      for (const PanoramaCameras& other : otherPanoramas) placed.push_back(other.panoramaImages);
      photographs = panoramaReports(names, matcher.components, placed);
    } else if (options.allPanoramas) {
      matcher.components = componentsAfterJoining(matcher.components, images.panoramaImages);
      photographs = panoramaReports(names, matcher.components, {images.panoramaImages});
    } else {
      matcher.components = componentsAfterJoining(matcher.components, images.panoramaImages);
      photographs = photographReports(names, matcher.components, images.panoramaImages);
    }
    outcome.photographs = photographs;
    // The renders need the memory more than the candidates kept for the
    // re-test.
    matcher.candidates = MatchTable();

    // From here on the cameras are good for a render-only run, whatever
    // happens to the render.
    fullRunRequired = false;
    log << "[ Render Panorama ]" << std::endl;
    orientAndRenderStages(output, log, outcome);
  });
  if (outcome.status == StitchStatus::Failed) {
    std::vector<std::string> paths;
    for (int k = 0; k < static_cast<int>(names.size()); ++k) paths.push_back(images.imagePath(k));
    std::vector<PhotographReport> unreadable = unreadablePhotographs(names, paths, outcome.message);
    if (!unreadable.empty()) outcome.photographs = std::move(unreadable);
  }
  return outcome;
}

StitchOutcome Stitcher::rerender(ByteImage& output, std::ostream& log) {
  RenderOnlyScope renderOnly(progress);
  const FaultInScope faultIn(options.threads);
  return orientAndRender(output, log);
}

StitchOutcome Stitcher::orientAndRender(ByteImage& output, std::ostream& log) {
  StitchOutcome outcome;
  outcome.imageCount = static_cast<int>(images.imageNames.size());
  outcome.panoramaImageCount = static_cast<int>(images.panoramaImages.size());
  if (photographs.size() != images.imageNames.size()) {
    // Cameras read from a description: placed or not is all that is known.
    photographs = photographReports(images.imageNames, {images.panoramaImages}, images.panoramaImages);
  }
  outcome.photographs = photographs;
  runCatching(outcome, [&] { orientAndRenderStages(output, log, outcome); });
  return outcome;
}

void Stitcher::registerOtherPanoramas(const MatchTable& matched, const std::vector<std::vector<int>>& components,
                                      std::ostream& log) {
  PanoramaCameras first{images.cameras, images.panoramaImages, {}};
  const int count = static_cast<int>(components.size());
  for (int c = 1; c < count; ++c) {
    log << "[ Panorama " << c + 1 << " of " << count << " ]" << std::endl;
    progress.panorama = c + 1;
    MatchTable table = matched;
    PanoramaCameras other;
    other.registration = registerCameras(images, table, {components[c]}, runBundleOptions(options), progress, log);
    other.cameras = std::move(images.cameras);
    other.panoramaImages = std::move(images.panoramaImages);
    otherPanoramas.push_back(std::move(other));
  }
  images.cameras = std::move(first.cameras);
  images.panoramaImages = std::move(first.panoramaImages);
  progress.panorama = 1;
}

StitchOutcome Stitcher::renderOtherPanorama(ByteImage& output, std::ostream& log) {
  const FaultInScope faultIn(options.threads);
  StitchOutcome outcome;
  outcome.imageCount = static_cast<int>(images.imageNames.size());
  outcome.panoramaImageCount = static_cast<int>(images.panoramaImages.size());
  outcome.photographs = photographs;
  runCatching(outcome, [&] { orientAndRenderStages(output, log, outcome, false); });
  return outcome;
}

StitchOutcome Stitcher::loadDescription(const std::string& prefix, const std::string& fileName, ByteImage& output,
                                        std::ostream& log) {
  const FaultInScope faultIn(options.threads);
  StitchOutcome outcome;
  std::string text;
  std::string problem;
  if (!readRegularFile(fileName, kMaxDescriptionBytes, &text, &problem)) {
    outcome.status = StitchStatus::Failed;
    outcome.message = std::string(kStitchingFailedPrefix) + problem;
    return outcome;
  }

  // Read into a set of its own, so that a refused file leaves the current
  // photographs and cameras as they were.
  ImageSet loaded;
  loaded.imagePathPrefix = prefix;
  runCatching(outcome, [&] {
    std::istringstream in(text);
    readDescription(in, loaded, fileName);
    findDescribedPhotographs(loaded, fileName);
  });
  if (outcome.status != StitchStatus::Done) return outcome;

  // readDescription replaced the names and every per-image vector.
  images = std::move(loaded);
  photographs.clear();
  otherPanoramas.clear();
  siftImageMemory = 0;
  hasImageSet = true;
  // The stored sizes are those of the photographs as the current setting
  // reads them; the file does not record the choice.
  images.exifOrientation =
      options.featureOptions.applyExifOrientation ? ExifOrientation::Apply : ExifOrientation::Ignore;
  fullRunRequired = false;
  return rerender(output, log);
}

void Stitcher::orientAndRenderStages(ByteImage& output, std::ostream& log, StitchOutcome& outcome, bool writeBack) {
  if (options.renderOptions.renderEnabled == 0) return;
  // The renderer's settings for this run: what the feature stage left of
  // the memory.
  RenderOptions renderOptions = options.renderOptions;
  renderOptions.renderMemoryBudget = renderBudget(options.maxMemory, siftImageMemory);
  renderOptions.threads = threadCount(options.threads);
  outcome.renderMemoryBudget = renderOptions.renderMemoryBudget;
  orientCameras(images.cameras, images.panoramaImages, orientationSettings(renderOptions));
  if (orientOnly) return;
  if (gainsOnly) {
    computedGains = renderGains(images, renderOptions, progress, log);
    return;
  }
  Renderer renderer(renderOptions);
  if (givenGains && renderOptions.gainCompensation) renderer.useGains(gainsForPanorama(*givenGains, images));
  try {
    outcome.render = rowSink ? renderer.render(*rowSink, images, progress, log)
                             : renderer.render(output, images, progress, log);
  } catch (...) {
    // What was settled before the failure is shown all the same.
    if (writeBack && renderer.summary().width > 0) writeBackRenderResults(renderer.summary());
    throw;
  }
  outcome.rendered = true;
  if (writeBack) writeBackRenderResults(outcome.render);
}

void Stitcher::writeBackRenderResults(const RenderSummary& used) {
  RenderOptions& shown = options.renderOptions;
  shown.outputScale = used.outputScale;
  // Crop to content cuts its picture out of what the options settled on;
  // the options show that, so that a second render settles on it again
  // instead of cutting a smaller picture out of the cut one.
  const PanoramaExtent& extent = used.settledWidth > 0 ? used.settledExtent : used.extent;
  shown.thetaMin = extent.thetaMin;
  shown.thetaMax = extent.thetaMax;
  shown.phiMin = extent.phiMin;
  shown.phiMax = extent.phiMax;
  shown.outputWidth = used.settledWidth > 0 ? used.settledWidth : used.width;
  shown.outputHeight = used.settledHeight > 0 ? used.settledHeight : used.height;
}

}  // namespace sw
