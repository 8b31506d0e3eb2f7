// Smooth exposure: a gain that varies smoothly across each photograph, so
// that vignetting and exposure gradients leave no step where one photograph
// gives way to the next. One gain per photograph (gain_compensation.h) can
// only even out the mean of an overlap; here every photograph carries a
// small grid of gains, interpolated bilinearly over the photograph, fitted
// on the true overlaps of the small gain images pixel by pixel: the log of
// the corrected photographs should agree wherever two of them see the same
// direction, the grid should change and bend little (first and second
// differences, so that it levels off where no other photograph sees), and
// a weak prior keeps every gain near 1, so exact, equally exposed
// photographs keep gains of about 1. The prior holds hardest at the photographs' centres, so that
// vignetting is evened out by brightening the corners rather than by
// darkening the centres.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include "camera/image_set.h"
#include "image/image.h"
#include "numerics/matrix.h"
#include "progress/progress_reporter.h"
#include "render/render_options.h"

namespace sw {

// The gains of one photograph: gridRows x gridCols control points spread
// evenly over its rows x cols pixels, corners on the corner pixels (a
// single control point holds for the whole photograph).
struct ExposureField {
  int gridRows = 0;
  int gridCols = 0;
  int rows = 0;
  int cols = 0;
  // Per control point (row-major) three channel gains.
  std::vector<float> gains;

  bool empty() const { return gains.empty(); }
  // The gain of channel at photograph pixel (row, col), clamped to the
  // photograph.
  float at(float row, float col, int channel) const;
};

// Per image index; images outside the panorama get an empty field.
using ExposureFields = std::vector<ExposureField>;

// Two photographs (panorama positions a and b) seeing one direction: the
// photograph pixels and the colours of their gain images there.
struct ExposureMatch {
  int a = 0;
  int b = 0;
  float rowA = 0, colA = 0, rowB = 0, colB = 0;
  float colourA[3] = {0, 0, 0};
  float colourB[3] = {0, 0, 0};
};

// Every pixel of every gain image that another panorama position sees
// inside its own gain image (sampled bilinearly there), skipping
// values too dark or too bright to say anything about exposure, handed to
// visit one by one, in a fixed order. Expects the gain images made
// (ensureGainImage).
void visitExposureMatches(const ImageSet& images, const std::function<void(const ExposureMatch&)>& visit);
// The same matches in a list.
std::vector<ExposureMatch> measureExposureMatches(const ImageSet& images);

// Control points per side of every photograph's grid for n photographs:
// fewer for many photographs, so that the solve stays small (1, one gain
// per photograph, beyond 300 photographs).
int exposureGridSide(int n);

// Fits the fields of the panorama positions (in panorama order) on the
// matches, each field grid x grid over the photograph's size; the gains are
// multiplied by gainMean.
std::vector<ExposureField> fitExposureFields(const ImageSet& images, const std::vector<ExposureMatch>& matches,
                                             int grid, float gainMean);

// Makes the missing gain images, measures and fits: the fields of every
// image index.
ExposureFields computeExposureFields(ImageSet& images, const RenderOptions& options, ProgressReporter& progress,
                                     std::ostream& log);

// Multiplies a source picture prepared from a photograph by the
// photograph's field. sourceTransform is the pixel transform re-based to
// the source, photoTransform the photograph's own. A source that holds a
// window of the whole one starts at its (firstRow, firstCol).
void applyExposureField(Image& source, const Matrix& sourceTransform, const Matrix& photoTransform,
                        const ExposureField& field, int firstRow = 0, int firstCol = 0);

}  // namespace sw
