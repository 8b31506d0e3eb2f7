// Renders the registered cameras of one panorama into an equirectangular
// picture, block by block within the memory budget.
#pragma once

#include <ostream>

#include "camera/image_set.h"
#include "image/image.h"
#include "progress/progress_reporter.h"
#include "render/render_options.h"

namespace sw {

class Renderer {
 public:
  // The extent and the output size used are written back into options.
  explicit Renderer(RenderOptions& options) : options_(&options) {}

  // Resizes output to the panorama. May turn the panorama cameras so that
  // the +-pi seam falls into a gap, and may create gain images. Throws
  // std::runtime_error with a clear message for a degenerate output size.
  void render(ByteImage& output, ImageSet& images, ProgressReporter& progress, std::ostream& log);

  float thetaStep = 0.0f;
  float phiStep = 0.0f;

 private:
  RenderOptions* options_;
};

}  // namespace sw
