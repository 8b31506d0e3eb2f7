/*
 * Builds the callback that renders and saves a preview, from a copy of the render options with
 * size, blending and cropping overridden.
 */
#include "pipeline/registration_previews.h"

#include <cstdio>

#include "render/renderer.h"

namespace sw {

RegistrationPreview registrationPreviews(const RenderOptions& renderOptions, ProgressReporter& progress,
                                         std::ostream& log) {
  if (!renderOptions.writePreviews) return {};
  RenderOptions options = renderOptions;
  options.outputWidth = 500;
  options.blendMode = BlendMode::None;
  options.autoCrop = false;
  // options is captured by value because the local is gone once this function returns; the two
  // references stay the caller's.
  return [options, &progress, &log](ImageSet& registeredSoFar, int registeredCount) {
    ByteImage preview;
    Renderer(options).render(preview, registeredSoFar, progress, log);
    char name[32];
    std::snprintf(name, sizeof name, "tmp%d.jpg", registeredCount);
    preview.writeJpeg(name, 75);
  };
}

}  // namespace sw
