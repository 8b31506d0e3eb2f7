/*
 * Turns command-line arguments into a set of views and renders them from a sphere map. Parsing
 * checks the values and fills the options, planning expands rings and explicit views into named
 * views with one shared focal length, and the run renders each view, applies exposure and
 * vignetting in floating point, and writes it as a JPEG. The true cameras are written last, from
 * the same planned views, so the description matches the images by name and order. Errors travel
 * as exceptions to the caller.
 */
#include "tools/synth_command.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "image/image.h"
#include "numerics/constants.h"

namespace sw {
namespace {

// Bounds each side given to --size. At the limit a view has 400 million pixels, a count that still
// fits a 32-bit int.
constexpr int kMaxSide = 20000;

// The whole text must be consumed, so "12px" is refused. errno is cleared first because strtod
// leaves it alone on success and an old value would look like a failure. The isfinite test refuses
// "inf" and "nan", which strtod accepts.
double parseNumber(const std::string& text, const std::string& option) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value))
    throw std::runtime_error("invalid number '" + text + "' for " + option);
  return value;
}

// Parsing goes through double, so "1e2" is accepted as 100 while "8.5" is refused. The range is
// tested before the cast, because casting a double that does not fit an int is undefined.
int parseInteger(const std::string& text, const std::string& option, int lowest, int highest) {
  const double value = parseNumber(text, option);
  if (value != std::floor(value) || value < lowest || value > highest)
    throw std::runtime_error("invalid value '" + text + "' for " + option + ": expected a whole number from " +
                             std::to_string(lowest) + " to " + std::to_string(highest));
  return static_cast<int>(value);
}

std::vector<double> parseList(const std::string& text, const std::string& option) {
  std::vector<double> values;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) values.push_back(parseNumber(item, option));
  // getline yields no final empty item, so "1,2," would otherwise pass as two values. An empty
  // item elsewhere, as in "1,,2", already fails in parseNumber. A returned list therefore holds at
  // least one value.
  if (text.empty() || text.back() == ',') throw std::runtime_error("invalid list '" + text + "' for " + option);
  return values;
}

// Yaw kept within (-180, 180].
double wrapDegrees(double yaw) {
  // fmod leaves a value strictly between -360 and 360, so one correction is enough: 315 becomes
  // -45, and -180 becomes 180.
  double y = std::fmod(yaw, 360.0);
  if (y > 180.0) y -= 360.0;
  if (y <= -180.0) y += 360.0;
  return y;
}

// Adding 0.5 before floor rounds to the nearest level. The clamp must precede the cast, since
// exposure factors can lift samples above 255 and converting such a float to uint8_t is undefined.
ByteImage toBytes(const Image& image) {
  ByteImage bytes(image.rows, image.cols, image.channels);
  for (size_t i = 0; i < image.data.size(); ++i)
    bytes.data[i] = static_cast<uint8_t>(std::clamp(std::floor(image.data[i] + 0.5f), 0.0f, 255.0f));
  return bytes;
}

}  // namespace

// The defaults quoted here repeat those of SynthOptions and planViews and have to be changed
// together with them.
std::string synthUsage() {
  return "usage: seamwright-synth SPHERE.jpg OUTDIR [--focal F] [--size ROWSxCOLS] [--ring N]\n"
         "                        [--rows PITCH1,PITCH2,...] [--view YAW,PITCH,ROLL]... [--portrait]\n"
         "                        [--prefix NAME] [--exposure E1,E2,...]\n"
         "                        [--vignetting V]\n"
         "Renders pinhole views of an equirectangular sphere map (longitude -180..180 degrees\n"
         "left to right, latitude 90..-90 top to bottom) as OUTDIR/NAME_00.jpg, ... and writes\n"
         "their true cameras to OUTDIR/truth.txt in the pano.txt format.\n"
         "  --focal F          focal length in view pixels (default: from the ring spacing)\n"
         "  --size ROWSxCOLS   view size (default 480x640)\n"
         "  --ring N           N views around each ring, yaw 0, 360/N, ... (default 8 when no --view)\n"
         "  --rows P1,P2,...   pitches of the rings in degrees (default 0)\n"
         "  --view Y,P[,R]     one more view at yaw Y, pitch P (up is positive), roll R (degrees)\n"
         "  --portrait         views taller than wide\n"
         "  --prefix NAME      file name prefix (default view)\n"
         "  --exposure E1,...  brightness factors of the views in file order, repeated (default 1)\n"
         "  --vignetting V     darkening towards the corners, which keep 1 - V of the brightness, 0..1 (default 0)\n";
}

SynthOptions parseSynthArguments(const std::vector<std::string>& args) {
  SynthOptions options;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument as it stands, even with a leading minus, so "--view -30,10" works.
    // Advancing i does not disturb arg, which stays bound to the option's own name for later
    // messages.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::runtime_error("missing value after " + arg);
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.helpRequested = true;
    } else if (arg == "--focal") {
      const std::string& text = value();
      const double f = parseNumber(text, arg);
      if (f <= 0) throw std::runtime_error("invalid value '" + text + "' for --focal: must be positive");
      options.focal = static_cast<float>(f);
    } else if (arg == "--size") {
      const std::string& text = value();
      const size_t x = text.find('x');
      if (x == std::string::npos) throw std::runtime_error("invalid value '" + text + "' for --size: expected ROWSxCOLS");
      // The lower limit of 2 keeps the centre-to-corner distance above zero, by which runSynthesis
      // divides when it darkens corners.
      options.rows = parseInteger(text.substr(0, x), arg, 2, kMaxSide);
      options.cols = parseInteger(text.substr(x + 1), arg, 2, kMaxSide);
    } else if (arg == "--ring") {
      options.ring = parseInteger(value(), arg, 1, 360);
    } else if (arg == "--rows") {
      const std::string& text = value();
      options.ringPitches = parseList(text, arg);
      for (double p : options.ringPitches)
        if (p < -90 || p > 90) throw std::runtime_error("invalid pitch in '" + text + "' for --rows: must be -90..90");
    } else if (arg == "--view") {
      const std::string& text = value();
      const std::vector<double> angles = parseList(text, arg);
      if (angles.size() < 2 || angles.size() > 3)
        throw std::runtime_error("invalid value '" + text + "' for --view: expected YAW,PITCH or YAW,PITCH,ROLL");
      if (angles[1] < -90 || angles[1] > 90)
        throw std::runtime_error("invalid pitch in '" + text + "' for --view: must be -90..90");
      options.views.push_back({angles[0], angles[1], angles.size() == 3 ? angles[2] : 0.0});
    } else if (arg == "--exposure") {
      const std::string& text = value();
      options.exposures = parseList(text, arg);
      for (double e : options.exposures)
        if (!(e > 0 && e <= 100))
          throw std::runtime_error("invalid factor in '" + text + "' for --exposure: must be above 0, at most 100");
    } else if (arg == "--vignetting") {
      const std::string& text = value();
      const double v = parseNumber(text, arg);
      if (!(v >= 0 && v <= 1)) throw std::runtime_error("invalid value '" + text + "' for --vignetting: must be 0..1");
      options.vignetting = v;
    } else if (arg == "--portrait") {
      options.portrait = true;
    } else if (arg == "--prefix") {
      const std::string& text = value();
      // The name becomes one word of the description file and a file name.
      if (text.empty() || text.find_first_of("/\\ \t\n") != std::string::npos)
        throw std::runtime_error("invalid value '" + text + "' for --prefix: must be one word without slashes");
      options.prefix = text;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw std::runtime_error("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  // Returning before the count check lets --help work without file arguments; a bad option or
  // value on the same line has already thrown.
  if (options.helpRequested) return options;
  if (positional.size() != 2)
    throw std::runtime_error("expected SPHERE.jpg and OUTDIR, got " + std::to_string(positional.size()) +
                             " file argument(s)");
  options.spherePath = positional[0];
  options.outputDir = positional[1];
  // Done after the loop so that --portrait and --size can come in either order. The default 480 x
  // 640 becomes 640 x 480, and a size already tall is kept.
  if (options.portrait && options.rows < options.cols) std::swap(options.rows, options.cols);
  return options;
}

std::vector<SyntheticView> planViews(const SynthOptions& options) {
  // Explicit views alone suppress the default ring; giving --ring as well produces both.
  const int ring = options.ring > 0 ? options.ring : (options.views.empty() ? 8 : 0);
  std::vector<std::array<double, 3>> angles;
  if (ring > 0)
    for (double pitch : options.ringPitches)
      for (int k = 0; k < ring; ++k) angles.push_back({wrapDegrees(360.0 * k / ring), pitch, 0.0});
  angles.insert(angles.end(), options.views.begin(), options.views.end());

  float focal = options.focal;
  if (focal <= 0) {
    // A ring of 8 has 45 degree steps, so the field is 67.5 degrees and 640 columns give a focal
    // length of about 479. The cap matters for small rings: 3 views would ask for 180 degrees,
    // where the focal length shrinks to nearly zero.
    const double field = ring > 0 ? std::min(1.5 * 360.0 / ring, 100.0) : 60.0;
    focal = static_cast<float>(0.5 * options.cols / std::tan(0.5 * field * kPiDouble / 180.0));
  }
  std::vector<SyntheticView> views;
  for (size_t i = 0; i < angles.size(); ++i) {
    SyntheticView v;
    // Padding to two digits keeps alphabetical order equal to view order up to 100 views.
    v.name = options.prefix + "_" + (i < 10 ? "0" : "") + std::to_string(i) + ".jpg";
    v.rows = options.rows;
    v.cols = options.cols;
    v.focal = focal;
    v.R = rotationFromYawPitchRoll(angles[i][0], angles[i][1], angles[i][2]);
    views.push_back(v);
  }
  return views;
}

void runSynthesis(const SynthOptions& options, std::ostream& log) {
  namespace fs = std::filesystem;
  Image sphere;
  // The map is loaded before the folder is created, so a map that fails to load leaves no new
  // folder behind.
  sphere.loadJpeg(options.spherePath);
  log << "Sphere map " << options.spherePath << ": " << sphere.cols << " x " << sphere.rows << std::endl;

  std::error_code error;
  fs::create_directories(options.outputDir, error);
  if (error || !fs::is_directory(options.outputDir))
    throw std::runtime_error("cannot create output folder " + options.outputDir +
                             (error ? ": " + error.message() : std::string()));

  const std::vector<SyntheticView> views = planViews(options);
  for (size_t k = 0; k < views.size(); ++k) {
    const SyntheticView& v = views[k];
    Image image = renderView(sphere, v.R, v.focal, v.rows, v.cols);
    if (!options.exposures.empty()) {
      const float factor = static_cast<float>(options.exposures[k % options.exposures.size()]);
      for (float& sample : image.data) sample *= factor;
    }
    if (options.vignetting > 0) {
      const double cr = (image.rows - 1) / 2.0, cc = (image.cols - 1) / 2.0;
      const double corner = cr * cr + cc * cc;
      for (int r = 0; r < image.rows; ++r)
        for (int c = 0; c < image.cols; ++c) {
          // The squared distance from the centre relative to the corners', 0 to 1. With vignetting
          // 0.4 a corner keeps 0.6 of its brightness and a point halfway there keeps 0.9.
          const double d = ((r - cr) * (r - cr) + (c - cc) * (c - cc)) / corner;
          const float factor = static_cast<float>(1.0 - options.vignetting * d);
          for (int ch = 0; ch < image.channels; ++ch) *image.pixel(r, c, ch) *= factor;
        }
    }
    const std::string path = (fs::path(options.outputDir) / v.name).string();
    toBytes(image).writeJpeg(path, 95);
    log << "Wrote " << path << std::endl;
  }

  const std::string truth = (fs::path(options.outputDir) / "truth.txt").string();
  // Written under a temporary name and renamed once complete, so a failed write does not leave a
  // truncated truth.txt.
  const std::string partial = truth + ".part";
  {
    std::ofstream out(partial);
    if (!out) throw std::runtime_error("cannot write " + truth);
    writeTruthDescription(out, views);
    // Buffered data may fail to reach the disk only at this point, so the stream is closed before
    // its state is tested.
    out.close();
    if (!out) {
      fs::remove(partial, error);
      throw std::runtime_error("cannot write " + truth);
    }
  }
  fs::rename(partial, truth, error);
  if (error) {
    fs::remove(partial, error);
    throw std::runtime_error("cannot write " + truth);
  }
  // front() needs at least one view. planViews provides it: without explicit views it uses a ring,
  // and a parsed pitch list is never empty.
  log << "Wrote " << truth << " (" << views.size() << " cameras, focal length " << views.front().focal << ")"
      << std::endl;
}

}  // namespace sw
