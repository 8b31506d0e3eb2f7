// How far estimated cameras are from the true ones: the figures of the
// accuracy table (relative rotations between image pairs, focal lengths in
// full-resolution pixels, the vertical after straightening).
#pragma once

#include <string>
#include <vector>

#include "camera/image_set.h"

namespace sw {

struct CameraAccuracy {
  int trueImages = 0;        // cameras of the truth
  int registeredImages = 0;  // of those, with an estimated camera
  // Angle of R_j R_i^T (estimated) against the same of the truth, over all
  // pairs of registered images, in degrees. 0 with fewer than two.
  double medianRotationError = 0;
  double largestRotationError = 0;
  // |f - f_true| / f_true in full-resolution pixels, median over the
  // registered images, in percent.
  double medianFocalError = 0;
  double largestFocalError = 0;
  // Angle between where the estimate and the truth put the scene's vertical
  // (world axis 0), seen from each registered camera; median, in degrees.
  double verticalError = 0;
};

// Compares the cameras of estimate with those of truth, matching images by
// file name without folders. An image of the truth that the estimate lacks
// or leaves without a camera (focal length 0) counts as not registered.
CameraAccuracy compareCameras(const ImageSet& truth, const ImageSet& estimate);

// Reads a description file; throws std::runtime_error naming it when it
// cannot be opened or holds no camera.
ImageSet readCameras(const std::string& path);

}  // namespace sw
