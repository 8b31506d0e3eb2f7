// Synthetic photographs for the blending tests: cameras on the horizon
// turned by a yaw angle, and views of a smooth world texture rendered through
// them, each with its own exposure per channel.
#pragma once

#include <cmath>
#include <vector>

#include "camera/camera.h"
#include "image/image.h"
#include "numerics/matrix.h"

namespace sw::testing {

// Camera at longitude yaw on the horizon. R's rows are the image row axis
// (world x, down), the column axis (towards growing longitude) and the
// viewing direction. The pixel transform centres a rows x cols photograph.
inline Camera yawCamera(float yaw, float f, int rows, int cols) {
  Camera camera;
  camera.f = f;
  camera.R = Matrix::fromRows({{1.0f, 0.0f, 0.0f},
                               {0.0f, std::cos(yaw), -std::sin(yaw)},
                               {0.0f, std::sin(yaw), std::cos(yaw)}});
  camera.pixelTransform = Matrix::fromRows({{1.0f, 0.0f, (rows - 1) / 2.0f},
                                            {0.0f, 1.0f, (cols - 1) / 2.0f},
                                            {0.0f, 0.0f, 1.0f}});
  return camera;
}

// The world texture: brightness bands along latitude, a gentle change along
// longitude and a fine checkerboard of detail, different in each channel,
// within 35..225.
inline float worldTexture(float theta, float phi, int channel) {
  const float checker = (std::sin(60.0f * theta) > 0.0f) == (std::sin(60.0f * phi) > 0.0f) ? 10.0f : -10.0f;
  return 130.0f + 40.0f * std::sin(4.0f * phi + 0.7f * channel) + 25.0f * std::cos(1.3f * theta + channel) + checker;
}

// The view of the world texture through camera, each channel multiplied by
// exposure[channel].
inline Image renderView(const Camera& camera, int rows, int cols, const float exposure[3]) {
  Image view(rows, cols, 3);
  const float* t = camera.pixelTransform.data();  // column-major
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const float u = (r - t[6]) / camera.f, v = (c - t[7]) / camera.f;
      // World direction R^T (u, v, 1).
      float d[3];
      for (int a = 0; a < 3; ++a) d[a] = camera.R.at(0, a) * u + camera.R.at(1, a) * v + camera.R.at(2, a);
      const float theta = std::atan2(d[1], d[2]);
      const float phi = -std::atan2(d[0], std::sqrt(d[1] * d[1] + d[2] * d[2]));
      for (int ch = 0; ch < 3; ++ch) *view.pixel(r, c, ch) = exposure[ch] * worldTexture(theta, phi, ch);
    }
  return view;
}

}  // namespace sw::testing
