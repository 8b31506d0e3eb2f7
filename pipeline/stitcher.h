// The Stitcher holds everything the program knows about the current set of
// photographs and runs the stages of a stitch job in their fixed order:
// matching, camera registration, orientation and rendering.
//
// Three entry points: a full run over a list of images, a render-only run
// over the stored cameras, and a run from a description file. The log is the
// stream the job hands in; progress goes through the reporter.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "camera/image_set.h"
#include "image/image.h"
#include "pipeline/stitch_options.h"
#include "progress/progress_reporter.h"

namespace sw {

class Stitcher {
 public:
  // Full run. The output receives the panorama when one is found; otherwise
  // it is untouched and fullRunRequired stays true.
  void run(const std::string& prefix, const std::vector<std::string>& names, ByteImage& output,
           std::ostream& log);
  // Orientation, then rendering of the stored cameras into the output.
  void orientAndRender(ByteImage& output, std::ostream& log);
  // Reads a description file, replaces the image list and the cameras, and
  // renders. Returns false (reading nothing) when the file cannot be opened.
  bool loadDescription(const std::string& prefix, const std::string& fileName, ByteImage& output,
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
  // Set by the stitch job while it runs, so that a job started from inside
  // a progress update (the desktop program pumps events there) is refused
  // instead of running inside the first one.
  bool jobRunning = false;
};

}  // namespace sw
