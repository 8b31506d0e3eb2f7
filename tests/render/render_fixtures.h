// Small synthetic scenes for the rendering tests: cameras looking at a given
// longitude and latitude, a colour texture defined on the whole sphere
// (smooth everywhere, the poles and the +-pi seam included), and views of it
// rendered through the cameras.
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "camera/image_set.h"
#include "image/image.h"
#include "numerics/matrix.h"
#include "progress/progress_reporter.h"
#include "render/render_options.h"
#include "render/renderer.h"

namespace sw::testing {

// Camera looking at longitude theta and latitude phi, its image rows running
// towards lower latitudes and its columns towards higher longitudes. The
// pixel transform centres a rows x cols photograph (feature level 0).
inline Camera lookAtCamera(double theta, double phi, float f, int rows, int cols) {
  const double st = std::sin(theta), ct = std::cos(theta), sp = std::sin(phi), cp = std::cos(phi);
  Camera camera;
  camera.f = f;
  camera.R = Matrix::fromRows({{static_cast<float>(cp), static_cast<float>(st * sp), static_cast<float>(ct * sp)},
                               {0.0f, static_cast<float>(ct), static_cast<float>(-st)},
                               {static_cast<float>(-sp), static_cast<float>(st * cp), static_cast<float>(ct * cp)}});
  camera.pixelTransform = Matrix::fromRows(
      {{1.0f, 0.0f, (rows - 1) / 2.0f}, {0.0f, 1.0f, (cols - 1) / 2.0f}, {0.0f, 0.0f, 1.0f}});
  return camera;
}

// Colour of the unit world direction d, within 28..228 in every channel.
inline double sphereTexture(const double d[3], int channel) {
  return 128.0 + 55.0 * std::sin(7.0 * d[0] + 5.0 * d[1] - 3.0 * d[2] + channel) +
         45.0 * std::cos(6.0 * d[1] - 7.0 * d[2] + 4.0 * d[0] + 0.5 * channel);
}

// The texture at longitude theta and latitude phi.
inline double sphereMap(double theta, double phi, int channel) {
  const double d[3] = {-std::sin(phi), std::sin(theta) * std::cos(phi), std::cos(theta) * std::cos(phi)};
  return sphereTexture(d, channel);
}

// A colour for a unit world direction and a channel.
using Texture = double (*)(const double d[3], int channel);

// The photograph the camera takes of the texture, rows x cols x 3.
inline Image synthView(const Camera& camera, int rows, int cols, Texture texture = sphereTexture) {
  Image view(rows, cols, 3);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const double u = (r - (rows - 1) / 2.0) / camera.f, v = (c - (cols - 1) / 2.0) / camera.f;
      double d[3];
      for (int a = 0; a < 3; ++a) d[a] = camera.R.at(0, a) * u + camera.R.at(1, a) * v + camera.R.at(2, a);
      const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      for (double& x : d) x /= n;
      for (int ch = 0; ch < 3; ++ch) *view.pixel(r, c, ch) = static_cast<float>(std::round(texture(d, ch)));
    }
  return view;
}

// An image set of the given cameras whose photographs are kept in memory as
// level-0 feature images, all in the panorama.
inline ImageSet viewSet(const std::vector<Camera>& cameras, int rows, int cols, Texture texture = sphereTexture) {
  ImageSet set;
  for (size_t k = 0; k < cameras.size(); ++k) {
    set.cameras.push_back(cameras[k]);
    set.imageNames.push_back("view" + std::to_string(k) + ".jpg");
    set.imageSizes.push_back({rows, cols, 3});
    set.featureImages.push_back(synthView(cameras[k], rows, cols, texture));
    set.featureLevels.push_back(0);
    set.gainImages.emplace_back();
    set.gainLevels.push_back(0);
    set.panoramaImages.push_back(static_cast<int>(k));
  }
  return set;
}

// Eight 90 x 90 views with a 45-pixel focal length that cover the whole
// sphere: six around the horizon and one at each pole.
inline ImageSet sphereSet() {
  constexpr double pi = 3.14159265358979;
  std::vector<Camera> cameras;
  for (int k = 0; k < 6; ++k) cameras.push_back(lookAtCamera(-pi + k * pi / 3, 0.0, 45.0f, 90, 90));
  cameras.push_back(lookAtCamera(0.4, pi / 2, 45.0f, 90, 90));
  cameras.push_back(lookAtCamera(-1.0, -pi / 2, 45.0f, 90, 90));
  return viewSet(cameras, 90, 90);
}

// The sphere set rendered whole, as one picture in memory.
inline ByteImage renderSphereSet(const RenderOptions& options) {
  ImageSet set = sphereSet();
  ByteImage picture;
  ProgressReporter progress;
  std::ostringstream log;
  Renderer(options).render(picture, set, progress, log);
  return picture;
}

// Samples in which two pictures of the same size differ.
inline long differingSamples(const ByteImage& a, const ByteImage& b) {
  long differ = 0;
  for (size_t i = 0; i < a.data.size() && i < b.data.size(); ++i) differ += a.data[i] != b.data[i];
  return differ;
}

}  // namespace sw::testing
