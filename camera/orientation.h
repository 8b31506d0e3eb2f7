// Orientation: the common rotation that levels the panorama and points its
// middle at a sensible image, then the user's manual angles.
#pragma once

#include <vector>

#include "camera/camera.h"
#include "camera/image_rotation.h"

namespace sw {

// What orientation is asked to do; the run's render options say it
// (pipeline/orientation.h makes this record from them).
struct OrientationSettings {
  // The turn of the photographs.
  ImageRotation imageRotation = ImageRotation::None;
  // Straighten (estimate the vertical) instead of levelling on the first
  // panorama camera.
  bool autoStraighten = true;
  // Manual angles, radians, applied as turns of the world.
  float theta = 0.0f;
  float phi = 0.0f;
  float psi = 0.0f;
};

// The turn of the photographs as a rotation of the camera frame.
Matrix imageRotationMatrix(ImageRotation imageRotation);
// Automatic straightening of the cameras listed in panorama.
void straighten(std::vector<Camera>& cameras, const std::vector<int>& panorama, ImageRotation imageRotation);
// Orientation on the first panorama camera, without straightening.
void levelCameras(std::vector<Camera>& cameras, const std::vector<int>& panorama, ImageRotation imageRotation);
// Straighten or level as the settings say, then turn the world by theta,
// phi and psi in that order.
void orientCameras(std::vector<Camera>& cameras, const std::vector<int>& panorama,
                   const OrientationSettings& settings);

}  // namespace sw
