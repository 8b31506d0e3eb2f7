// The stitch job: what a front end does around a Stitcher call. It opens the
// log destination, attaches the progress display, runs the Stitcher, closes
// both, and writes "pano.jpg" and "pano.txt" when a panorama was produced
// (the picture is written while it is rendered, in the format the render
// options ask for: pipeline/panorama_file.h; a tile writes its file only).
// With every panorama asked for, the later ones are rendered and written one
// at a time after the first, as "pano_2.jpg" and "pano_2.txt" and so on.
// Both the desktop program and the command line call it; neither knows the
// stages.
#pragma once

#include <string>
#include <vector>

#include "pipeline/stitcher.h"
#include "pipeline/user_messages.h"
#include "progress/progress_reporter.h"

namespace sw {

enum class LogDestination { Console = 0, File = 1, Nowhere = 2 };

enum class JobKind {
  OpenImages,       // full run over the given names (File::Open with images)
  OpenDescription,  // load of one description file (File::Open with a .txt)
  Start,            // Stitch::Start: full run or render-only, as the state says
};

struct JobRequest {
  JobKind kind = JobKind::Start;
  // Image names for OpenImages, the description file for OpenDescription.
  std::vector<std::string> names;
};

struct JobSettings {
  LogDestination logDestination = LogDestination::Nowhere;
  // Folder of "pano.jpg", "pano.txt" and "log.txt".
  std::string outputDir = ".";
  // A photograph the JPEG library decodes only with a warning (cut short,
  // corrupt data) fails the job, naming it, instead of being used with the
  // warning in the log.
  bool strict = false;
  // Raised to stop the job at its next progress step (owned by the caller;
  // null when nobody can stop it). A flag raised before the outputs are
  // written also keeps them from being written.
  const CancelFlag* cancel = nullptr;
};

enum class JobStatus {
  Written,    // "pano.jpg" and "pano.txt" were written
  NoMatches,  // "No image matches found": nothing written
  Failed,     // a user-caused error (unreadable photograph, unwritable folder)
  Refused,    // nothing ran: no image set yet, or a job is already running
  Cancelled,  // stopped on request: nothing written, earlier outputs untouched
};

// One panorama a job wrote.
struct PanoramaFile {
  // 1 for pano.jpg, 2 for pano_2.jpg, ...
  int number = 1;
  // The picture (empty with --cameras-only) and the description.
  std::string panoramaPath;
  std::string descriptionPath;
  // The picture's size in pixels; 0 when none was rendered.
  int width = 0;
  int height = 0;
  // Names of the photographs placed in it, in image order.
  std::vector<std::string> photographs;
};

struct JobOutcome {
  JobStatus status = JobStatus::Refused;
  // The message to show the user; empty for Written.
  std::string message;
  // Paths of the files written (of the first panorama).
  std::string panoramaPath;
  std::string descriptionPath;
  // What the Stitcher reported; left as constructed when nothing ran.
  StitchOutcome stitch;
  // "<file>: <warning>" for every photograph the JPEG library warned about
  // during the job, once each, in the order met.
  std::vector<std::string> warnings;
  // Every panorama written, in order: the first alone unless
  // options.allPanoramas asked for every one. A failure or a cancel during a
  // later panorama leaves the earlier ones written and listed here.
  std::vector<PanoramaFile> panoramas;
  // The gains file the gains step (Stitcher::gainsOnly) wrote beside the
  // description; empty for every other job.
  std::string gainsPath;
};

// Checks the request and the output folder, opens the log, runs the
// Stitcher and writes the outputs. With Stitcher::gainsOnly (a description
// only) the one output is the gains file beside the description
// (pipeline/gains_file.h). A tile of a description with gain compensation
// on applies the gains of that file when there is one, and fails naming it
// when it cannot be read or does not match; without it the tile computes
// the gains itself. Refused while another job holds the
// Stitcher's JobGuard.
JobOutcome runStitchJob(Stitcher& stitcher, const JobRequest& request, const JobSettings& settings,
                        ProgressDisplay* display);
// The same job for a caller that holds the Stitcher's JobGuard itself (the
// desktop program holds it from the command until the outcome is shown).
JobOutcome runGuardedStitchJob(Stitcher& stitcher, const JobRequest& request, const JobSettings& settings,
                               ProgressDisplay* display);

// File::Open's filter: keeps, in order, the names that contain ".jpg",
// ".JPG", ".jpeg" or ".JPEG", are regular files that can be opened for
// reading (a FIFO or a folder is never opened as a photograph) and do not
// contain "pano.jpg". Dropped names go to *dropped when given.
std::vector<std::string> keepStitchableNames(const std::vector<std::string>& names,
                                             std::vector<std::string>* dropped = nullptr);
// Why keepStitchableNames drops the name, as the front ends tell the user:
// an earlier panorama output, a name that is no JPEG's, a folder or a FIFO
// by what it is, or a file that cannot be read.
std::string droppedNameReason(const std::string& name);
// True for a name File::Open treats as a description file.
bool isDescriptionName(const std::string& name);
// True for a name File::Open takes for a photograph: it contains ".jpg",
// ".JPG", ".jpeg" or ".JPEG".
bool hasJpegName(const std::string& name);

}  // namespace sw
