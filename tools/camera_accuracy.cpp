/*
 * Scores estimated cameras against true ones. Images are matched by bare file name; each match
 * yields a focal length error and a vertical error, and each two matched images yield a relative
 * rotation error, which medians and maxima then condense into the figures. Rotations are widened
 * to double before use, and angles come from atan2 in degrees. The relative rotations do not
 * depend on the world frame of either set, while the vertical error does, since it follows world
 * axis 0.
 */
#include "tools/camera_accuracy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "pipeline/description.h"

namespace sw {

namespace {

using Rotation = std::array<std::array<double, 3>, 3>;

constexpr double kDegrees = 57.29577951308232;

// Rotations are compared in double precision so that the table measures
// the estimate, not the rounding of the comparison.
Rotation toRotation(const Matrix& m) {
  Rotation r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = m.at(i, j);
  return r;
}

// a x b^T
Rotation timesTransposed(const Rotation& a, const Rotation& b) {
  Rotation r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[j][k];
  return r;
}

// From both the symmetric and the skew part: the cosine alone loses small
// angles to the rounding of single-precision rotations.
double rotationAngle(const Rotation& r) {
  // The trace of a rotation is 1 + 2 cos(angle). A quarter turn about axis 0 has trace 1, so c = 0
  // and x = 1, and atan2(1, 0) gives 90 degrees.
  const double c = (r[0][0] + r[1][1] + r[2][2] - 1.0) / 2.0;
  const double x = (r[2][1] - r[1][2]) / 2.0, y = (r[0][2] - r[2][0]) / 2.0, z = (r[1][0] - r[0][1]) / 2.0;
  return std::atan2(std::sqrt(x * x + y * y + z * z), c) * kDegrees;
}

// The cross product's length and the dot product both carry the factor |a||b|, which cancels in
// atan2, so the vectors need not have unit length.
double angleBetween(const double a[3], const double b[3]) {
  const double cx = a[1] * b[2] - a[2] * b[1], cy = a[2] * b[0] - a[0] * b[2], cz = a[0] * b[1] - a[1] * b[0];
  return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) * kDegrees;
}

// Taken by value because sorting reorders the list. An even count averages the two middle values:
// {1, 2, 4, 10} gives 3. An empty list gives 0, the same figure as a perfect match.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2.0;
}

double largest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// The 3 x 3 test is what lets toRotation read its nine elements without checking.
bool hasCamera(const Camera& c) { return c.f != 0.0f && c.R.rows() == 3 && c.R.cols() == 3; }

// Focal length in full-resolution pixels: the pixel transform's scale.
double fullResolutionFocal(const Camera& c) {
  // A missing transform or a zero scale counts as 1; f = 500 with scale 2 gives 1000.
  const double scale = c.pixelTransform.rows() == 3 ? c.pixelTransform.at(0, 0) : 1.0;
  return static_cast<double>(c.f) * (scale != 0 ? scale : 1.0);
}

std::string baseName(const std::string& name) { return std::filesystem::path(name).filename().string(); }

}  // namespace

CameraAccuracy compareCameras(const ImageSet& truth, const ImageSet& estimate) {
  std::map<std::string, int> estimated;
  // When two estimated names agree after their folders are dropped, the later camera replaces the
  // earlier one.
  for (size_t k = 0; k < estimate.imageNames.size() && k < estimate.cameras.size(); ++k)
    if (hasCamera(estimate.cameras[k])) estimated[baseName(estimate.imageNames[k])] = static_cast<int>(k);

  struct Pair {
    Rotation truth, estimate;
  };
  std::vector<Pair> registered;
  std::vector<double> focalErrors, verticalErrors;
  CameraAccuracy a;
  for (size_t k = 0; k < truth.imageNames.size() && k < truth.cameras.size(); ++k) {
    const Camera& t = truth.cameras[k];
    if (!hasCamera(t)) continue;
    ++a.trueImages;
    const auto found = estimated.find(baseName(truth.imageNames[k]));
    if (found == estimated.end()) continue;
    ++a.registeredImages;
    const Camera& e = estimate.cameras[found->second];
    registered.push_back({toRotation(t.R), toRotation(e.R)});
    const double ft = fullResolutionFocal(t);
    // ft cannot be zero: hasCamera has ruled out f = 0 and fullResolutionFocal replaces a zero
    // scale. An estimate of 1050 against 1000 gives 5 percent.
    focalErrors.push_back(std::abs(fullResolutionFocal(e) - ft) / ft * 100.0);
    // The vertical as the camera sees it is column 0 of R.
    const Pair& p = registered.back();
    const double trueDown[3] = {p.truth[0][0], p.truth[1][0], p.truth[2][0]};
    const double estimatedDown[3] = {p.estimate[0][0], p.estimate[1][0], p.estimate[2][0]};
    verticalErrors.push_back(angleBetween(trueDown, estimatedDown));
  }
  std::vector<double> rotationErrors;
  for (size_t i = 0; i < registered.size(); ++i)
    for (size_t j = i + 1; j < registered.size(); ++j) {
      // If the estimate's world frame differs by a rotation G, then (R_j G)(R_i G)^T = R_j R_i^T,
      // so G drops out and the sets need no alignment first.
      const Rotation trueRelative = timesTransposed(registered[j].truth, registered[i].truth);
      const Rotation estimatedRelative = timesTransposed(registered[j].estimate, registered[i].estimate);
      rotationErrors.push_back(rotationAngle(timesTransposed(estimatedRelative, trueRelative)));
    }
  a.medianRotationError = median(rotationErrors);
  a.largestRotationError = largest(rotationErrors);
  a.medianFocalError = median(focalErrors);
  a.largestFocalError = largest(focalErrors);
  a.verticalError = median(verticalErrors);
  return a;
}

ImageSet readCameras(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  ImageSet images;
  readDescription(in, images);
  if (images.imageNames.empty()) throw std::runtime_error("no camera in " + path);
  return images;
}

}  // namespace sw
