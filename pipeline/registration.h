// Incremental camera registration: one rotation and focal length for every
// image of the largest panorama.
#pragma once

#include <ostream>
#include <vector>

#include "camera/bundle_options.h"
#include "features/match_table.h"
#include "progress/progress_reporter.h"
#include "render/image_set.h"
#include "render/render_options.h"

namespace sw {

// Centres the table's points, sets every camera's pixel transform, registers
// the cameras of components[0] one by one and adjusts them all twice. Sets
// images.cameras and images.panoramaImages. renderOptions is copied for the
// previews written when writePreviews is set.
void registerCameras(ImageSet& images, MatchTable& table, const std::vector<std::vector<int>>& components,
                     const BundleOptions& bundleOptions, const RenderOptions& renderOptions,
                     ProgressReporter& progress, std::ostream& log);

}  // namespace sw
