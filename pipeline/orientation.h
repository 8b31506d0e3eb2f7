// Orientation as the run's render options ask for it.
#pragma once

#include "camera/orientation.h"
#include "render/render_options.h"

namespace sw {

// The orientation part of the render options: image rotation, automatic
// straightening and the manual angles.
OrientationSettings orientationSettings(const RenderOptions& options);

}  // namespace sw
