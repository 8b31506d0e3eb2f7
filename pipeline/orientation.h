// Orientation: the common rotation that levels the panorama and points its
// middle at a sensible image, then the user's manual angles.
#pragma once

#include <vector>

#include "camera/camera.h"
#include "render/render_options.h"

namespace sw {

// The turn of the photographs for imageRotation 0..3.
Matrix imageRotationMatrix(int imageRotation);
// Automatic straightening of the cameras listed in panorama.
void straighten(std::vector<Camera>& cameras, const std::vector<int>& panorama, int imageRotation);
// Orientation on the first panorama camera, without straightening.
void levelCameras(std::vector<Camera>& cameras, const std::vector<int>& panorama, int imageRotation);
// Straighten or level as the options say, then turn the world by theta,
// phi and psi in that order.
void orientCameras(std::vector<Camera>& cameras, const std::vector<int>& panorama, const RenderOptions& options);

}  // namespace sw
