#include "cli/command_line.h"

#include <cmath>
#include <optional>
#include <sstream>

#include "pipeline/option_conversions.h"

namespace sw {
namespace {

// The arguments with a cursor; values may follow their option as the next
// argument or after "=".
class Arguments {
 public:
  explicit Arguments(const std::vector<std::string>& args) : args_(args) {}

  bool done() const { return next_ >= args_.size(); }
  std::string take() { return args_[next_++]; }
  // The value of option: the text after "=" when there was one, otherwise
  // the next argument.
  std::string value(const std::string& option) {
    if (inlineValue_) {
      std::string v = *inlineValue_;
      inlineValue_.reset();
      return v;
    }
    if (done()) throw UsageError("option " + option + " needs a value");
    return take();
  }
  void setInlineValue(std::string v) { inlineValue_ = std::move(v); }
  bool hasInlineValue() const { return inlineValue_.has_value(); }

 private:
  const std::vector<std::string>& args_;
  size_t next_ = 0;
  std::optional<std::string> inlineValue_;
};

float number(const std::string& option, const std::string& text) {
  try {
    return static_cast<float>(parseNumber(option, text));
  } catch (const OptionError& e) {
    throw UsageError(e.what());
  }
}

int integer(const std::string& option, const IntRange& range, const std::string& text) {
  // The field's range under the option's name, so the message names what
  // the user typed.
  const IntRange named{option.c_str(), range.min, range.max};
  try {
    return parseIntInRange(named, text);
  } catch (const OptionError& e) {
    throw UsageError(e.what());
  }
}

// A percentage, with or without "%", as a fraction. Unlike the dialog's
// combo box, one-character texts such as "5" are read too: on a command
// line nobody is half-way through typing.
float percent(const std::string& option, const std::string& text) {
  std::string number = text;
  if (!number.empty() && number.back() == '%') number.pop_back();
  double value = 0.0;
  try {
    value = parseNumber(option, number);
  } catch (const OptionError&) {
    throw UsageError(option + ": \"" + text + "\" is not a percentage");
  }
  if (!(value > 0.0)) throw UsageError(option + ": \"" + text + "\" must be greater than 0%");
  return static_cast<float>(value * 0.01);
}

int choice(const std::string& option, const std::string& text, const std::vector<std::string>& names) {
  for (size_t k = 0; k < names.size(); ++k)
    if (text == names[k]) return static_cast<int>(k);
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : "|") + name;
  throw UsageError(option + ": \"" + text + "\" is not one of " + list);
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args, const StitchOptions& defaults) {
  CommandLine line;
  line.options = defaults;
  RenderOptions& render = line.options.renderOptions;
  FeatureOptions& features = line.options.featureOptions;
  RansacOptions& ransac = line.options.ransacOptions;
  // Typing a blending value selects multi-band, a gain value switches gain
  // on, as in the desktop dialog; an explicit choice anywhere wins.
  bool blendGiven = false, blendImplied = false;
  bool gainGiven = false, gainImplied = false;

  Arguments in(args);
  bool optionsEnded = false;
  while (!in.done()) {
    std::string arg = in.take();
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      line.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      in.setInlineValue(arg.substr(equals + 1));
      arg = arg.substr(0, equals);
    }
    const bool inlineValue = in.hasInlineValue();
    bool takesValue = true;

    if (arg == "--width") {
      render.outputWidth = integer(arg, kOutputWidthRange, in.value(arg));
      render.outputSizeMode = 0;
    } else if (arg == "--height") {
      render.outputHeight = integer(arg, kOutputHeightRange, in.value(arg));
      render.outputSizeMode = 1;
    } else if (arg == "--scale") {
      render.outputScale = percent(arg, in.value(arg));
      render.outputSizeMode = 2;
    } else if (arg == "--blend") {
      render.blendMode = choice(arg, in.value(arg), {"none", "linear", "multiband"});
      blendGiven = true;
    } else if (arg == "--bands") {
      render.blendBands = integer(arg, kBlendBandsRange, in.value(arg));
      blendImplied = true;
    } else if (arg == "--blend-sigma") {
      render.blendSigma = number(arg, in.value(arg));
      blendImplied = true;
    } else if (arg == "--gain" || arg == "--no-gain") {
      render.gainCompensation = arg == "--gain";
      gainGiven = true;
      takesValue = false;
    } else if (arg == "--gain-sigma") {
      render.gainSigma = number(arg, in.value(arg));
      gainImplied = true;
    } else if (arg == "--gain-mean") {
      render.gainMean = number(arg, in.value(arg));
      gainImplied = true;
    } else if (arg == "--auto-crop" || arg == "--no-auto-crop") {
      render.autoCrop = arg == "--auto-crop";
      takesValue = false;
    } else if (arg == "--crop") {
      if (inlineValue) throw UsageError("--crop takes four values: --crop TMIN TMAX PMIN PMAX");
      float* targets[4] = {&render.thetaMin, &render.thetaMax, &render.phiMin, &render.phiMax};
      for (float* target : targets) {
        if (in.done()) throw UsageError("--crop takes four values: --crop TMIN TMAX PMIN PMAX (degrees)");
        *target = degreesToRadians(number(arg, in.take()));
      }
      render.autoCrop = false;
    } else if (arg == "--straighten" || arg == "--no-straighten") {
      render.autoStraighten = arg == "--straighten";
      takesValue = false;
    } else if (arg == "--theta") {
      render.theta = degreesToRadians(number(arg, in.value(arg)));
    } else if (arg == "--phi") {
      render.phi = degreesToRadians(number(arg, in.value(arg)));
    } else if (arg == "--psi") {
      render.psi = degreesToRadians(number(arg, in.value(arg)));
    } else if (arg == "--rotate") {
      render.imageRotation = choice(arg, in.value(arg), {"none", "cw", "ccw", "180"});
    } else if (arg == "--ignore-exif") {
      features.applyExifOrientation = false;
      takesValue = false;
    } else if (arg == "--refine" || arg == "--no-refine") {
      line.options.bundleOptions.refine = arg == "--refine";
      takesValue = false;
    } else if (arg == "--feature-min-dim") {
      features.siftMinDim = integer(arg, kSiftMinDimRange, in.value(arg));
      features.siftSizeMode = 0;
    } else if (arg == "--feature-scale") {
      features.siftScale = percent(arg, in.value(arg));
      features.siftSizeMode = 1;
    } else if (arg == "--pair-neighbours" || arg == "--no-pair-neighbours") {
      features.pairwiseCandidates = arg == "--pair-neighbours";
      takesValue = false;
    } else if (arg == "--turn-check" || arg == "--no-turn-check") {
      ransac.turnCheck = arg == "--turn-check";
      takesValue = false;
    } else if (arg == "--alpha") {
      ransac.ransacAlpha = number(arg, in.value(arg));
    } else if (arg == "--beta") {
      ransac.ransacBeta = number(arg, in.value(arg));
    } else if (arg == "--iterations") {
      ransac.ransacMaxIterations = integer(arg, kRansacMaxIterationsRange, in.value(arg));
    } else if (arg == "--memory") {
      const std::string text = in.value(arg);
      const double gigabytes = number(arg, text);
      try {
        line.options.maxMemory = memoryFromText(text);
      } catch (const OptionError&) {
        line.options.maxMemory = 0;
      }
      if (!(gigabytes > 0.0) || line.options.maxMemory == 0)
        throw UsageError(arg + ": \"" + text + "\" must be more than 0 and less than 4 GB");
    } else if (arg == "--quality") {
      render.jpegQuality = integer(arg, kJpegQualityRange, in.value(arg));
    } else if (arg == "--log") {
      line.settings.logDestination =
          static_cast<LogDestination>(choice(arg, in.value(arg), {"console", "file", "none"}));
    } else if (arg == "--output-dir") {
      line.settings.outputDir = in.value(arg);
      if (line.settings.outputDir.empty()) throw UsageError("--output-dir: the folder name is empty");
    } else if (arg == "--cameras-only") {
      line.camerasOnly = true;
      takesValue = false;
    } else if (arg == "--rerender") {
      line.rerender = true;
      takesValue = false;
    } else if (arg == "--strict") {
      line.settings.strict = true;
      takesValue = false;
    } else if (arg == "--open") {
      line.open = true;
      takesValue = false;
    } else if (arg == "--help" || arg == "-h") {
      line.help = true;
      takesValue = false;
    } else if (arg == "--version") {
      line.version = true;
      takesValue = false;
    } else {
      throw UsageError("unknown option " + arg);
    }
    if (!takesValue && inlineValue) throw UsageError("option " + arg + " takes no value");
  }
  if (blendImplied && !blendGiven) render.blendMode = 2;
  if (gainImplied && !gainGiven) render.gainCompensation = true;
  return line;
}

std::string usageText(const StitchOptions& defaults) {
  const RenderOptions& r = defaults.renderOptions;
  const FeatureOptions& f = defaults.featureOptions;
  const RansacOptions& a = defaults.ransacOptions;
  const char* blendNames[] = {"none", "linear", "multiband"};
  const char* rotateNames[] = {"none", "cw", "ccw", "180"};
  std::ostringstream out;
  out << "Usage: seamwright-cli [options] IMAGE.jpg IMAGE.jpg...\n"
         "       seamwright-cli [options] pano.txt\n"
         "\n"
         "Builds a panorama from overlapping JPEG photographs given in any order (names\n"
         "must contain .jpg or .JPG; pano.jpg and unreadable files are skipped), or\n"
         "renders again the cameras of a description file written by an earlier run.\n"
         "Writes pano.jpg and pano.txt into the output folder.\n"
         "\n"
         "Output size (one of the three):\n"
         "  --width N            panorama width in pixels, 0..100000 (default "
      << r.outputWidth << (r.outputSizeMode == 0 ? ", used" : "")
      << ")\n"
         "  --height N           panorama height in pixels, 0..100000 (default "
      << r.outputHeight
      << ")\n"
         "  --scale P%           scale of the photographs in percent (default "
      << percentText(r.outputScale)
      << ")\n"
         "Blending and exposure:\n"
         "  --blend MODE         none|linear|multiband (default "
      << blendNames[r.blendMode < 0 || r.blendMode > 2 ? 2 : r.blendMode]
      << ")\n"
         "  --bands N            multi-band blending bands, 2..100000 (default "
      << r.blendBands
      << "; selects multiband)\n"
         "  --blend-sigma S      multi-band blending sigma (default "
      << r.blendSigma
      << "; selects multiband)\n"
         "  --gain, --no-gain    gain compensation on or off (default "
      << (r.gainCompensation ? "on" : "off")
      << ")\n"
         "  --gain-sigma S       gain compensation sigma (default "
      << r.gainSigma
      << "; switches gain on)\n"
         "  --gain-mean M        gain compensation mean (default "
      << r.gainMean
      << "; switches gain on)\n"
         "Crop and orientation (angles in degrees):\n"
         "  --auto-crop, --no-auto-crop   automatic crop (default "
      << (r.autoCrop ? "on" : "off")
      << ")\n"
         "  --crop TMIN TMAX PMIN PMAX    manual crop in longitude and latitude (default "
      << radiansToDegrees(r.thetaMin) << " " << radiansToDegrees(r.thetaMax) << " " << radiansToDegrees(r.phiMin) << " "
      << radiansToDegrees(r.phiMax)
      << "); turns automatic crop off\n"
         "  --straighten, --no-straighten automatic straightening (default "
      << (r.autoStraighten ? "on" : "off")
      << ")\n"
         "  --theta D, --phi D, --psi D   manual turns of the panorama (default "
      << radiansToDegrees(r.theta) << ", " << radiansToDegrees(r.phi) << ", " << radiansToDegrees(r.psi)
      << ")\n"
         "  --rotate R           turn of the photographs: none|cw|ccw|180 (default "
      << rotateNames[r.imageRotation < 0 || r.imageRotation > 3 ? 0 : r.imageRotation]
      << ")\n"
         "  --ignore-exif        read the photographs as stored, without turning them\n"
         "                       upright by their EXIF orientation (default: "
      << (f.applyExifOrientation ? "turned" : "as stored")
      << ")\n"
         "Cameras:\n"
         "  --refine, --no-refine  re-measure the matches on finer photographs and adjust the\n"
         "                       cameras once more (default "
      << (defaults.bundleOptions.refine ? "on" : "off") << ")\n"
         "Matching:\n"
         "  --feature-min-dim N  feature image minimum dimension in pixels, 0..100000\n"
         "                       (default "
      << f.siftMinDim << (f.siftSizeMode == 0 ? ", used" : "")
      << ")\n"
         "  --feature-scale P%   feature image scale in percent, instead of the minimum\n"
         "                       dimension (default "
      << percentText(f.siftScale)
      << ")\n"
         "  --pair-neighbours, --no-pair-neighbours\n"
         "                       judge candidate matches per image pair rather than\n"
         "                       over the whole pile (default "
      << (f.pairwiseCandidates ? "on" : "off")
      << ")\n"
         "  --turn-check, --no-turn-check\n"
         "                       test a pair the similarity test rejects again as two\n"
         "                       views of a turning camera (default "
      << (a.turnCheck ? "on" : "off")
      << ")\n"
         "  --alpha A            RANSAC alpha (default "
      << a.ransacAlpha
      << ")\n"
         "  --beta B             RANSAC beta (default "
      << a.ransacBeta
      << ")\n"
         "  --iterations N       RANSAC iterations, 0..100000 (default "
      << a.ransacMaxIterations
      << ")\n"
         "Other:\n"
         "  --memory GB          memory for the whole run in GB, up to 3.99 (default "
      << memoryText(defaults.maxMemory)
      << ")\n"
         "  --quality Q          JPEG quality of pano.jpg, 0..100 (default "
      << r.jpegQuality
      << ")\n"
         "  --output-dir DIR     folder for pano.jpg, pano.txt and log.txt (default: the\n"
         "                       current folder)\n"
         "  --log WHERE          console|file|none: the log on standard output, in\n"
         "                       log.txt in the output folder, or nowhere (default none)\n"
         "  --cameras-only       find and orient the cameras, write pano.txt only\n"
         "  --rerender           render once more from the stored cameras afterwards\n"
         "  --strict             a photograph decoded only with a warning (cut short,\n"
         "                       corrupt data) is an error instead of a logged warning\n"
         "  --open               open pano.jpg in the desktop's viewer (xdg-open)\n"
         "  --help               this text\n"
         "  --version            the program's version\n"
         "\n"
         "Exit status: 0 when the panorama (with --cameras-only the description) was\n"
         "written, 1 when no image matches were found, 2 for bad usage or an input or\n"
         "output that cannot be used.\n";
  return out.str();
}

}  // namespace sw
