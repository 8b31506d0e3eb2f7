// The Stitcher holds everything the program knows about the current set of
// photographs and runs the stages of a stitch job in their fixed order:
// matching, camera registration, orientation and rendering.
//
// Three entry points: a full run over a list of images, a render-only run
// over the stored cameras, and a run from a description file. Each returns
// what happened instead of throwing. The log is the stream the job hands
// in; progress goes through the reporter.
//
// The options are the user's settings: the stages get per-run copies with
// the values derived for the run (memory budgets, matches per feature).
// Only what a render used (extent, output size and scale) is written back,
// by writeBackRenderResults, so that the program shows it afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "camera/image_set.h"
#include "camera/registration.h"
#include "features/match_table.h"
#include "image/image.h"
#include "pipeline/gains_file.h"
#include "pipeline/photograph_report.h"
#include "pipeline/stitch_options.h"
#include "progress/progress_reporter.h"
#include "render/renderer.h"

namespace sw {

enum class StitchStatus {
  Done,       // cameras found (or read) and, unless switched off, rendered
  NoMatches,  // no two photographs matched: no cameras, nothing rendered
  Failed,     // a stage stopped with an error; message says which
  Cancelled,  // stopped at a progress step on request; nothing rendered
};

struct StitchOutcome {
  StitchStatus status = StitchStatus::Done;
  // What to tell the user for NoMatches and Failed; empty for Done.
  std::string message;
  // Images of the set, and of them the ones placed in the panorama.
  int imageCount = 0;
  int panoramaImageCount = 0;
  // What registration found (full runs only).
  RegistrationSummary registration;
  // Matches per feature the matcher was given (full runs only, else 0).
  int matchesPerFeature = 0;
  // Bytes the renderer was allowed (0 when orientation did not run).
  uint32_t renderMemoryBudget = 0;
  // True when the renderer finished; render tells what it used.
  bool rendered = false;
  RenderSummary render;
  // What became of each photograph, in the order of the image list: from
  // the matcher's groups and registration on a full run, the last full
  // run's (or the panorama list's) on a render; the unreadable file alone
  // when a failure names one; empty when nothing is known.
  std::vector<PhotographReport> photographs;
};

// The cameras of one panorama besides the current one: the Stitcher's
// cameras (one per image, focal length 0 outside) and its panorama list,
// as registration left them.
struct PanoramaCameras {
  std::vector<Camera> cameras;
  std::vector<int> panoramaImages;
  RegistrationSummary registration;
};

class Stitcher {
 public:
  // Full run. The output receives the panorama when one is found; otherwise
  // it is untouched. fullRunRequired stays true unless registration
  // finished: a failure or a cancel while rendering leaves the cameras
  // usable. With options.allPanoramas the output receives the first
  // panorama, the others' cameras go to otherPanoramas, and (with
  // leaveOutUnreadable) a photograph the JPEG library refuses is left out,
  // reported Unreadable, and the run starts again without it while two
  // photographs remain.
  StitchOutcome run(const std::string& prefix, const std::vector<std::string>& names, ByteImage& output,
                    std::ostream& log);
  // Stitch::Start with usable cameras: orientation and rendering only, with
  // the render-only progress.
  StitchOutcome rerender(ByteImage& output, std::ostream& log);
  // Orientation, then rendering of the stored cameras into the output.
  StitchOutcome orientAndRender(ByteImage& output, std::ostream& log);
  // Orientation and rendering of the current cameras for a panorama other
  // than the first (see OtherPanoramaScope): nothing is written back into
  // the options, which keep showing the first panorama's extent and size.
  StitchOutcome renderOtherPanorama(ByteImage& output, std::ostream& log);
  // Reads a description file, replaces the image list and the cameras, and
  // renders. Fails, changing nothing, when the file is no regular file, is
  // not a complete and sound description, or names a photograph of the
  // panorama that is not a regular file.
  StitchOutcome loadDescription(const std::string& prefix, const std::string& fileName, ByteImage& output,
                                std::ostream& log);

  // Names, sizes, per-image working copies, cameras and the panorama list.
  ImageSet images;
  // Bytes held by the feature-stage images.
  int siftImageMemory = 0;
  bool hasImageSet = false;
  // True while the cameras are not valid for a render-only run.
  bool fullRunRequired = true;
  ProgressReporter progress;
  StitchOptions options;
  // Orientation without rendering: the cameras are levelled and turned, the
  // output stays untouched (the command line's --cameras-only).
  bool orientOnly = false;
  // The gains step of a tiled render (the command line's --tile-gains):
  // orientation, then the gains the render would apply into computedGains;
  // nothing is rendered, the output stays untouched.
  bool gainsOnly = false;
  ChannelGains computedGains;
  // Gains read from a gains file (a tile beside its gains file): with gain
  // compensation on, the render applies them instead of computing them, and
  // fails naming the file when it does not list exactly the panorama's
  // photographs.
  std::optional<GainsFile> givenGains;
  // See run(); the stitch job clears it for strict settings, under which a
  // damaged photograph fails the job as it always did.
  bool leaveOutUnreadable = true;
  // Held through a JobGuard while a job works on this Stitcher.
  bool jobRunning = false;
  // What the last run that found cameras said about each photograph; a
  // render of the same cameras reports it again.
  std::vector<PhotographReport> photographs;
  // With options.allPanoramas: the second and later panoramas of the last
  // full run, largest first; each is rendered in its turn through an
  // OtherPanoramaScope. Empty otherwise, and after a description is read.
  std::vector<PanoramaCameras> otherPanoramas;
  // Where a render's rows go as they are finished (the panorama's file);
  // null renders into the output picture instead. Set by the job around
  // one run, never owned here.
  RowSink* rowSink = nullptr;

 private:
  // One full run over names; run() adds the retries of every-panorama runs.
  StitchOutcome runOnce(const std::string& prefix, const std::vector<std::string>& names, ByteImage& output,
                        std::ostream& log);
  // Registers components[1...] one after the other from a copy of the
  // table as matching left it, into otherPanoramas; the current cameras
  // stay those of components[0]. They are registered without the re-test
  // after registration, so that no image joins two panoramas.
  void registerOtherPanoramas(const MatchTable& matched, const std::vector<std::vector<int>>& components,
                              std::ostream& log);
  // Orientation and rendering; throws what the stages throw.
  void orientAndRenderStages(ByteImage& output, std::ostream& log, StitchOutcome& outcome, bool writeBack = true);
  // The one place where results go into the options: the extent, the size
  // and the scale a render used, which the Options dialog, a second render
  // and the panorama's metadata read from there.
  void writeBackRenderResults(const RenderSummary& used);
};

// Makes otherPanoramas[index] the Stitcher's current panorama (its cameras
// and panorama list) for the scope's lifetime, so that it is rendered and
// described like the first; the first comes back at the end, and the other
// panorama keeps what its render did to its cameras.
class OtherPanoramaScope {
 public:
  OtherPanoramaScope(Stitcher& stitcher, size_t index) : stitcher_(stitcher), other_(stitcher.otherPanoramas[index]) {
    swapIn();
  }
  ~OtherPanoramaScope() { swapIn(); }
  OtherPanoramaScope(const OtherPanoramaScope&) = delete;
  OtherPanoramaScope& operator=(const OtherPanoramaScope&) = delete;

 private:
  void swapIn() {
    std::swap(stitcher_.images.cameras, other_.cameras);
    std::swap(stitcher_.images.panoramaImages, other_.panoramaImages);
  }
  Stitcher& stitcher_;
  PanoramaCameras& other_;
};

// The one guard against a job inside a job: a command delivered by the
// desktop program's event pump while a job runs must not start another,
// since the stages hold references into the Stitcher's vectors. Marks the
// Stitcher busy for its lifetime, also when a stage throws; held() is false
// (and nothing is marked) when a job already holds it.
class JobGuard {
 public:
  explicit JobGuard(Stitcher& stitcher) : flag_(stitcher.jobRunning), held_(!stitcher.jobRunning) {
    if (held_) flag_ = true;
  }
  ~JobGuard() {
    if (held_) flag_ = false;
  }
  JobGuard(const JobGuard&) = delete;
  JobGuard& operator=(const JobGuard&) = delete;

  bool held() const { return held_; }

 private:
  bool& flag_;
  bool held_;
};

}  // namespace sw
