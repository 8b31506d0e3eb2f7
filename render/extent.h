// Which part of the sphere a panorama occupies, how large the output picture
// is, and where each photograph's footprint falls on the output pixel grid.
#pragma once

#include <optional>
#include <ostream>
#include <vector>

#include "numerics/constants.h"
#include "render/footprint.h"
#include "render/render_options.h"

namespace sw {

// An angular rectangle of the panorama: longitudes theta and latitudes phi,
// radians.
struct PanoramaExtent {
  float thetaMin = -kPi;
  float thetaMax = kPi;
  float phiMin = -kHalfPi;
  float phiMax = kHalfPi;
};

// The widest and highest panorama that can be written: the largest side of
// a JPEG file.
constexpr int kLargestOutputSide = 65500;
// The same for a TIFF file, which has no such limit of its own: a million
// pixels a side keeps every product of the renderer's pixel walks inside
// single precision's reach of the pixel.
constexpr int kLargestTiffOutputSide = 1000000;

// Output size in pixels.
struct OutputSize {
  int width = 0;
  int height = 0;
};

// True when some piece of some footprint has thetaMin <= t <= thetaMax. lo
// and hi become the smallest thetaMin and the largest thetaMax of those
// pieces; with no such piece they are pi and -pi.
bool coversTheta(const std::vector<ImageFootprint>& footprints, float t, float& lo, float& hi);

// The longitude turn that moves the middle of the empty gap between the
// images reaching the -pi seam and those reaching +pi onto the seam, or
// nothing when no image reaches the seam or the images close the circle.
// Writes the chain search to the log ("pano is split", "thetaMaxOverlap = ",
// "thetaMinOverlap = ", "theta middle = ").
std::optional<double> seamTurn(const std::vector<ImageFootprint>& footprints, std::ostream& log);

// The bounding rectangle of all pieces of all footprints.
PanoramaExtent footprintExtent(const std::vector<ImageFootprint>& footprints);

// Output width and height for the extent and the size mode of the options
// (0 width given, 1 height given, 2 scale given). referenceFootprint and the
// reference size belong to the smallest image index of the panorama and are
// read in mode 2 only. Throws std::runtime_error, saying which setting to
// change, when the extent is empty, when the result has fewer than two rows
// or columns (its angular steps would divide by zero), or when a side
// exceeds kLargestOutputSide (the picture could not be saved as JPEG;
// kLargestTiffOutputSide for the TIFF format).
OutputSize outputSize(const PanoramaExtent& extent, const RenderOptions& options,
                      const ImageFootprint& referenceFootprint, int referenceRows, int referenceCols);

// Fills the footprint's projected lengths and each piece's output pixel
// range, and moves the pieces' angles onto the centres of their first and
// last output columns and rows, so that stepping from thetaMin by thetaStep
// (and from phiMax by phiStep) visits exactly the output pixel centres.
void snapFootprint(ImageFootprint& footprint, float thetaMax, float thetaMin, float phiMax, float phiMin, int H,
                   int W, float thetaStep, float phiStep);

}  // namespace sw
