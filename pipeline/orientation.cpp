#include "pipeline/orientation.h"

#include <algorithm>
#include <cstdint>

#include "pipeline/stitcher.h"
#include "render/renderer.h"

namespace sw {

OrientationSettings orientationSettings(const RenderOptions& options) {
  OrientationSettings settings;
  settings.imageRotation = options.imageRotation;
  settings.autoStraighten = options.autoStraighten;
  settings.theta = options.theta;
  settings.phi = options.phi;
  settings.psi = options.psi;
  return settings;
}

void Stitcher::orientAndRender(ByteImage& output, std::ostream& log) {
  RenderOptions& renderOptions = options.renderOptions;
  if (renderOptions.renderEnabled == 0) return;
  // The feature stage can report more memory than the whole budget; an
  // unsigned subtraction would then wrap to a huge budget.
  const int64_t budget = static_cast<int64_t>(options.maxMemory) - static_cast<int64_t>(siftImageMemory);
  renderOptions.renderMemoryBudget =
      static_cast<uint32_t>(std::clamp<int64_t>(budget, 0, static_cast<int64_t>(UINT32_MAX)));
  orientCameras(images.cameras, images.panoramaImages, orientationSettings(renderOptions));
  if (orientOnly) return;
  Renderer renderer(renderOptions);
  renderer.render(output, images, progress, log);
}

}  // namespace sw
