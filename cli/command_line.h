// The command line of seamwright-cli: options in the units and ranges of the
// desktop Options dialog, turned into a StitchOptions record, the job's
// settings and the list of inputs.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/stitch_job.h"
#include "pipeline/stitch_options.h"

namespace sw {

// Bad usage: what() is one line naming the option and the value.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CommandLine {
  StitchOptions options;
  JobSettings settings;
  // Image names in the order given, or one description file.
  std::vector<std::string> inputs;
  // Orientation, then "pano.txt" only.
  bool camerasOnly = false;
  // Re-render once more with the stored cameras after the first job.
  bool rerender = false;
  // Where the run report goes as JSON; empty for nowhere.
  std::string reportPath;
  // Open "pano.jpg" in the desktop's viewer after success.
  bool open = false;
  bool help = false;
  bool version = false;
  // Join the tile files given as inputs into "pano.tif" instead of
  // stitching.
  bool assemble = false;
  // Compute the gains of the description given, as a render with the
  // options would, into the gains file beside it (run once before the
  // tiles) instead of rendering.
  bool tileGains = false;
};

// Parses the arguments after the program name, starting from defaults;
// the options come from the table of user options (pipeline/option_table.h).
// Throws UsageError for an unknown option, a missing value or a text that is
// no value of its kind (named by its flag), or options StitchOptions::Check
// refuses (its message, then the flag in parentheses).
CommandLine parseCommandLine(const std::vector<std::string>& args, const StitchOptions& defaults = StitchOptions());

// The --help text: every option of the table with its unit, range and
// default.
std::string usageText(const StitchOptions& defaults = StitchOptions());

}  // namespace sw
