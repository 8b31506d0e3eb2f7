#include "tools/view_synthesis.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "numerics/constants.h"
#include "pipeline/description.h"

namespace sw {
namespace {


double radians(double degrees) { return degrees * kPiDouble / 180.0; }

}  // namespace

Matrix sphereDirection(double theta, double phi) {
  return Matrix::column({static_cast<float>(-std::sin(phi)), static_cast<float>(std::sin(theta) * std::cos(phi)),
                         static_cast<float>(std::cos(theta) * std::cos(phi))});
}

Matrix rotationFromYawPitchRoll(double yawDegrees, double pitchDegrees, double rollDegrees) {
  const double t = radians(yawDegrees), p = radians(pitchDegrees), q = radians(rollDegrees);
  // Down the meridian, along the parallel, and the viewing direction: the
  // derivatives of the sphere direction with respect to -phi and theta, and
  // the direction itself. They form a right-handed frame.
  const double down[3] = {std::cos(p), std::sin(t) * std::sin(p), std::cos(t) * std::sin(p)};
  const double right[3] = {0.0, std::cos(t), -std::sin(t)};
  const double view[3] = {-std::sin(p), std::sin(t) * std::cos(p), std::cos(t) * std::cos(p)};
  // The trigonometric noise of whole quarter turns (cos 90 degrees is about
  // 6e-17) and negative zeros are stored as plain 0, so that the truth file
  // shows "0" where the frame has no component.
  auto stored = [](double v) { return std::fabs(v) < 1e-12 ? 0.0f : static_cast<float>(v); };
  Matrix r(3, 3);
  for (int k = 0; k < 3; ++k) {
    r.at(0, k) = stored(std::cos(q) * down[k] - std::sin(q) * right[k]);
    r.at(1, k) = stored(std::sin(q) * down[k] + std::cos(q) * right[k]);
    r.at(2, k) = stored(view[k]);
  }
  return r;
}

void sampleSphere(const Image& sphere, double theta, double phi, float* out) {
  const int channels = sphere.channels;
  // Columns 0 and cols-1 both lie on the meridian +-pi, so the longitude
  // period is cols-1 columns.
  const double period = sphere.cols - 1;
  double col = (theta + kPiDouble) / (2 * kPiDouble) * period;
  col = std::fmod(col, period);
  if (col < 0) col += period;
  double row = (kPiDouble / 2 - phi) / kPiDouble * (sphere.rows - 1);
  row = std::clamp(row, 0.0, static_cast<double>(sphere.rows - 1));
  const int c0 = std::min(static_cast<int>(col), sphere.cols - 2);
  const int r0 = std::min(static_cast<int>(row), std::max(sphere.rows - 2, 0));
  const int r1 = std::min(r0 + 1, sphere.rows - 1);
  const double b = col - c0, a = row - r0;
  const float* p00 = sphere.pixel(r0, c0);
  const float* p01 = sphere.pixel(r0, c0 + 1);
  const float* p10 = sphere.pixel(r1, c0);
  const float* p11 = sphere.pixel(r1, c0 + 1);
  for (int k = 0; k < channels; ++k)
    out[k] = static_cast<float>((1 - a) * ((1 - b) * p00[k] + b * p01[k]) + a * ((1 - b) * p10[k] + b * p11[k]));
}

Image renderView(const Image& sphere, const Matrix& R, float focal, int rows, int cols,
                 const ViewSampling& sampling) {
  const int channels = sphere.channels;
  Image view(rows, cols, channels);
  if (sphere.rows < 1 || sphere.cols < 2 || focal <= 0) return view;
  double rt[3][3];  // R transposed: camera directions to world directions
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rt[i][j] = R.at(j, i);
  const double centreRow = (rows - 1) / 2.0, centreCol = (cols - 1) / 2.0;
  // Sphere-map pixels spanned by one radian of latitude and of longitude on
  // the equator; a view pixel spans at most 1/f radians.
  const double rowsPerRadian = (sphere.rows - 1) / kPiDouble;
  const double colsPerRadian = (sphere.cols - 1) / (2 * kPiDouble);
  const int minN = std::max(1, sampling.minSamplesPerAxis);
  const int maxN = std::max(minN, sampling.maxSamplesPerAxis);
  std::vector<float> sample(channels), sum(channels);

  auto direction = [&](double r, double c, double& theta, double& phi) {
    const double v[3] = {(r - centreRow) / focal, (c - centreCol) / focal, 1.0};
    double d[3];
    for (int i = 0; i < 3; ++i) d[i] = rt[i][0] * v[0] + rt[i][1] * v[1] + rt[i][2] * v[2];
    theta = std::atan2(d[1], d[2]);
    phi = std::atan2(-d[0], std::hypot(d[1], d[2]));
  };

  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      double theta, phi;
      direction(r, c, theta, phi);
      // Near the poles a pixel spans many columns of the map; the cosine is
      // bounded so that the grid stays finite there (and is capped anyway).
      const double across = colsPerRadian / std::max(std::cos(phi), 1e-3);
      const double spanned = std::max(rowsPerRadian, across) / focal;
      const int n = std::clamp(static_cast<int>(std::ceil(spanned)), minN, maxN);
      std::fill(sum.begin(), sum.end(), 0.0f);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          direction(r - 0.5 + (i + 0.5) / n, c - 0.5 + (j + 0.5) / n, theta, phi);
          sampleSphere(sphere, theta, phi, sample.data());
          for (int k = 0; k < channels; ++k) sum[k] += sample[k];
        }
      float* out = view.pixel(r, c);
      for (int k = 0; k < channels; ++k) out[k] = sum[k] / static_cast<float>(n * n);
    }
  return view;
}

Matrix viewPixelTransform(int rows, int cols) {
  return Matrix::fromRows({{1, 0, (rows - 1) / 2.0f}, {0, 1, (cols - 1) / 2.0f}, {0, 0, 1}});
}

ImageSet truthImageSet(const std::vector<SyntheticView>& views) {
  ImageSet set;
  for (size_t i = 0; i < views.size(); ++i) {
    const SyntheticView& v = views[i];
    set.imageNames.push_back(v.name);
    set.imageSizes.push_back(ImageSize{v.rows, v.cols, 3});
    set.cameras.push_back(Camera{v.R, v.focal, viewPixelTransform(v.rows, v.cols)});
    set.panoramaImages.push_back(static_cast<int>(i));
  }
  const size_t n = views.size();
  set.featureImages.assign(n, Image());
  set.featureLevels.assign(n, 0);
  set.gainImages.assign(n, Image());
  set.gainLevels.assign(n, 0);
  return set;
}

std::ostream& writeTruthDescription(std::ostream& out, const std::vector<SyntheticView>& views) {
  return writeDescription(out, truthImageSet(views));
}

}  // namespace sw
