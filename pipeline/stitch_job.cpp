#include "pipeline/stitch_job.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include "image/image.h"
#include "image/jpeg_io.h"
#include "image/panorama_xmp.h"
#include "pipeline/description.h"
#include "pipeline/log_destination.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool readable(const std::string& name) {
  std::error_code error;
  if (fs::is_directory(name, error)) return false;
  std::ifstream file(name, std::ios::binary);
  return file.is_open();
}

JobOutcome outcome(JobStatus status, std::string message) {
  JobOutcome result;
  result.status = status;
  result.message = std::move(message);
  return result;
}

// Holds Stitcher::jobRunning for the life of one job, also when a stage
// throws.
class RunningFlag {
 public:
  explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~RunningFlag() { flag_ = false; }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;

 private:
  bool& flag_;
};

// Clears renderOnly however the render-only run ends.
class RenderOnlyFlag {
 public:
  explicit RenderOnlyFlag(ProgressReporter& progress) : progress_(progress) { progress_.renderOnly = true; }
  ~RenderOnlyFlag() { progress_.renderOnly = false; }
  RenderOnlyFlag(const RenderOnlyFlag&) = delete;
  RenderOnlyFlag& operator=(const RenderOnlyFlag&) = delete;

 private:
  ProgressReporter& progress_;
};

// Writes the description beside its final name; the caller renames it into
// place once everything else has been written.
std::string writeDescriptionBeside(const Stitcher& stitcher, const std::string& path) {
  const std::string part = path + ".part";
  std::ofstream out(part, std::ios::out | std::ios::trunc);
  if (!out.is_open()) throw std::runtime_error("Cannot write " + path + ": the file cannot be created");
  writeDescription(out, stitcher.images, stitcher.options.writeProjectionMatrices);
  out.close();
  if (out.fail()) {
    std::remove(part.c_str());
    throw std::runtime_error("Cannot write " + path + ": writing failed (disk full?)");
  }
  return part;
}

}  // namespace

std::vector<std::string> keepStitchableNames(const std::vector<std::string>& names,
                                             std::vector<std::string>* dropped) {
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    const bool jpeg = contains(name, ".jpg") || contains(name, ".JPG");
    if (jpeg && !contains(name, "pano.jpg") && readable(name)) {
      kept.push_back(name);
    } else if (dropped) {
      dropped->push_back(name);
    }
  }
  return kept;
}

bool isDescriptionName(const std::string& name) {
  return contains(name, ".ast") || contains(name, ".AST") || contains(name, ".txt") || contains(name, ".TXT");
}

JobOutcome runStitchJob(Stitcher& stitcher, const JobRequest& request, const JobSettings& settings,
                        ProgressDisplay* display) {
  // A second command delivered by the event pump while a job runs must not
  // start a job inside the first one: the stages hold references into the
  // Stitcher's vectors.
  if (stitcher.jobRunning)
    return outcome(JobStatus::Refused, "A stitch job is already running; wait until it has finished");
  // Options no stage can use stop the job before anything is read or written.
  if (std::string why = stitcher.options.Check(); !why.empty()) return outcome(JobStatus::Failed, why);
  switch (request.kind) {
    case JobKind::Start:
      if (!stitcher.hasImageSet) return outcome(JobStatus::Refused, "使用文件::开始之前首先选择图像");
      break;
    case JobKind::OpenImages:
      if (request.names.size() < 2) return outcome(JobStatus::Refused, "Please select 2 or more images");
      break;
    case JobKind::OpenDescription:
      if (request.names.size() != 1) return outcome(JobStatus::Refused, "Please select 2 or more images");
      if (!readable(request.names[0]))
        return outcome(JobStatus::Failed, "File does not exist: " + request.names[0]);
      break;
  }

  const std::string outputDir = settings.outputDir.empty() ? "." : settings.outputDir;
  {
    // Checked before the run so that a long run does not end in a folder
    // that was never there.
    std::error_code error;
    if (!fs::exists(outputDir, error))
      return outcome(JobStatus::Failed, "The output folder " + outputDir + " does not exist");
    if (!fs::is_directory(outputDir, error))
      return outcome(JobStatus::Failed, "The output folder " + outputDir + " is not a folder");
  }

  RunningFlag running(stitcher.jobRunning);
  ByteImage output;
  const bool fullRun = request.kind == JobKind::OpenImages ||
                       (request.kind == JobKind::Start && stitcher.fullRunRequired);

  std::unique_ptr<JobLog> log;
  try {
    // Opening images or a description starts the log afresh; Start adds to
    // the log of the set it works on.
    log = std::make_unique<JobLog>(settings.logDestination, outputDir, request.kind == JobKind::Start);
  } catch (const std::exception& e) {
    return outcome(JobStatus::Failed, e.what());
  }

  std::string failure;
  stitcher.progress.begin(display);
  try {
    switch (request.kind) {
      case JobKind::OpenImages:
        stitcher.run("", request.names, output, log->stream());
        break;
      case JobKind::OpenDescription:
        if (!stitcher.loadDescription("", request.names[0], output, log->stream()))
          throw std::runtime_error("File does not exist: " + request.names[0]);
        break;
      case JobKind::Start:
        if (stitcher.fullRunRequired) {
          // The run replaces imageNames while reading the list it is given.
          const std::vector<std::string> names = stitcher.images.imageNames;
          stitcher.run(stitcher.images.imagePathPrefix, names, output, log->stream());
        } else {
          RenderOnlyFlag renderOnly(stitcher.progress);
          stitcher.orientAndRender(output, log->stream());
        }
        break;
    }
  } catch (const std::bad_alloc&) {
    failure = "Not enough memory to finish stitching; try a smaller memory setting, a smaller output or fewer "
              "photographs";
  } catch (const std::exception& e) {
    // JpegError names the photograph; the other stages name what they read.
    failure = std::string("Stitching failed: ") + e.what();
  }
  stitcher.progress.renderOnly = false;

  if (!failure.empty()) {
    // The cameras of a run that broke off are not usable: the next Start
    // must run everything again.
    if (fullRun) stitcher.fullRunRequired = true;
    log->stream() << failure << std::endl;
  }
  log->close();
  stitcher.progress.end();

  if (!failure.empty()) return outcome(JobStatus::Failed, failure);
  if (stitcher.fullRunRequired) return outcome(JobStatus::NoMatches, "No image matches found");
  if (!stitcher.orientOnly && output.empty()) return outcome(JobStatus::NoMatches, "No image matches found");

  JobOutcome result;
  result.status = JobStatus::Written;
  const fs::path dir(outputDir);
  result.descriptionPath = (dir / "pano.txt").string();
  if (!stitcher.orientOnly) result.panoramaPath = (dir / "pano.jpg").string();
  std::string part;
  try {
    // The description goes beside its final name first and is renamed into
    // place after the picture, so a failure on the way leaves both old files
    // as they were or, at worst, a new picture with the old description.
    part = writeDescriptionBeside(stitcher, result.descriptionPath);
    if (!stitcher.orientOnly) {
      // The renderer left the extent it used in the options: viewers place
      // the picture on the sphere by it.
      const RenderOptions& used = stitcher.options.renderOptions;
      const PanoramaXmp xmp =
          panoramaXmpFor(output.cols, output.rows, used.thetaMin, used.thetaMax, used.phiMin, used.phiMax);
      output.writeJpeg(result.panoramaPath, used.jpegQuality, &xmp);
    }
    std::error_code error;
    fs::rename(part, result.descriptionPath, error);
    if (error) throw std::runtime_error("Cannot write " + result.descriptionPath + ": " + error.message());
  } catch (const std::bad_alloc&) {
    if (!part.empty()) std::remove(part.c_str());
    return outcome(JobStatus::Failed, "Not enough memory to write " + result.panoramaPath);
  } catch (const std::exception& e) {
    if (!part.empty()) std::remove(part.c_str());
    return outcome(JobStatus::Failed, e.what());
  }
  return result;
}

}  // namespace sw
