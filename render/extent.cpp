/*
 * Takes footprints from angles to output pixels: it looks for a gap at the +-pi seam, bounds all
 * pieces with one rectangle, derives the picture's size from it and fits the pieces to that pixel
 * grid. The functions share no state beyond the footprints passed in. The seam search and the
 * bounding rectangle only read the pieces, while snapFootprint overwrites their angles. It also
 * needs the final size and angular steps, so it has to run after them. Settings that give no
 * usable picture end in a std::runtime_error.
 */
#include "render/extent.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace sw {

namespace {

// Output sides beyond this cannot be held in the 32-bit sizes of the images.
constexpr float kLargestSide = 2147483520.0f;  // largest float below 2^31

// Pixel index of a snapped position. A crop far narrower than a footprint
// can put a piece's ends millions of pixels outside the output, and a
// broken camera can give not-a-number; both are held to a range that no
// block reaches instead of overflowing the integer conversion.
int pixelIndex(float v) {
  constexpr float kLimit = 1073741824.0f;
  // Written as a negated comparison so that not-a-number, which fails every comparison, takes this
  // branch too.
  if (!(v > -kLimit)) return -static_cast<int>(kLimit);
  if (v > kLimit) return static_cast<int>(kLimit);
  return static_cast<int>(v);
}

std::string describeExtent(const PanoramaExtent& e) {
  std::ostringstream s;
  s << "longitudes " << e.thetaMin << " to " << e.thetaMax << ", latitudes " << e.phiMin << " to " << e.phiMax;
  return s.str();
}

// The derived side of the output, checked before it becomes an integer.
int derivedSide(float value, const char* what, const char* advice) {
  // Negated so that not-a-number is refused as well. The strict upper bound leaves room for the
  // callers that add 1 to the result.
  if (!(value >= 0.0f && value < kLargestSide)) {
    std::ostringstream s;
    s << "The panorama " << what << " cannot be computed (" << value << " pixels); " << advice;
    throw std::runtime_error(s.str());
  }
  return static_cast<int>(value);
}

}  // namespace

bool coversTheta(const std::vector<ImageFootprint>& footprints, float t, float& lo, float& hi) {
  // Starts as an inverted interval so that the first matching piece sets both ends. The caller's
  // previous values are lost even when nothing matches.
  lo = kPi;
  hi = -kPi;
  bool covered = false;
  for (const ImageFootprint& footprint : footprints)
    for (const FootprintPiece& piece : footprint.pieces)
      if (piece.thetaMin <= t && t <= piece.thetaMax) {
        covered = true;
        lo = std::min(lo, piece.thetaMin);
        hi = std::max(hi, piece.thetaMax);
      }
  return covered;
}

std::optional<double> seamTurn(const std::vector<ImageFootprint>& footprints, std::ostream& log) {
  float lo = kPi, hi = -kPi;
  if (!coversTheta(footprints, -kPi, lo, hi)) return std::nullopt;
  log << "pano is split" << std::endl;

  // Follow the chain of overlapping pieces from -pi to the right; the
  // right end only grows, so the walk ends.
  float t = -kPi;
  // Restarts at the seam, since the probe above has already moved hi. With pieces from -pi to -2
  // and from -2.5 to -1, the walk reaches -2, then -1, then -1 again and stops.
  hi = -kPi;
  float previous = hi;
  bool covered = false;
  do {
    previous = hi;
    covered = coversTheta(footprints, t, lo, hi);
    t = hi;
    log << "thetaMaxOverlap = " << hi << std::endl;
  } while (hi != previous && covered);
  const float thetaMaxOverlap = hi;

  // The same walk leftwards from +pi. If no piece reaches +pi, the first pass leaves lo at pi and
  // the gap extends to the seam.
  t = kPi;
  lo = kPi;
  do {
    previous = lo;
    covered = coversTheta(footprints, t, lo, hi);
    t = lo;
    log << "thetaMinOverlap = " << lo << std::endl;
  } while (lo != previous && covered);
  const float thetaMinOverlap = lo;

  // When the images close the circle, the first walk ends at or beyond the point where the second
  // one ends, so there is no gap to centre.
  if (!(thetaMaxOverlap < thetaMinOverlap)) return std::nullopt;
  // Gap middle plus pi. For a gap from -1 to 2 the middle is 0.5 and the result about 3.64;
  // subtracting that from 0.5 gives -pi, the seam.
  const double thetaMiddle = static_cast<double>(thetaMaxOverlap) * 0.5 + static_cast<double>(kPi) +
                             static_cast<double>(thetaMinOverlap) * 0.5;
  log << "theta middle = " << thetaMiddle << std::endl;
  return thetaMiddle;
}

PanoramaExtent footprintExtent(const std::vector<ImageFootprint>& footprints) {
  // Inverted start values; without any piece they stay inverted, and outputSize then rejects the
  // extent as empty.
  PanoramaExtent e{kPi, -kPi, kHalfPi, -kHalfPi};
  for (const ImageFootprint& footprint : footprints)
    for (const FootprintPiece& piece : footprint.pieces) {
      e.thetaMin = std::min(e.thetaMin, piece.thetaMin);
      e.thetaMax = std::max(e.thetaMax, piece.thetaMax);
      e.phiMin = std::min(e.phiMin, piece.phiMin);
      e.phiMax = std::max(e.phiMax, piece.phiMax);
    }
  return e;
}

OutputSize outputSize(const PanoramaExtent& e, const RenderOptions& options, const ImageFootprint& reference,
                      int referenceRows, int referenceCols) {
  const float thetaRange = e.thetaMax - e.thetaMin;
  const float phiRange = e.phiMax - e.phiMin;
  // Both ranges serve as divisors below, so zero, negative, infinite and not-a-number values all
  // stop here.
  if (!(thetaRange > 0.0f && phiRange > 0.0f && std::isfinite(thetaRange) && std::isfinite(phiRange)))
    throw std::runtime_error("The panorama crop is empty (" + describeExtent(e) +
                             "); set a crop whose maximum longitude and latitude exceed the minimum ones");

  OutputSize size;
  switch (options.outputSizeMode) {
    case OutputSizeMode::Width:
      if (options.outputWidth < 2)
        throw std::runtime_error("The output width " + std::to_string(options.outputWidth) +
                                 " is too small; set an output width of at least 2 pixels");
      size.width = options.outputWidth;
      // n pixels span n - 1 steps, hence the - 1 and the + 1. A 2 by 1 radian extent at width 1001
      // gives 1 * 1000 / 2 = 500 steps, so 501 rows.
      size.height = derivedSide(phiRange * static_cast<float>(size.width - 1) / thetaRange, "height",
                                "change the output width or the crop") +
                    1;
      break;
    case OutputSizeMode::Height:
      if (options.outputHeight < 2)
        throw std::runtime_error("The output height " + std::to_string(options.outputHeight) +
                                 " is too small; set an output height of at least 2 pixels");
      size.height = options.outputHeight;
      size.width = derivedSide(thetaRange * static_cast<float>(size.height - 1) / phiRange, "width",
                               "change the output height or the crop") +
                   1;
      break;
    case OutputSizeMode::Scale: {
      const float s = options.outputScale;
      // Reference pixels per radian along its first column, times the longitude range and the
      // scale. With 1000 rows, spans of 0.6 and 0.8 (length 1), a range of 2 and scale 0.5, this
      // is 1000 pixels.
      const float a = thetaRange * static_cast<float>(referenceRows) * s /
                      std::sqrt(reference.thetaSpanRows * reference.thetaSpanRows +
                                reference.phiSpanRows * reference.phiSpanRows);
      const float b = thetaRange * static_cast<float>(referenceCols) * s /
                      std::sqrt(reference.thetaSpanCols * reference.thetaSpanCols +
                                reference.phiSpanCols * reference.phiSpanCols);
      // The denser of the two image axes decides, so the other is not sampled more coarsely than
      // the scale asks.
      size.width = derivedSide(std::max(a, b), "width", "change the output scale");
      // Checked before the height is derived: a width of 0 would make that height negative and the
      // message would blame the wrong side.
      if (size.width < 2) {
        std::ostringstream m;
        m << "The output scale " << s << " gives a panorama only " << size.width
          << " pixels wide; increase the output scale";
        throw std::runtime_error(m.str());
      }
      size.height = derivedSide(phiRange * static_cast<float>(size.width - 1) / thetaRange, "height",
                                "change the output scale or the crop") +
                    1;
      break;
    }
    default:
      throw std::runtime_error("Unknown output size mode " + std::to_string(static_cast<int>(options.outputSizeMode)) +
                               "; use 0 (width), 1 (height) or 2 (scale)");
  }
  if (options.outputFormat == OutputFormat::Tiff) {
    if (size.width > kLargestTiffOutputSide || size.height > kLargestTiffOutputSide) {
      std::ostringstream m;
      m << "The panorama would be " << size.width << " x " << size.height << " pixels, more than the "
        << kLargestTiffOutputSide << " pixels a side this program writes as TIFF: lower the output size";
      throw std::runtime_error(m.str());
    }
  } else if (size.width > kLargestOutputSide || size.height > kLargestOutputSide) {
    std::ostringstream m;
    m << "The panorama would be " << size.width << " x " << size.height << " pixels, more than the "
      << kLargestOutputSide << " pixels a side that a JPEG file can hold: lower the output size";
    throw std::runtime_error(m.str());
  }
  // The modes check only the width or height they start from. A 2 by 0.001 radian crop at width
  // 1001 gives half a step, truncated to 0, and so a single row.
  if (size.width < 2 || size.height < 2) {
    std::ostringstream m;
    m << "The panorama would be " << size.width << " x " << size.height
      << " pixels; it needs at least 2 rows and 2 columns: change the output size or the crop (" << describeExtent(e)
      << ")";
    throw std::runtime_error(m.str());
  }
  return size;
}

void snapFootprint(ImageFootprint& footprint, float thetaMax, float thetaMin, float phiMax, float phiMin, int H,
                   int W, float thetaStep, float phiStep) {
  // Each angular span is divided by its step to give pixels, then combined as a right triangle:
  // 300 pixels in latitude and 400 in longitude give 500. Squaring makes the sign of a step
  // irrelevant here.
  footprint.projectedRows =
      std::sqrt(footprint.phiSpanRows * footprint.phiSpanRows / (phiStep * phiStep) +
                footprint.thetaSpanRows * footprint.thetaSpanRows / (thetaStep * thetaStep));
  footprint.projectedCols =
      std::sqrt(footprint.phiSpanCols * footprint.phiSpanCols / (phiStep * phiStep) +
                footprint.thetaSpanCols * footprint.thetaSpanCols / (thetaStep * thetaStep));
  const float lastCol = static_cast<float>(W - 1);
  const float lastRow = static_cast<float>(H - 1);
  for (FootprintPiece& piece : footprint.pieces) {
    const float x0 = lastCol * (piece.thetaMin - thetaMin) / (thetaMax - thetaMin);
    const float x1 = lastCol * (piece.thetaMax - thetaMin) / (thetaMax - thetaMin);
    // Rows count downwards from phiMax, so a piece's largest latitude gives its first row.
    const float y0 = lastRow * (phiMax - piece.phiMax) / (phiMax - phiMin);
    const float y1 = lastRow * (phiMax - piece.phiMin) / (phiMax - phiMin);
    // Rounding inwards keeps only pixel centres inside the piece. One from 4.2 to 4.8 contains
    // none and gets columns 5 to 4, which cols() counts as 0. The range is not clipped to the
    // picture.
    piece.firstCol = pixelIndex(std::ceil(x0));
    piece.lastCol = pixelIndex(std::floor(x1));
    piece.firstRow = pixelIndex(std::ceil(y0));
    piece.lastRow = pixelIndex(std::floor(y1));
    // Moves each angle by the same fraction of a pixel as its rounding: from 4.2 to column 5,
    // thetaMin grows by 0.8 of a step.
    piece.thetaMin -= thetaStep * (x0 - static_cast<float>(piece.firstCol));
    piece.thetaMax -= thetaStep * (x1 - static_cast<float>(piece.lastCol));
    // Latitude falls as rows rise, so phiStep must be negative for this to land on row centres:
    // from 4.2 to row 5, phiMax then drops by 0.8 of a step.
    piece.phiMax -= phiStep * (y0 - static_cast<float>(piece.firstRow));
    piece.phiMin -= phiStep * (y1 - static_cast<float>(piece.lastRow));
  }
}

}  // namespace sw
