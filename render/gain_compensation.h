// Gain compensation: one multiplicative gain per image and colour channel so
// that overlapping photographs agree in mean intensity while the gains stay
// close to 1.
#pragma once

#include <ostream>

#include "camera/image_set.h"
#include "progress/progress_reporter.h"
#include "render/footprint.h"
#include "render/render_options.h"

namespace sw {

// Gains for every image index (images outside the panorama get 0, 0, 0).
// Makes the gain images that are still missing and keeps them in images.
ChannelGains computeGains(ImageSet& images, const RenderOptions& options, ProgressReporter& progress,
                          std::ostream& log);

}  // namespace sw
