/*
 * Turns a set of render settings into either an empty string or one message naming a setting that
 * can't be used, and separately derives the settings a best-quality render runs with. The small
 * rule functions each return an empty string on success, and Check lists their results in order
 * for firstFailure, so the position of a rule decides which of several faults is reported. Both
 * public functions leave the options they are given unchanged.
 */
#include "render/render_options.h"

#include <cmath>

#include "numerics/constants.h"
#include "numerics/option_check.h"

namespace sw {
namespace {

// Angles are stored in radians and typed in degrees: messages show degrees.
constexpr const char* kDegrees = " degrees";

// A crop limit: finite and within one turn either way.
std::string cropRule(const char* name, float radians) {
  return betweenRule(name, radiansToDegrees(radians), -360.0f, 360.0f, kDegrees);
}

std::string cropOrderRule(const char* minName, float min, const char* maxName, float max) {
  // Equal limits fail too, since they would leave an empty extent; a NaN on either side also fails
  // because the comparison is then false.
  if (min < max) return std::string();
  const std::string limit = optionValueText(radiansToDegrees(max)) + kDegrees;
  return optionMessage(minName, radiansToDegrees(min), std::string("must be less than ") + maxName + " (" + limit + ")",
                       kDegrees);
}

std::string marginRule(int bands, float sigma) {
  // Rounds 3 x sigma to whole pixels per band before multiplying: sigma 5 with 2 bands gives
  // floor(15.5) x 2 = 30, and at that sigma 273 bands (4095) pass while 274 (4110) fail. The
  // product is taken in double, so large settings can't overflow an int here.
  const double margin = std::floor(static_cast<double>(sigma) * 3.0 + 0.5) * bands;
  if (margin <= kLargestBlendMargin) return std::string();
  return optionMessage("Blending bands", bands,
                       "with Blending sigma " + optionValueText(sigma) + " gives a blending margin of " +
                           optionValueText(margin) + " pixels, more than " + std::to_string(kLargestBlendMargin));
}

// A JPEG file holds 8 bits per sample, and tiles are joined as TIFF files.
std::string formatRule(OutputFormat format, SampleBits bits, int tileCount) {
  if (format == OutputFormat::Tiff) return std::string();
  if (bits == SampleBits::Sixteen)
    return "Bits per sample: 16 bits per sample need the TIFF format; a JPEG file holds 8";
  if (tileCount > 0) return "Output format: tiles are written as TIFF files; choose the TIFF format";
  return std::string();
}

std::string tileRule(int index, int count) {
  if (std::string rule = betweenRule("Tile count", count, 0, kLargestTileCount); !rule.empty()) return rule;
  // Without tiles the index is ignored, so a leftover index of 7 with count 0 passes; with count 4
  // it must be 1 to 4.
  if (count == 0) return std::string();
  return betweenRule("Tile", index, 1, count);
}

}  // namespace

std::string RenderOptions::Check() const {
  constexpr int kLargestSide = 100000;
  // Every rule in the list is evaluated before firstFailure runs, so each must cope with values
  // that an earlier rule rejects. The upper limit of the min block size is the max block size
  // itself, which is why that one is checked first.
  return firstFailure({
      cropRule("Theta min", thetaMin),
      cropRule("Theta max", thetaMax),
      cropRule("Phi min", phiMin),
      cropRule("Phi max", phiMax),
      cropOrderRule("Theta min", thetaMin, "Theta max", thetaMax),
      cropOrderRule("Phi min", phiMin, "Phi max", phiMax),
      enumRule("Output size mode", outputSizeMode, 3),
      // Two pixels at least: the step between columns (rows) divides by
      // one less than their count.
      betweenRule("Output width", outputWidth, 2, kLargestSide),
      betweenRule("Output height", outputHeight, 2, kLargestSide),
      aboveRule("Output scale", outputScale * 100.0f, 0.0f, 100000.0f, "%"),
      aboveRule("Resample blur factor", resampleBlurFactor, 0.0f, 100.0f),
      betweenRule("Blending bands", blendBands, 2, kLargestSide),
      aboveRule("Blending sigma", blendSigma, 0.0f, 1000.0f),
      marginRule(blendBands, blendSigma),
      enumRule("Image rotation", imageRotation, 4),
      enumRule("Blending mode", blendMode, 3),
      betweenRule("Max block size", maxBlockSize, 1, 65536),
      betweenRule("Min block size", minBlockSize, 1, maxBlockSize),
      betweenRule("JPEG quality", jpegQuality, 0, 100),
      finiteRule("Theta", radiansToDegrees(theta), kDegrees),
      finiteRule("Phi", radiansToDegrees(phi), kDegrees),
      finiteRule("Psi", radiansToDegrees(psi), kDegrees),
      aboveRule("Gain sigma", gainSigma, 0.0f, 1e6f),
      aboveRule("Gain mean", gainMean, 0.0f, 1e6f),
      betweenRule("Gain image min size", gainImageMinSize, 1, kLargestSide),
      enumRule("Resampling", resample, 3),
      enumRule("Seams", seams, 2),
      enumRule("Output format", outputFormat, 2),
      enumRule("Bits per sample", sampleBits, 2),
      tileRule(tileIndex, tileCount),
      formatRule(outputFormat, sampleBits, tileCount),
  });
}

RenderOptions withBestQuality(const RenderOptions& options) {
  RenderOptions best = options;
  if (!options.bestQuality) return best;
  // Only the default value is replaced, so a chosen Bicubic stays; an explicit Bilinear can't be
  // told from the default and becomes Lanczos. Applying the function twice changes nothing more.
  if (best.resample == ResampleMethod::Bilinear) best.resample = ResampleMethod::Lanczos;
  if (best.seams == SeamMethod::Nearest) best.seams = SeamMethod::GraphCut;
  best.smoothExposure = true;
  return best;
}

}  // namespace sw
