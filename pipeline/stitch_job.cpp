#include "pipeline/stitch_job.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "image/file_access.h"
#include "image/image.h"
#include "image/jpeg_io.h"
#include "image/panorama_xmp.h"
#include "pipeline/description.h"
#include "pipeline/gains_file.h"
#include "pipeline/log_destination.h"
#include "pipeline/panorama_file.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Opened without blocking, so that a FIFO named like a photograph is
// refused instead of waiting for a writer forever.
bool readable(const std::string& name) {
  const int fd = openRegularFile(name, nullptr);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

JobOutcome outcome(JobStatus status, std::string message) {
  JobOutcome result;
  result.status = status;
  result.message = std::move(message);
  return result;
}

// Writes the description beside its final name; the caller renames it into
// place once everything else has been written.
// The partial file is created exclusively and never through a link.
std::string writeDescriptionBeside(const Stitcher& stitcher, const std::string& path) {
  std::ostringstream text;
  writeDescription(text, stitcher.images, stitcher.options.writeProjectionMatrices);
  return writePartFile(path, text.str());
}

// Puts the library's warnings into the log, once per photograph, and
// collects them for the outcome; with strict settings a warning fails the
// job instead, naming the photograph.
class JobJpegWarnings : public JpegWarningSink {
 public:
  JobJpegWarnings(std::ostream& log, bool strict) : log_(log), strict_(strict) {}

  void warn(const std::string& path, const std::string& message) override {
    if (strict_) throw JpegError(path + ": " + message);
    // The renderer may read a photograph several times: its first warning
    // is the one kept.
    if (!byPath.emplace(path, message).second) return;
    log_ << "Warning: " << path << ": " << message << std::endl;
    warnings.push_back(path + ": " + message);
  }

  std::vector<std::string> warnings;
  // The first warning of each photograph, by the path it was read from.
  std::map<std::string, std::string> byPath;

 private:
  std::ostream& log_;
  bool strict_;
};

// Why the request cannot run, answered before anything starts; nothing
// when it can.
std::optional<JobOutcome> refusal(const Stitcher& stitcher, const JobRequest& request) {
  switch (request.kind) {
    case JobKind::Start:
      if (!stitcher.hasImageSet) return outcome(JobStatus::Refused, kNoImagesYetMessage);
      break;
    case JobKind::OpenImages:
      if (request.names.size() < 2) return outcome(JobStatus::Refused, kTooFewImagesMessage);
      break;
    case JobKind::OpenDescription:
      if (request.names.size() != 1) return outcome(JobStatus::Refused, kTooFewImagesMessage);
      if (std::string problem = regularFileProblem(request.names[0]); !problem.empty()) {
        // A missing file keeps its message; a folder or a FIFO says what
        // it is.
        std::error_code error;
        if (!fs::exists(request.names[0], error))
          return outcome(JobStatus::Failed, std::string(kFileMissingMessage) + ": " + request.names[0]);
        return outcome(JobStatus::Failed, problem);
      }
      break;
  }
  return std::nullopt;
}

// Checked before the run so that a long run does not end in a folder that
// was never there.
std::optional<JobOutcome> outputFolderProblem(const std::string& outputDir, const std::string& panoramaName) {
  std::error_code error;
  if (!fs::exists(outputDir, error))
    return outcome(JobStatus::Failed, "The output folder " + outputDir + " does not exist");
  if (!fs::is_directory(outputDir, error))
    return outcome(JobStatus::Failed, "The output folder " + outputDir + " is not a folder");
  if (::access(outputDir.c_str(), W_OK | X_OK) != 0)
    return outcome(JobStatus::Failed, "The output folder " + outputDir + " cannot be written");
  // Something other than a file of ours where a partial output goes would
  // fail the job only after the whole run.
  for (const std::string& name : {panoramaName, std::string("pano.txt")})
    if (std::string inTheWay = partFileProblem((fs::path(outputDir) / name).string()); !inTheWay.empty())
      return outcome(JobStatus::Failed, inTheWay);
  return std::nullopt;
}

// Runs what the request asks of the Stitcher: Start repeats the full run
// while the cameras are not usable, and only renders once they are.
StitchOutcome runStitcher(Stitcher& stitcher, const JobRequest& request, ByteImage& output, std::ostream& log) {
  switch (request.kind) {
    case JobKind::OpenImages:
      return stitcher.run("", request.names, output, log);
    case JobKind::OpenDescription:
      return stitcher.loadDescription("", request.names[0], output, log);
    case JobKind::Start:
      break;
  }
  if (!stitcher.fullRunRequired) return stitcher.rerender(output, log);
  // The run replaces imageNames while reading the list it is given.
  const std::vector<std::string> names = stitcher.images.imageNames;
  return stitcher.run(stitcher.images.imagePathPrefix, names, output, log);
}

// Opening images or a description starts the log afresh; Start adds to the
// log of the set it works on. Throws naming the file when it cannot be
// opened.
std::unique_ptr<JobLog> openLog(const JobSettings& settings, const std::string& outputDir, JobKind kind) {
  return std::make_unique<JobLog>(settings.logDestination, outputDir, kind == JobKind::Start);
}

// Photographs that decoded only with a warning are named in the report
// too, used or not, unless a failure already says more about them.
void markDamaged(std::vector<PhotographReport>& photographs, const std::map<std::string, std::string>& byPath,
                 const std::string& prefix) {
  for (PhotographReport& report : photographs) {
    const auto found = byPath.find(prefix + report.name);
    if (found != byPath.end() && report.detail.empty()) report.detail = found->second;
  }
}

// Runs the Stitcher with the progress display attached, puts a failure into
// the log, and closes the log and the display.
StitchOutcome runWithLog(Stitcher& stitcher, const JobRequest& request, ProgressDisplay* display,
                         const CancelFlag* cancel, JobLog& log, bool strict, ByteImage& output,
                         std::vector<std::string>& warnings) {
  stitcher.progress.begin(display);
  stitcher.progress.cancel = cancel;
  JobJpegWarnings jpegWarnings(log.stream(), strict);
  StitchOutcome done;
  {
    const JpegWarningScope scope(jpegWarnings);
    done = runStitcher(stitcher, request, output, log.stream());
  }
  stitcher.progress.cancel = nullptr;
  warnings = std::move(jpegWarnings.warnings);
  markDamaged(done.photographs, jpegWarnings.byPath, stitcher.images.imagePathPrefix);
  if (done.status == StitchStatus::Failed || done.status == StitchStatus::Cancelled)
    log.stream() << done.message << std::endl;
  log.close();
  stitcher.progress.end();
  return done;
}

// Writes "<stem>.txt" and, unless only the cameras were asked for, puts the
// panorama's file the render wrote into place. A tile writes its own file
// only: the description is the one every tile was rendered from.
JobOutcome writeOutputs(const Stitcher& stitcher, const StitchOutcome& done, PanoramaFileSink& panorama,
                        const std::string& outputDir, const std::string& stem) {
  JobOutcome result;
  result.status = JobStatus::Written;
  result.stitch = done;
  const fs::path dir(outputDir);
  const bool tile = stitcher.options.renderOptions.tileCount > 0;
  if (!tile) result.descriptionPath = (dir / (stem + ".txt")).string();
  if (!stitcher.orientOnly) result.panoramaPath = panorama.path();
  std::string part;
  try {
    // The description goes beside its final name first and is renamed into
    // place after the picture, so a failure on the way leaves both old files
    // as they were or, at worst, a new picture with the old description.
    if (!tile) part = writeDescriptionBeside(stitcher, result.descriptionPath);
    if (!stitcher.orientOnly) {
      // Viewers place the picture on the sphere by the extent it was
      // rendered with.
      const PanoramaExtent& used = done.render.extent;
      const PanoramaXmp xmp = panoramaXmpFor(done.render.width, done.render.height, used.thetaMin, used.thetaMax,
                                             used.phiMin, used.phiMax);
      panorama.commit(xmp);
    }
    std::error_code error;
    if (!tile) fs::rename(part, result.descriptionPath, error);
    if (error) throw std::runtime_error("Cannot write " + result.descriptionPath + ": " + error.message());
  } catch (const std::bad_alloc&) {
    if (!part.empty()) std::remove(part.c_str());
    return outcome(JobStatus::Failed, "Not enough memory to write " + result.panoramaPath);
  } catch (const std::exception& e) {
    if (!part.empty()) std::remove(part.c_str());
    return outcome(JobStatus::Failed, e.what());
  }
  PanoramaFile file;
  file.panoramaPath = result.panoramaPath;
  file.descriptionPath = result.descriptionPath;
  if (!stitcher.orientOnly) {
    file.width = done.render.width;
    file.height = done.render.height;
  }
  for (int k : stitcher.images.panoramaImages) file.photographs.push_back(stitcher.images.imageNames[k]);
  result.panoramas.push_back(std::move(file));
  return result;
}

// What the user gets from a run: the outputs written, or why there are
// none.
JobOutcome finish(const Stitcher& stitcher, const StitchOutcome& done, PanoramaFileSink& panorama,
                  const std::string& outputDir, const CancelFlag* cancel, const std::string& stem = "pano") {
  JobOutcome result;
  // A cancel that came after the last progress step still wins: the user
  // was told nothing would be written.
  if (done.status == StitchStatus::Done && cancel && cancel->load()) {
    result = outcome(JobStatus::Cancelled, kCancelledMessage);
    result.stitch = done;
    return result;
  }
  switch (done.status) {
    case StitchStatus::Failed:
      result = outcome(JobStatus::Failed, done.message);
      break;
    case StitchStatus::NoMatches:
      result = outcome(JobStatus::NoMatches, kNoMatchesMessage);
      break;
    case StitchStatus::Cancelled:
      result = outcome(JobStatus::Cancelled, done.message);
      break;
    case StitchStatus::Done:
      // Rendering switched off leaves nothing to show either.
      if (!stitcher.orientOnly && !done.rendered) {
        result = outcome(JobStatus::NoMatches, kNoMatchesMessage);
        break;
      }
      return writeOutputs(stitcher, done, panorama, outputDir, stem);
  }
  result.stitch = done;
  return result;
}

// Points the Stitcher's renders at one panorama's file for as long as it
// lives, and never past the file's own life.
class RowSinkScope {
 public:
  RowSinkScope(Stitcher& stitcher, RowSink& sink) : stitcher_(stitcher) { stitcher_.rowSink = &sink; }
  ~RowSinkScope() { stitcher_.rowSink = nullptr; }
  RowSinkScope(const RowSinkScope&) = delete;
  RowSinkScope& operator=(const RowSinkScope&) = delete;

 private:
  Stitcher& stitcher_;
};

// The job with every panorama: the first is written as in any job, then
// the others, each streamed into its own file after the previous one was
// written, so that one panorama at a time is rendered.
JobOutcome runEveryPanorama(Stitcher& stitcher, const JobRequest& request, const JobSettings& settings,
                            ProgressDisplay* display, JobLog& log, const std::string& outputDir) {
  stitcher.progress.begin(display);
  stitcher.progress.cancel = settings.cancel;
  stitcher.leaveOutUnreadable = !settings.strict;
  JobJpegWarnings jpegWarnings(log.stream(), settings.strict);
  JobOutcome result;
  ByteImage output;
  const RenderOptions& renderOptions = stitcher.options.renderOptions;
  // A render-only job knows its panoramas before it starts; a full run
  // counts them once matching has found them.
  const bool renderOnly = request.kind == JobKind::Start && !stitcher.fullRunRequired;
  stitcher.progress.panorama = 1;
  stitcher.progress.panoramaCount = renderOnly ? static_cast<int>(stitcher.otherPanoramas.size()) + 1 : 0;
  {
    const JpegWarningScope scope(jpegWarnings);
    {
      PanoramaFileSink first((fs::path(outputDir) / panoramaFileName(renderOptions)).string(), renderOptions);
      const RowSinkScope into(stitcher, first);
      const StitchOutcome done = runStitcher(stitcher, request, output, log.stream());
      result = finish(stitcher, done, first, outputDir, settings.cancel);
      if (done.status == StitchStatus::Failed || done.status == StitchStatus::Cancelled)
        log.stream() << done.message << std::endl;
    }
    const size_t others = result.status == JobStatus::Written ? stitcher.otherPanoramas.size() : 0;
    for (size_t i = 0; i < others; ++i) {
      const int number = static_cast<int>(i) + 2;
      const std::string stem = "pano_" + std::to_string(number);
      log.stream() << "[ Render Panorama " << number << " of " << others + 1 << " ]" << std::endl;
      stitcher.progress.panorama = number;
      const OtherPanoramaScope current(stitcher, i);
      PanoramaFileSink file((fs::path(outputDir) / panoramaFileName(renderOptions, stem)).string(), renderOptions);
      const RowSinkScope into(stitcher, file);
      const StitchOutcome next = stitcher.renderOtherPanorama(output, log.stream());
      JobOutcome written = finish(stitcher, next, file, outputDir, settings.cancel, stem);
      if (written.status != JobStatus::Written) {
        // What was written stays, and is reported with the reason the rest
        // is not there.
        result.status = written.status;
        result.message = written.message;
        log.stream() << written.message << std::endl;
        break;
      }
      result.panoramas.push_back(std::move(written.panoramas.front()));
      result.panoramas.back().number = number;
    }
  }
  stitcher.progress.cancel = nullptr;
  result.warnings = std::move(jpegWarnings.warnings);
  markDamaged(result.stitch.photographs, jpegWarnings.byPath, stitcher.images.imagePathPrefix);
  stitcher.progress.panorama = stitcher.progress.panoramaCount = 0;
  log.close();
  stitcher.progress.end();
  return result;
}

// The gains step: the description's cameras oriented, their gains computed
// as the render would and written beside the description; no picture.
JobOutcome runGainsStep(Stitcher& stitcher, const JobRequest& request, const JobSettings& settings,
                        ProgressDisplay* display, JobLog& log) {
  if (request.kind != JobKind::OpenDescription)
    return outcome(JobStatus::Refused, "The gains of a tiled render are computed from a description");
  // Gains of an earlier step must not pass for this description's.
  stitcher.computedGains.clear();
  ByteImage unused;
  std::vector<std::string> warnings;
  const StitchOutcome done =
      runWithLog(stitcher, request, display, settings.cancel, log, settings.strict, unused, warnings);
  JobOutcome result;
  if (done.status == StitchStatus::Done && settings.cancel && settings.cancel->load()) {
    result = outcome(JobStatus::Cancelled, kCancelledMessage);
  } else if (done.status == StitchStatus::Failed) {
    result = outcome(JobStatus::Failed, done.message);
  } else if (done.status == StitchStatus::Cancelled) {
    result = outcome(JobStatus::Cancelled, done.message);
  } else if (done.status == StitchStatus::NoMatches || stitcher.computedGains.empty()) {
    result = outcome(JobStatus::NoMatches, kNoMatchesMessage);
  } else {
    const std::string path = gainsFileName(request.names[0]);
    try {
      writeGainsFile(path, gainsOfPanorama(stitcher.images, stitcher.computedGains));
      result.status = JobStatus::Written;
      result.gainsPath = path;
    } catch (const std::exception& e) {
      result = outcome(JobStatus::Failed, e.what());
    }
  }
  result.stitch = done;
  result.warnings = std::move(warnings);
  return result;
}

// Keeps the gains read for one job from reaching the next.
class GivenGainsScope {
 public:
  explicit GivenGainsScope(Stitcher& stitcher) : stitcher_(stitcher) {}
  ~GivenGainsScope() { stitcher_.givenGains.reset(); }
  GivenGainsScope(const GivenGainsScope&) = delete;
  GivenGainsScope& operator=(const GivenGainsScope&) = delete;

 private:
  Stitcher& stitcher_;
};

}  // namespace

bool hasJpegName(const std::string& name) {
  return contains(name, ".jpg") || contains(name, ".JPG") || contains(name, ".jpeg") || contains(name, ".JPEG");
}

std::vector<std::string> keepStitchableNames(const std::vector<std::string>& names,
                                             std::vector<std::string>* dropped) {
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    if (hasJpegName(name) && !contains(name, "pano.jpg") && readable(name)) {
      kept.push_back(name);
    } else if (dropped) {
      dropped->push_back(name);
    }
  }
  return kept;
}

std::string droppedNameReason(const std::string& name) {
  if (contains(name, "pano.jpg")) return "an earlier panorama output";
  if (!hasJpegName(name)) return "the name contains none of .jpg, .JPG, .jpeg and .JPEG";
  // A folder or a FIFO says what it is.
  std::error_code error;
  if (fs::exists(name, error) && !fs::is_regular_file(name, error)) return regularFileProblem(name);
  return "it cannot be read";
}

bool isDescriptionName(const std::string& name) {
  return contains(name, ".ast") || contains(name, ".AST") || contains(name, ".txt") || contains(name, ".TXT");
}

JobOutcome runStitchJob(Stitcher& stitcher, const JobRequest& request, const JobSettings& settings,
                        ProgressDisplay* display) {
  const JobGuard guard(stitcher);
  if (!guard.held()) return outcome(JobStatus::Refused, kJobRunningMessage);
  return runGuardedStitchJob(stitcher, request, settings, display);
}

JobOutcome runGuardedStitchJob(Stitcher& stitcher, const JobRequest& request, const JobSettings& settings,
                               ProgressDisplay* display) {
  // Options no stage can use stop the job before anything is read or written.
  if (std::string why = stitcher.options.Check(); !why.empty()) return outcome(JobStatus::Failed, why);
  if (std::optional<JobOutcome> refused = refusal(stitcher, request)) return *refused;
  const std::string outputDir = settings.outputDir.empty() ? "." : settings.outputDir;
  const std::string panoramaName = panoramaFileName(stitcher.options.renderOptions);
  if (std::optional<JobOutcome> problem = outputFolderProblem(outputDir, panoramaName)) return *problem;

  std::unique_ptr<JobLog> log;
  try {
    log = openLog(settings, outputDir, request.kind);
  } catch (const std::exception& e) {
    return outcome(JobStatus::Failed, e.what());
  }

  if (stitcher.gainsOnly) return runGainsStep(stitcher, request, settings, display, *log);
  // A tile uses the gains computed once for all tiles when they are there.
  const GivenGainsScope givenGains(stitcher);
  const RenderOptions& asked = stitcher.options.renderOptions;
  if (request.kind == JobKind::OpenDescription && asked.tileCount > 0 && asked.gainCompensation) {
    const std::string gainsPath = gainsFileName(request.names[0]);
    std::error_code error;
    if (fs::exists(fs::symlink_status(gainsPath, error))) {
      try {
        stitcher.givenGains = readGainsFile(gainsPath);
      } catch (const std::exception& e) {
        log->stream() << e.what() << std::endl;
        return outcome(JobStatus::Failed, e.what());
      }
    }
  }

  if (stitcher.options.allPanoramas) return runEveryPanorama(stitcher, request, settings, display, *log, outputDir);

  // The render streams its rows into the panorama's file; the picture is
  // never whole in memory. Left uncommitted (a failure, a cancel), the
  // partial file goes with the sink.
  PanoramaFileSink panorama((fs::path(outputDir) / panoramaName).string(), stitcher.options.renderOptions);
  ByteImage output;
  std::vector<std::string> warnings;
  StitchOutcome done;
  {
    const RowSinkScope into(stitcher, panorama);
    done = runWithLog(stitcher, request, display, settings.cancel, *log, settings.strict, output, warnings);
  }
  JobOutcome result = finish(stitcher, done, panorama, outputDir, settings.cancel);
  result.warnings = std::move(warnings);
  return result;
}

}  // namespace sw
