// Crop to content: the largest axis-aligned rectangle of the output grid in
// which every pixel holds picture, so that a panorama needs no cropping by
// hand to lose the black corners of its photographs' extent.
//
// Coverage is found on the output grid itself: a pixel holds picture when
// the renderer's walk over some photograph's footprint reaches it and its
// projected position passes the bounds test of the blender in use (nearest
// pixel for none, a pixel with non-zero tent weight for linear, a bilinear
// neighbourhood for multi-band) on the source image the renderer would
// prepare. Nothing is read or warped: only positions are computed, row by
// row, so memory stays proportional to the output width.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "camera/image_set.h"
#include "render/extent.h"
#include "render/footprint.h"
#include "render/render_options.h"

namespace sw {

// A rectangle of output pixels; empty when rows or cols is 0.
struct PixelRect {
  int top = 0;
  int left = 0;
  int rows = 0;
  int cols = 0;

  long long area() const { return static_cast<long long>(rows) * cols; }
  bool operator==(const PixelRect&) const = default;
};

// The largest all-set rectangle of a mask fed row by row, by the histogram
// and stack method: each row updates the heights of the set runs above
// every column, and the largest rectangle under that histogram is a
// candidate. Memory is O(width) whatever the number of rows. Of equal
// areas the one found first (the one whose bottom row comes first) is
// kept, so the result depends on the mask alone.
class LargestRectangle {
 public:
  explicit LargestRectangle(int cols);
  // One row of cols values, non-zero for a set pixel.
  void addRow(const uint8_t* row);
  const PixelRect& best() const { return best_; }

 private:
  int cols_;
  int rowsSeen_ = 0;
  std::vector<int> heights_;
  std::vector<int> stack_;
  PixelRect best_;
};

// The largest all-set rectangle of a rows x cols mask stored row by row.
PixelRect largestFilledRectangle(const std::vector<uint8_t>& mask, int rows, int cols);

// The grid a render would draw: its angular rectangle and size.
struct RenderGrid {
  PanoramaExtent extent;
  OutputSize size;
};

// Calls row(i, coverage) for every output row i of the grid, top to
// bottom, with one byte per column, 1 where the pixel holds picture.
// footprints are those of images.panoramaImages, in that order, before
// snapping (the grid's own snapping is made on copies).
void forEachCoverageRow(const ImageSet& images, const std::vector<ImageFootprint>& footprints, const RenderGrid& grid,
                        const RenderOptions& options,
                        const std::function<void(int row, const std::vector<uint8_t>& coverage)>& row);

// The grid cut down to its largest rectangle of picture. The rectangle is
// found on the given grid, and the cut grid (whose angular steps differ from
// the first only by rounding) is checked again, cutting once more if a
// rounding lost a pixel of picture on its rim. Throws std::runtime_error,
// naming the option, when no two-by-two rectangle of picture exists.
RenderGrid cropToContent(const ImageSet& images, const std::vector<ImageFootprint>& footprints,
                         const RenderGrid& grid, const RenderOptions& options);

}  // namespace sw
