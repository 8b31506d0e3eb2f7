// Renders the registered cameras of one panorama into an equirectangular
// picture, block by block within the memory budget.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>

#include "camera/image_set.h"
#include "image/image.h"
#include "progress/progress_reporter.h"
#include "render/extent.h"
#include "render/footprint.h"
#include "render/render_options.h"
#include "render/row_sink.h"

namespace sw {

// What one render used and made, whatever the options asked for: with
// autoCrop the extent is the photographs' own, and two of the output width,
// height and scale follow from the third.
struct RenderSummary {
  PanoramaExtent extent;
  // The picture's size in pixels.
  int width = 0;
  int height = 0;
  // The reference photograph's (the smallest image index) size in the
  // picture relative to its own.
  float outputScale = 0.0f;
  // Radians per output column and per output row (negative).
  float thetaStep = 0.0f;
  float phiStep = 0.0f;
  // Bytes the blocks were sized for, side of the square blocks and their
  // number.
  uint32_t memoryBudget = 0;
  int blockSide = 0;
  int blockCount = 0;
  // The extent and size the options settled on before crop to content cut
  // the picture out of them; without the cut, extent, width and height.
  PanoramaExtent settledExtent;
  int settledWidth = 0;
  int settledHeight = 0;
  // The rows rendered: all of them, or those of the one tile asked for.
  int firstRow = 0;
  int rows = 0;
  // Times a photograph was read for one block alone, as the window of it
  // the block samples, because the budget could not keep it whole.
  int sourceWindows = 0;
};

// The gains a render of these images with these options applies (with
// gain compensation on), computed exactly as render() computes them but
// without rendering: a tiled render computes them once with this and hands
// them to every tile (useGains). Makes the gain images still missing.
// Throws std::runtime_error as render() does when there is no panorama.
ChannelGains renderGains(ImageSet& images, const RenderOptions& options, ProgressReporter& progress,
                         std::ostream& log);

class Renderer {
 public:
  explicit Renderer(const RenderOptions& options) : options_(&options) {}

  // With gain compensation on, the renders apply these gains (one entry per
  // image index, as renderGains returns them for the same images and
  // options) instead of computing them. Without, they are not used.
  void useGains(ChannelGains gains) { givenGains_ = std::move(gains); }

  // Resizes output to the panorama. May turn the panorama cameras so that
  // the +-pi seam falls into a gap, and may create gain images. Throws
  // std::runtime_error with a clear message for a degenerate output size.
  RenderSummary render(ByteImage& output, ImageSet& images, ProgressReporter& progress, std::ostream& log);
  // The same render, each row of blocks handed to the sink as soon as it is
  // complete instead of the whole picture kept: the pixels are those of the
  // render above. With a tile asked for in the options, only its rows of
  // blocks are rendered (and blockCount counts those).
  RenderSummary render(RowSink& sink, ImageSet& images, ProgressReporter& progress, std::ostream& log);

  // As much of the summary as the current or last render got to: when a
  // render throws after the picture's extent and size were settled, width
  // is above 0 and the extent, size, scale and steps are filled.
  const RenderSummary& summary() const { return summary_; }

 private:
  const RenderOptions* options_;
  std::optional<ChannelGains> givenGains_;
  RenderSummary summary_;
};

}  // namespace sw
