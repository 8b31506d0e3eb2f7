// The command of seamwright-synth: which views to render from a sphere map,
// and the run that renders them, writes them as JPEG files and writes their
// true cameras as a description file.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/view_synthesis.h"

namespace sw {

struct SynthOptions {
  std::string spherePath;
  std::string outputDir;
  // Focal length in view pixels; 0 chooses one from the view width (see
  // planViews).
  float focal = 0;
  int rows = 480;
  int cols = 640;
  // Views per ring around the horizon (or around each pitch of ringPitches);
  // 0 means no ring, unless no explicit view is given either.
  int ring = 0;
  std::vector<double> ringPitches = {0.0};
  // Explicit views: yaw, pitch, roll in degrees.
  std::vector<std::array<double, 3>> views;
  // Views taller than wide: rows and cols are swapped when rows < cols.
  bool portrait = false;
  std::string prefix = "view";
  // Brightness factors given to the views in file order, repeated when
  // there are more views than factors; empty leaves every view as rendered.
  std::vector<double> exposures;
  // Darkening towards the corners: a pixel keeps 1 - vignetting x (its
  // distance from the centre / the corners' distance)^2 of its brightness;
  // 0 leaves the views as rendered.
  double vignetting = 0;
  bool helpRequested = false;
};

// The usage text, several lines.
std::string synthUsage();

// Reads the arguments after the program name. Throws std::runtime_error
// with a message naming the offending option or value.
SynthOptions parseSynthArguments(const std::vector<std::string>& args);

// The views the options ask for, in file order: the rings (pitch by pitch,
// yaw from 0 in steps of 360/N, kept within (-180, 180]) then the explicit
// views, named <prefix>_00.jpg, <prefix>_01.jpg, ... Without a ring and
// without explicit views there is one ring of 8. Without a focal length the
// view's horizontal field is 1.5 ring steps (neighbours overlap by a third),
// at most 100 degrees, or 60 degrees when there is no ring.
std::vector<SyntheticView> planViews(const SynthOptions& options);

// Loads the sphere map, renders every view into the output folder (created
// when missing) and writes "truth.txt" there. Each file is written whole or
// not at all. Progress lines go to log. Throws JpegError or
// std::runtime_error naming the file on failure.
void runSynthesis(const SynthOptions& options, std::ostream& log);

}  // namespace sw
