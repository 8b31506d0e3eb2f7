/*
 * Describes the user's options once, as a table that ties each option's texts, flag and limits to
 * a pair of functions reading and writing its field in StitchOptions as a double. Showing and
 * parsing are driven by the entry's kind and go through the shared conversions, so a new option of
 * a known kind needs only a new entry. Lookups and flag rows point into the one table, which is
 * built on first use and then stays unchanged. The flag rows merge neighbouring entries that share
 * a flag, and the README rows are formatted from them.
 */
#include "pipeline/option_table.h"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

#include "pipeline/option_conversions.h"

namespace sw {
namespace {

// Access to one stored field as a double; enumerations and switches go
// through their integer value.
#define SW_NUMBER_FIELD(path)                                                      \
  .get = [](const StitchOptions& o) { return static_cast<double>(o.path); },       \
  .set = [](StitchOptions& o, double v) { o.path = static_cast<float>(v); }
// A double holds every 32-bit integer exactly, so a byte count of 4294967295 comes back unchanged.
// On the way in the fraction is cut before the cast to type: for a bool, 0.5 becomes 0 and thus
// false, where a direct cast would give true.
#define SW_WHOLE_FIELD(path, type)                                                                \
  .get = [](const StitchOptions& o) { return static_cast<double>(static_cast<long long>(o.path)); }, \
  .set = [](StitchOptions& o, double v) { o.path = static_cast<type>(static_cast<long long>(v)); }

// The order of the entries matters: flagRows merges entries with the same flag only when they are
// neighbours, so the four of --crop must stay together, in the order their values are to be
// listed. The order of choices matters too, as the position of a word is the stored enumeration
// value: an impliedValue of 2 for blendMode means the third word, multiband. An implies text must
// equal the control of another entry, since it is looked up by that name.
std::vector<UserOption> makeTable() {
  // Designated initializers must follow the order in which the members are declared. The field
  // macros expand to get and set, so they have to stand after the descriptive texts and before
  // implies. An entry with a null flag has no flag row of its own; the two size modes are such
  // entries and are reached through the implies of the options that choose them. The EXIF entry
  // writes its functions out because its sense is reversed: applyExifOrientation true reads as 0,
  // and setting 1 stores false.
  return {
      // Output size.
      {.name = "Output width", .flag = "--width", .valueName = "N", .control = "outputWidth", .label = "",
       .kind = OptionKind::Integer, .digitsOnly = true, .showRange = true, .min = 2, .max = 100000,
       .section = "Output size (one of the three):", .help = "panorama width in pixels",
       .details = "panorama width in pixels, 2..100000 (chooses the width as the size given)",
       SW_WHOLE_FIELD(renderOptions.outputWidth, int), .implies = "outputSizeMode", .impliedValue = 0},
      {.name = "Output height", .flag = "--height", .valueName = "N", .control = "outputHeight", .label = "",
       .kind = OptionKind::Integer, .digitsOnly = true, .showRange = true, .min = 2, .max = 100000,
       .section = "Output size (one of the three):", .help = "panorama height in pixels",
       .details = "panorama height in pixels, 2..100000 (chooses the height)",
       SW_WHOLE_FIELD(renderOptions.outputHeight, int), .implies = "outputSizeMode", .impliedValue = 1},
      {.name = "Output scale", .flag = "--scale", .valueName = "P%", .control = "outputScale", .label = "",
       .kind = OptionKind::Percent, .section = "Output size (one of the three):",
       .help = "scale of the photographs in percent",
       .details = "panorama scale relative to the photographs, in percent (chooses the scale)",
       SW_NUMBER_FIELD(renderOptions.outputScale), .implies = "outputSizeMode", .impliedValue = 2},
      {.name = "Output size mode", .flag = nullptr, .control = "outputSizeMode", .label = "",
       .kind = OptionKind::Choice, .choices = {"width", "height", "scale"},
       .choiceLabels = {"Width (pixels)", "Height (pixels)", "Scale (%)"}, .section = "",
       SW_WHOLE_FIELD(renderOptions.outputSizeMode, OutputSizeMode)},

      // Blending and exposure.
      {.name = "Blending mode", .flag = "--blend", .valueName = "MODE", .control = "blendMode", .label = "",
       .kind = OptionKind::Choice, .choices = {"none", "linear", "multiband"},
       .choiceLabels = {"None", "Linear", "Multi-Band"}, .section = "Blending and exposure:", .help = "",
       .details = "blending of the seams", SW_WHOLE_FIELD(renderOptions.blendMode, BlendMode)},
      {.name = "Blending bands", .flag = "--bands", .valueName = "N", .control = "blendBands",
       .label = "Blending bands", .kind = OptionKind::Integer, .showRange = true, .min = 2, .max = 100000,
       .section = "Blending and exposure:", .help = "multi-band blending bands",
       .details = "multi-band blending bands, 2..100000, with a blending margin (3 x sigma, rounded, x bands) of at "
                  "most 4096 pixels (selects multiband unless `--blend` is given)",
       .note = "selects multiband", SW_WHOLE_FIELD(renderOptions.blendBands, int), .implies = "blendMode",
       .impliedValue = 2, .impliedWeak = true},
      {.name = "Blending sigma", .flag = "--blend-sigma", .valueName = "S", .control = "blendSigma",
       .label = "Blending sigma", .kind = OptionKind::Number, .section = "Blending and exposure:",
       .help = "multi-band blending sigma",
       .details = "multi-band blending sigma, greater than 0 (selects multiband unless `--blend` is given)",
       .note = "selects multiband", SW_NUMBER_FIELD(renderOptions.blendSigma), .implies = "blendMode",
       .impliedValue = 2, .impliedWeak = true},
      {.name = "Gain compensation", .flag = "--gain", .offFlag = "--no-gain", .control = "gainCompensation",
       .label = "Gain Compensation", .kind = OptionKind::Switch, .section = "Blending and exposure:",
       .help = "gain compensation on or off", .details = "gain compensation of exposure differences",
       SW_WHOLE_FIELD(renderOptions.gainCompensation, bool)},
      {.name = "Gain sigma", .flag = "--gain-sigma", .valueName = "S", .control = "gainSigma", .label = "Gain sigma",
       .kind = OptionKind::Number, .section = "Blending and exposure:", .help = "gain compensation sigma",
       .details = "gain compensation sigma, greater than 0 (switches gain on unless `--no-gain` is given)",
       .note = "switches gain on", SW_NUMBER_FIELD(renderOptions.gainSigma), .implies = "gainCompensation",
       .impliedValue = 1, .impliedWeak = true},
      {.name = "Gain mean", .flag = "--gain-mean", .valueName = "M", .control = "gainMean", .label = "Gain mean",
       .kind = OptionKind::Number, .section = "Blending and exposure:", .help = "gain compensation mean",
       .details = "gain compensation mean, greater than 0 (switches gain on unless `--no-gain` is given)",
       .note = "switches gain on", SW_NUMBER_FIELD(renderOptions.gainMean), .implies = "gainCompensation",
       .impliedValue = 1, .impliedWeak = true},
      {.name = "Resampling", .flag = "--resample", .valueName = "METHOD", .control = "resample", .label = "",
       .kind = OptionKind::Choice, .choices = {"bilinear", "bicubic", "lanczos"},
       .choiceLabels = {"Bilinear", "Bicubic", "Lanczos"}, .section = "Blending and exposure:", .help = "",
       .details = "how the photographs are sampled: `bilinear` halves them by powers of two and blurs; `bicubic` "
                  "and `lanczos` reduce them by area to the panorama's scale and interpolate with a kernel "
                  "stretched to its pixel spacing, for a sharper picture without aliasing",
       SW_WHOLE_FIELD(renderOptions.resample, ResampleMethod)},
      {.name = "Seams", .flag = "--seams", .valueName = "METHOD", .control = "seams", .label = "",
       .kind = OptionKind::Choice, .choices = {"nearest", "graphcut"},
       .choiceLabels = {"Nearest centre", "Graph cut"}, .section = "Blending and exposure:", .help = "",
       .details = "where one photograph gives way to the next: `nearest` at the photograph whose centre is "
                  "closest; `graphcut` where overlapping photographs agree, found by minimum cuts at reduced "
                  "scale, so that what moved between them is taken whole from one (linear and multi-band "
                  "blending)",
       SW_WHOLE_FIELD(renderOptions.seams, SeamMethod)},
      {.name = "Best quality", .flag = "--best", .offFlag = "--no-best", .control = "bestQuality",
       .label = "Best quality (slower)", .kind = OptionKind::Switch, .section = "Blending and exposure:",
       .help = "the sharpest and smoothest methods where not chosen otherwise",
       .details = "the best method of every quality setting left at its default: `--resample lanczos`, "
                  "`--seams graphcut`, `--smooth-exposure`",
       SW_WHOLE_FIELD(renderOptions.bestQuality, bool)},
      {.name = "Smooth exposure", .flag = "--smooth-exposure", .offFlag = "--no-smooth-exposure",
       .control = "smoothExposure", .label = "Smooth exposure", .kind = OptionKind::Switch,
       .section = "Blending and exposure:", .help = "gains that vary smoothly across each photograph",
       .details = "gains that vary smoothly across each photograph (a grid of gains fitted on the overlaps), so "
                  "that vignetting and exposure gradients leave no step at the seams; takes the place of "
                  "`--gain`'s one gain per photograph",
       SW_WHOLE_FIELD(renderOptions.smoothExposure, bool)},

      // Crop and orientation.
      {.name = "Automatic crop", .flag = "--auto-crop", .offFlag = "--no-auto-crop", .control = "autoCrop",
       .label = "Automatic crop", .kind = OptionKind::Switch, .section = "Crop and orientation (angles in degrees):",
       .help = "automatic crop", .details = "crop to the photographs' extent",
       SW_WHOLE_FIELD(renderOptions.autoCrop, bool)},
      {.name = "Theta min", .flag = "--crop", .valueName = "TMIN", .control = "thetaMin", .label = "Theta min",
       .kind = OptionKind::Angle, .section = "Crop and orientation (angles in degrees):",
       .help = "manual crop in longitude and latitude",
       .details = "manual crop: longitude and latitude limits in degrees, each minimum below its maximum; turns "
                  "automatic crop off",
       .note = "turns automatic crop off", SW_NUMBER_FIELD(renderOptions.thetaMin), .implies = "autoCrop",
       .impliedValue = 0},
      {.name = "Theta max", .flag = "--crop", .valueName = "TMAX", .control = "thetaMax", .label = "Theta max",
       .kind = OptionKind::Angle, .section = "Crop and orientation (angles in degrees):",
       SW_NUMBER_FIELD(renderOptions.thetaMax), .implies = "autoCrop", .impliedValue = 0},
      {.name = "Phi min", .flag = "--crop", .valueName = "PMIN", .control = "phiMin", .label = "Phi min",
       .kind = OptionKind::Angle, .section = "Crop and orientation (angles in degrees):",
       SW_NUMBER_FIELD(renderOptions.phiMin), .implies = "autoCrop", .impliedValue = 0},
      {.name = "Phi max", .flag = "--crop", .valueName = "PMAX", .control = "phiMax", .label = "Phi max",
       .kind = OptionKind::Angle, .section = "Crop and orientation (angles in degrees):",
       SW_NUMBER_FIELD(renderOptions.phiMax), .implies = "autoCrop", .impliedValue = 0},
      {.name = "Automatic straightening", .flag = "--straighten", .offFlag = "--no-straighten",
       .control = "autoStraighten", .label = "Automatic straightening", .kind = OptionKind::Switch,
       .section = "Crop and orientation (angles in degrees):", .help = "automatic straightening",
       .details = "automatic straightening of the horizon", SW_WHOLE_FIELD(renderOptions.autoStraighten, bool)},
      {.name = "Theta", .flag = "--theta", .valueName = "D", .control = "theta", .label = "Theta",
       .kind = OptionKind::Angle, .section = "Crop and orientation (angles in degrees):",
       .help = "manual turn of the panorama, applied first",
       .details = "manual turns of the panorama, in degrees, applied in the order theta, phi, psi",
       SW_NUMBER_FIELD(renderOptions.theta)},
      {.name = "Phi", .flag = "--phi", .valueName = "D", .control = "phi", .label = "Phi", .kind = OptionKind::Angle,
       .section = "Crop and orientation (angles in degrees):", .help = "manual turn of the panorama, applied second",
       .details = "as `--theta`", SW_NUMBER_FIELD(renderOptions.phi)},
      {.name = "Psi", .flag = "--psi", .valueName = "D", .control = "psi", .label = "Psi", .kind = OptionKind::Angle,
       .section = "Crop and orientation (angles in degrees):", .help = "manual turn of the panorama, applied third",
       .details = "as `--theta`", SW_NUMBER_FIELD(renderOptions.psi)},
      {.name = "Image rotation", .flag = "--rotate", .valueName = "R", .control = "imageRotation", .label = "",
       .kind = OptionKind::Choice, .choices = {"none", "cw", "ccw", "180"},
       .choiceLabels = {"None", "Clockwise", "Anticlockwise", "Upside down"},
       .section = "Crop and orientation (angles in degrees):",
       .help = "turn of the photographs:",
       .details = "the photographs were taken turned clockwise, anticlockwise or upside down; applies on top of "
                  "the EXIF orientation, for photographs without a tag",
       SW_WHOLE_FIELD(renderOptions.imageRotation, ImageRotation)},
      {.name = "Ignore EXIF orientation", .flag = "--ignore-exif", .control = "ignoreExif",
       .label = "Ignore EXIF orientation", .kind = OptionKind::Switch,
       .section = "Crop and orientation (angles in degrees):",
       .help = "read the photographs as stored, without turning them upright by their EXIF orientation",
       .details = "read the photographs as stored, without turning them upright by their EXIF orientation tag "
                  "(the dialog's \"Ignore EXIF orientation\")",
       .get = [](const StitchOptions& o) { return o.featureOptions.applyExifOrientation ? 0.0 : 1.0; },
       .set = [](StitchOptions& o, double v) { o.featureOptions.applyExifOrientation = v == 0.0; }},
      {.name = "Crop to content", .flag = "--crop-to-content", .control = "cropToContent",
       .label = "Crop to content", .kind = OptionKind::Switch, .section = "Crop and orientation (angles in degrees):",
       .help = "cut the panorama to its largest rectangle without empty pixels",
       .details = "after the extent and the output size are settled (automatic or manual crop, width, height or "
                  "scale), cut the panorama to its largest rectangle in which every pixel holds picture; the "
                  "output is smaller by the cut, and nothing of the cut parts is rendered (see Crop to content)",
       SW_WHOLE_FIELD(renderOptions.cropToContent, bool)},

      // Cameras.
      {.name = "Refine cameras", .flag = "--refine", .offFlag = "--no-refine", .control = "refineCameras",
       .label = "Refine cameras on finer photographs", .kind = OptionKind::Switch, .section = "Cameras:",
       .help = "re-measure the matches on finer photographs and adjust the cameras once more",
       .details = "after the cameras are found, re-measure the matches (and textured places of every overlap) on "
                  "the photographs up to two halvings finer than the feature images, and adjust the cameras once "
                  "more: about ten times more accurate cameras, at the cost of decoding the photographs again "
                  "(desktop: Options › \"Refine cameras on finer photographs\")",
       SW_WHOLE_FIELD(bundleOptions.refine, bool)},
      {.name = "One focal length", .flag = "--one-focal-length", .offFlag = "--no-one-focal-length",
       .control = "sharedFocal", .label = "All photographs share one focal length", .kind = OptionKind::Switch,
       .section = "Cameras:", .help = "the photographs were taken with one camera at one zoom",
       .details = "the photographs were taken with one camera at one zoom: the cameras are adjusted with one focal "
                  "length for all, which every overlap pins down at once (see Camera accuracy); photographs taken "
                  "at different zooms do not fit together with it (desktop: Options › \"All photographs share one "
                  "focal length\")",
       SW_WHOLE_FIELD(bundleOptions.sharedFocal, bool)},

      // Matching.
      {.name = "Feature image min dim", .flag = "--feature-min-dim", .valueName = "N", .control = "siftMinDim",
       .label = "", .kind = OptionKind::Integer, .showRange = true, .min = 16, .max = 100000, .section = "Matching:",
       .help = "feature image minimum dimension in pixels",
       .details = "features are found on photographs reduced to about this smaller side, 16..100000",
       SW_WHOLE_FIELD(featureOptions.siftMinDim, int), .implies = "siftSizeMode", .impliedValue = 0},
      {.name = "Feature image scale", .flag = "--feature-scale", .valueName = "P%", .control = "siftScale",
       .label = "", .kind = OptionKind::Percent, .section = "Matching:",
       .help = "feature image scale in percent, instead of the minimum dimension",
       .details = "features are found on photographs reduced to this scale instead",
       SW_NUMBER_FIELD(featureOptions.siftScale), .implies = "siftSizeMode", .impliedValue = 1},
      {.name = "Feature image size mode", .flag = nullptr, .control = "siftSizeMode", .label = "",
       .kind = OptionKind::Choice, .choices = {"min-dim", "scale"}, .choiceLabels = {"Min dim (pixels)", "Scale (%)"},
       .section = "", SW_WHOLE_FIELD(featureOptions.siftSizeMode, SiftSizeMode)},
      {.name = "Match per image pair", .flag = "--pair-neighbours", .offFlag = "--no-pair-neighbours",
       .control = "pairwiseCandidates", .label = "Match per image pair", .kind = OptionKind::Switch,
       .section = "Matching:", .help = "judge candidate matches per image pair rather than over the whole pile",
       .details = "judge candidate matches per image pair rather than over one k-d tree of the whole pile (see "
                  "Recognition)",
       SW_WHOLE_FIELD(featureOptions.pairwiseCandidates, bool)},
      {.name = "Turning-camera check", .flag = "--turn-check", .offFlag = "--no-turn-check", .control = "turnCheck",
       .label = "Turning-camera check", .kind = OptionKind::Switch, .section = "Matching:",
       .help = "test a pair the similarity test rejects again as two views of a turning camera",
       .details = "test a pair the similarity test rejects again as two views of a turning camera (see "
                  "Recognition)",
       SW_WHOLE_FIELD(ransacOptions.turnCheck, bool)},
      {.name = "Loop check", .flag = "--loop-check", .offFlag = "--no-loop-check", .control = "loopCheck",
       .label = "Loop check", .kind = OptionKind::Switch, .section = "Matching:",
       .help = "after registration, test again the rejected pairs the cameras show overlapping",
       .details = "after registration, test again the pairs verification rejected that the cameras show "
                  "overlapping by 30% or more, under the cameras' own map, and bring in a photograph left out "
                  "where two rejected pairs agree on its place, so that a ring of low-texture photographs closes "
                  "(see Recognition)",
       SW_WHOLE_FIELD(ransacOptions.loopCheck, bool)},
      {.name = "Alpha", .flag = "--alpha", .valueName = "A", .control = "ransacAlpha", .label = "Alpha",
       .kind = OptionKind::Number, .showRange = true, .min = 0, .max = 100000, .section = "Matching:",
       .help = "RANSAC alpha",
       .details = "RANSAC: a pair is accepted with more than alpha + beta x overlap inliers, 0..100000",
       SW_NUMBER_FIELD(ransacOptions.ransacAlpha)},
      {.name = "Beta", .flag = "--beta", .valueName = "B", .control = "ransacBeta", .label = "Beta",
       .kind = OptionKind::Number, .showRange = true, .min = 0, .max = 1000, .section = "Matching:",
       .help = "RANSAC beta", .details = "RANSAC beta, as above, 0..1000", SW_NUMBER_FIELD(ransacOptions.ransacBeta)},
      {.name = "Max iterations", .flag = "--iterations", .valueName = "N", .control = "ransacMaxIterations",
       .label = "Max iterations", .kind = OptionKind::Integer, .digitsOnly = true, .showRange = true, .min = 0,
       .max = 100000, .section = "Matching:", .help = "RANSAC iterations",
       .details = "RANSAC iterations per image pair, 0..100000",
       SW_WHOLE_FIELD(ransacOptions.ransacMaxIterations, int)},

      // Other.
      {.name = "Memory (GB)", .flag = "--memory", .valueName = "GB", .control = "maxMemory",
       .label = "System memory (GB)",
       .kind = OptionKind::Memory, .section = "Other:", .help = "memory for the whole run in GB, up to 3.99",
       .details = "memory the whole run may use, in GB (more than 0, below 4)", SW_WHOLE_FIELD(maxMemory, uint32_t)},
      {.name = "JPEG quality", .flag = "--quality", .valueName = "Q", .control = "jpegQuality", .label = "JPEG quality",
       .kind = OptionKind::Integer, .digitsOnly = true, .showRange = true, .min = 0, .max = 100,
       .section = "Other:", .help = "JPEG quality of pano.jpg", .details = "JPEG quality of `pano.jpg`, 0..100",
       SW_WHOLE_FIELD(renderOptions.jpegQuality, int)},
      {.name = "Threads", .flag = "--threads", .valueName = "N", .control = "threads", .label = "Threads",
       .kind = OptionKind::Integer, .digitsOnly = true, .showRange = true, .min = 0, .max = 256,
       .section = "Other:", .help = "worker threads, 0 for every core",
       .details = "worker threads, 0..256; 0 uses every processor the program may run on (its affinity, as "
                  "`taskset` or a container's cpuset sets it). The output is the same for any number",
       SW_WHOLE_FIELD(threads, int)},
      {.name = "Every panorama", .flag = "--all-panoramas", .control = "allPanoramas",
       .label = "Stitch every panorama", .kind = OptionKind::Switch, .section = "Other:",
       .help = "stitch every panorama among the photographs, largest first",
       .details = "stitch every group of at least two matching photographs, largest first, into pano.jpg and "
                  "pano.txt, then pano_2.jpg and pano_2.txt and so on, one at a time (see Every panorama and the "
                  "run report)",
       SW_WHOLE_FIELD(allPanoramas, bool)},
      {.name = "Output format", .flag = "--format", .valueName = "FORMAT", .control = "outputFormat", .label = "",
       .kind = OptionKind::Choice, .choices = {"jpeg", "tiff"}, .choiceLabels = {"JPEG", "TIFF"},
       .section = "Other:", .help = "file of the panorama:",
       .details = "the panorama's file: `pano.jpg`, at most 65500 pixels a side, or a tiled (BigTIFF above 4 GB) "
                  "`pano.tif` with no such limit and 16 bits per sample if asked; both are written while the "
                  "blocks are rendered, so the picture is never whole in memory (see Large panoramas)",
       SW_WHOLE_FIELD(renderOptions.outputFormat, OutputFormat)},
      {.name = "Bits per sample", .flag = "--bits", .valueName = "BITS", .control = "sampleBits", .label = "",
       .kind = OptionKind::Choice, .choices = {"8", "16"}, .choiceLabels = {"8 bits", "16 bits"},
       .section = "Other:", .help = "bits per sample (16 for tiff only):",
       .details = "bits per sample of the panorama; 16 keeps the blending's fractions (sample = floor(value x 257)) "
                  "and needs `--format tiff`",
       SW_WHOLE_FIELD(renderOptions.sampleBits, SampleBits)},
  };
}

#undef SW_NUMBER_FIELD
#undef SW_WHOLE_FIELD


}  // namespace

// The table is built during the first call, and the language makes that initialization run once
// even when several threads arrive together. As the vector is const and lives until the program
// ends, pointers to its entries may be kept; the two lookups and flagRows rely on this.
const std::vector<UserOption>& userOptions() {
  static const std::vector<UserOption> table = makeTable();
  return table;
}

// Returns the entry whose control equals the given text exactly, case included, or null when there
// is none. flagRows uses it to get from an implies text to the option meant. The pointer leads
// into the static table, so the caller must not delete it.
const UserOption* findOptionByControl(const std::string& control) {
  for (const UserOption& option : userOptions())
    if (control == option.control) return &option;
  return nullptr;
}

// Finds the option a message is about by the name and colon it starts with, as in the errors
// parseNumber throws. The colon is part of the test so that a message about "Theta min" is not
// taken for one about "Theta". A message that goes on without a colon, such as rangeMessage's
// "Threads must be between ...", gives null.
const UserOption* findOptionForMessage(const std::string& message) {
  for (const UserOption& option : userOptions())
    if (message.rfind(std::string(option.name) + ":", 0) == 0) return &option;
  return nullptr;
}

// Gives up to six significant digits without trailing zeros: 2.0 shows as "2" and 0.25 as "0.25",
// while 1234567 turns to exponent form, "1.23457e+06". parseNumber reads all of these forms.
std::string shownNumber(double value) {
  std::ostringstream out;
  // A new stream takes over the global locale, which may write a decimal comma or group the
  // digits. The classic locale must be set before the number is written, as parseNumber accepts
  // only a point.
  out.imbue(std::locale::classic());
  out.precision(6);
  out << static_cast<float>(value);
  return out.str();
}

// The counterpart of readOptionText: it turns the stored value into the unit and wording the user
// types. Reading the text back need not restore the same value, because some kinds are rounded: a
// stored fraction of 0.126 shows as "13%", which reads as 0.13, and memory keeps two digits after
// the point. The text of a switch is for display only, since readOptionText refuses text for
// switches.
std::string shownValue(const UserOption& option, const StitchOptions& options) {
  const double value = option.get(options);
  switch (option.kind) {
    case OptionKind::Integer:
      return std::to_string(static_cast<long long>(value));
    case OptionKind::Number:
      return shownNumber(value);
    case OptionKind::Angle:
      // Angles are stored in radians and shown in degrees. The six digits of shownNumber hide the
      // small error of the conversion, so that 30 degrees typed by the user show as "30" again.
      return shownNumber(radiansToDegrees(static_cast<float>(value)));
    case OptionKind::Percent:
      return percentText(static_cast<float>(value));
    case OptionKind::Memory:
      return memoryText(static_cast<uint32_t>(value));
    case OptionKind::Choice: {
      const long long index = static_cast<long long>(value);
      // A stored number that has no word, say 7 for blendMode, is shown as "7" instead of indexing
      // past the end of choices. The words are those accepted on the command line, not the longer
      // choiceLabels.
      if (index >= 0 && index < static_cast<long long>(option.choices.size())) return option.choices[index];
      return std::to_string(index);
    }
    case OptionKind::Switch:
      // The value comes from the entry's get, not straight from the field: for "Ignore EXIF
      // orientation" the answer is "on" when applyExifOrientation is false.
      return value != 0.0 ? "on" : "off";
  }
  // Every case above returns, so this is reached only by a kind that is none of the listed ones;
  // it keeps the function returning a value on all paths.
  return std::string();
}

// Reads a whole number without applying the option's own limits: 300 for the threads passes here
// although the entry's max is 256. Blanks around the number and a leading plus are accepted, while
// "12.5" is refused because the parser stops at the point.
int parseWholeNumber(const UserOption& option, const std::string& text) {
  // Any whole number an int holds; its range is the check's business.
  const IntRange any{option.name, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
  try {
    return parseIntInRange(any, text);
  } catch (const OptionError& e) {
    // parseIntInRange throws the same type for a text that is no number and for a number outside
    // the range, so the two are told apart by the wording. This ties the line to the phrase used
    // in rangeMessage and parseIntInRange: if that changes, the user would be shown the limits of
    // int, which say nothing about the option. The first sort of error goes on unchanged.
    if (std::string(e.what()).find(" must be between ") == std::string::npos) throw;
    // For "3000000000" the number is read but does not fit an int, and this message replaces the
    // one with the limits. It starts with the name and a colon, so findOptionForMessage can trace
    // it to the option.
    throw OptionError(std::string(option.name) + ": \"" + text + "\" is too large");
  }
}

// Parses the text as the entry's kind asks and stores the result through set. Each case calls set
// only after the whole text has been accepted, so options is unchanged when OptionError is thrown.
// Only the option's own field is written: min and max are not checked here, and the option named
// by implies is not touched.
void readOptionText(const UserOption& option, const std::string& text, StitchOptions& options) {
  const std::string name = option.name;
  switch (option.kind) {
    case OptionKind::Integer:
      option.set(options, parseWholeNumber(option, text));
      return;
    case OptionKind::Number:
      option.set(options, static_cast<float>(parseNumber(name, text)));
      return;
    case OptionKind::Angle:
      // The user types degrees and the field holds radians, so 180 is stored as about 3.14159.
      // shownValue makes the opposite conversion, and the two must stay a pair.
      option.set(options, degreesToRadians(static_cast<float>(parseNumber(name, text))));
      return;
    case OptionKind::Percent: {
      // With or without "%"; unlike the dialog's combo box, one-character
      // texts such as "5" are read too: on a command line nobody is
      // half-way through typing.
      std::string number = text;
      // Only one sign is taken off, and only from the very end. "50 %" leaves "50 ", which
      // parseNumber accepts since blanks may follow a number; "50%%" leaves "50%", which it
      // refuses.
      if (!number.empty() && number.back() == '%') number.pop_back();
      double value = 0.0;
      // The error is caught and worded anew because parseNumber saw the text without its percent
      // sign, while the message should quote what was typed. A number too large for a double is
      // reported in the same way.
      try {
        value = parseNumber(name, number);
      } catch (const OptionError&) {
        throw OptionError(name + ": \"" + text + "\" is not a percentage");
      }
      // The field holds a fraction: 25 is stored as 0.25. The product is formed in double and
      // narrowed to float once, as percentFromText does too.
      option.set(options, static_cast<float>(value * 0.01));
      return;
    }
    case OptionKind::Memory:
      // Called for its check alone; the result is not needed. memoryFromText reads just the
      // leading number, so without this line "2GB" would pass as 2 and "abc" as 0. It stands
      // outside the try block so that its own message, that the text is not a number, reaches the
      // user as it is.
      parseNumber(name, text);
      try {
        // Stores bytes, not GB: "0.25" becomes 268435456. memoryFromText throws for a negative
        // amount and for one beyond 32 bits; "4" already gives 4294967296, one more than the
        // largest count. Its message is replaced so that the error quotes the text under this
        // entry's name.
        option.set(options, memoryFromText(text));
      } catch (const OptionError&) {
        throw OptionError(name + ": \"" + text + "\" must be more than 0 and less than 4 GB");
      }
      return;
    case OptionKind::Choice: {
      std::string list;
      // The position of the matching word is the value stored, so "linear" sets blendMode to 1.
      // The comparison is exact: "Linear", as the dialog labels it, is refused. The list for the
      // message grows along the way and is complete only when no word matched, for example
      // none|linear|multiband.
      for (size_t k = 0; k < option.choices.size(); ++k) {
        if (text == option.choices[k]) {
          option.set(options, static_cast<double>(k));
          return;
        }
        if (!list.empty()) list += '|';
        list += option.choices[k];
      }
      throw OptionError(name + ": \"" + text + "\" is not one of " + list);
    }
    case OptionKind::Switch:
      // A switch is expressed by which of its flags is given, flag or offFlag, so there is nothing
      // to parse and any text is refused, even an empty one.
      throw OptionError(name + " takes no value");
  }
}

// Makes one row per flag in table order, with the values of defaults as the shown ones. For
// entries that share a flag, row.option is the first of them, so its help and details have to
// speak for the whole group, as those of "Theta min" do for --crop. The pointer leads into the
// static table and outlives the rows.
std::vector<FlagRow> flagRows(const StitchOptions& defaults) {
  std::vector<FlagRow> rows;
  const std::vector<UserOption>& table = userOptions();
  // Compares the characters, not the pointers, because equal string literals need not have the
  // same address. An entry without a flag matches nothing. The index is not checked here, so
  // callers must keep it below the table's size.
  const auto sameFlag = [&](size_t i, const char* flag) { return table[i].flag && std::string(table[i].flag) == flag; };
  for (size_t i = 0; i < table.size(); ++i) {
    const UserOption& option = table[i];
    // Skips entries without a flag and those that continue a group, whose first entry has already
    // gathered their values. The test for i > 0 must come first, as entry 0 has none before it.
    if (!option.flag || (i > 0 && sameFlag(i - 1, option.flag))) continue;
    FlagRow row;
    row.option = &option;
    row.flags = option.flag;
    if (option.kind == OptionKind::Switch) {
      // Joins the two flags as in "--gain, --no-gain". optionReadmeRows searches for exactly this
      // comma, blank and double dash to put each flag into its own code span, so the separator
      // must not be changed here alone.
      if (option.offFlag) row.flags.append(", ").append(option.offFlag);
      row.shown = shownValue(option, defaults);
    } else if (option.kind == OptionKind::Choice) {
      // Each value name is preceded by a blank, so values can be appended straight to the flags.
      // For a choice the row carries both this placeholder and the list of words, and whoever
      // prints the row picks one; optionReadmeRows takes the words.
      row.values.append(" ").append(option.valueName);
      for (const char* choice : option.choices) {
        if (!row.choices.empty()) row.choices += '|';
        row.choices += choice;
      }
      row.shown = shownValue(option, defaults);
    } else {
      // Entries sharing the flag add their value and default in turn.
      for (size_t j = i; j < table.size() && sameFlag(j, option.flag); ++j) {
        // For --crop this gathers " TMIN TMAX PMIN PMAX" and the four defaults in the same order,
        // with blanks between them. An option with a flag of its own passes through once. The
        // inner loop ends at the first entry with another flag, and the outer loop then skips the
        // entries gathered here.
        row.values.append(" ").append(table[j].valueName);
        if (!row.shown.empty()) row.shown += ' ';
        row.shown += shownValue(table[j], defaults);
      }
    }
    // Marks which of several alternatives is in force by default. If the default size mode is 2,
    // the row of --scale gets ", used" while those of --width and --height do not. Weak
    // implications are left out: --bands only suggests a blending mode and is no alternative to
    // another option.
    if (option.implies && !option.impliedWeak) {
      const UserOption* target = findOptionByControl(option.implies);
      // Only a choice among alternatives gets the mark, so --crop, which implies the switch
      // autoCrop, never has it. The exact comparison is sound because the value of a choice is a
      // whole number held in a double.
      if (target && target->kind == OptionKind::Choice && target->get(defaults) == option.impliedValue)
        row.shown += ", used";
    }
    rows.push_back(row);
  }
  return rows;
}

// Writes one Markdown table line per flag row with three cells: usage, description and default.
// The table's heading is not part of the result. Each line ends with a line break, so the text can
// be put directly below a heading, and it is empty only when there are no rows.
std::string optionReadmeRows(const StitchOptions& defaults) {
  std::string rows;
  for (const FlagRow& row : flagRows(defaults)) {
    // Opens the code span that is closed after the usage is complete; the replacement further down
    // opens and closes spans in pairs, so the quotes stay balanced.
    std::string usage = "`" + row.flags;
    if (!row.choices.empty()) {
      // A table cell needs its bars escaped.
      usage += ' ';
      for (char c : row.choices) usage += c == '|' ? std::string("\\|") : std::string(1, c);
    } else {
      // For a switch values is empty and the usage stays the bare flags. Otherwise it brings its
      // own leading blank, which the branch for choices has to add by hand.
      usage += row.values;
    }
    // Turns each separator between flags into the end of one code span and the start of the next.
    // Only the comma and the blank are replaced; afterwards a backquote stands before the double
    // dash, so the same place is not found again and the loop comes to an end.
    size_t comma;
    while ((comma = usage.find(", --")) != std::string::npos) usage.replace(comma, 2, "`, `");
    usage += '`';
    const UserOption& option = *row.option;
    // The short help stands in where an entry has no details, so an entry that leads a row needs
    // at least one of the two. Neither text is escaped: backquotes in it work as Markdown, and a
    // vertical bar would start a new cell, so the table's texts must not contain one.
    rows += "| " + usage + " | " + (option.details ? option.details : option.help) + " | " + row.shown + " |\n";
  }
  return rows;
}

}  // namespace sw
