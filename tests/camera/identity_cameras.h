// Cameras that all look the same way, a starting point tests turn as
// they need.
#pragma once

#include <vector>

#include "camera/camera.h"

namespace sw {

inline std::vector<Camera> identityCameras(int n) {
  std::vector<Camera> cameras(n);
  for (Camera& c : cameras) {
    c.R = Matrix::identity(3);
    c.f = 500.0f;
  }
  return cameras;
}

}  // namespace sw
