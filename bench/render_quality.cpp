// seamwright-quality: picture-quality figures of a rendered panorama, for
// the README's before and after measurements (never run by the tests).
//
//   seamwright-quality psnr SPHERE.jpg TRUTH.txt PANO.txt PANO.jpg
//     The panorama (rendered with --no-auto-crop over the whole sphere, so
//     its grid is known) against the true scene: every panorama pixel's
//     area on the sphere map, averaged over a grid of bilinear lookups,
//     wherever a true camera sees it at least two pixels inside its
//     photograph. The stitch may have turned the world; the turn is read
//     from the first photograph's two cameras. Prints PSNR in dB.
//   seamwright-quality sharpness PICTURE.jpg [WIDTH]
//     Mean absolute Laplacian (4-neighbour) of the grey picture, reduced by
//     area to WIDTH columns first when it is wider, over the pixels whose
//     neighbourhood is all content (not black).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "camera/image_set.h"
#include "image/image.h"
#include "numerics/matrix.h"
#include "pipeline/description.h"
#include "render/resampling.h"
#include "tools/view_synthesis.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

sw::ImageSet readSet(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  sw::ImageSet set;
  sw::readDescription(in, set, path);
  return set;
}

bool seen(const sw::ImageSet& set, const double d[3], double margin) {
  for (int k : set.panoramaImages) {
    const sw::Camera& cam = set.cameras[k];
    double c[3];
    for (int a = 0; a < 3; ++a) c[a] = cam.R.at(a, 0) * d[0] + cam.R.at(a, 1) * d[1] + cam.R.at(a, 2) * d[2];
    if (c[2] <= 0) continue;
    const double s = cam.pixelTransform.at(0, 0);
    const double row = s * cam.f * c[0] / c[2] + cam.pixelTransform.at(0, 2);
    const double col = s * cam.f * c[1] / c[2] + cam.pixelTransform.at(1, 2);
    const sw::ImageSize& size = set.imageSizes[k];
    if (row >= margin && row <= size.rows - 1 - margin && col >= margin && col <= size.cols - 1 - margin)
      return true;
  }
  return false;
}

int psnr(const std::string& spherePath, const std::string& truthPath, const std::string& panoPath,
         const std::string& picturePath) {
  sw::Image sphere;
  sphere.loadJpeg(spherePath);
  const sw::ImageSet truth = readSet(truthPath);
  const sw::ImageSet stitched = readSet(panoPath);
  sw::Image pano;
  pano.loadJpeg(picturePath);
  const int k = truth.panoramaImages.front();
  // R_stitched = R_truth M: M takes panorama directions to world directions.
  const sw::Matrix m = sw::multiply(sw::transpose(truth.cameras[k].R), stitched.cameras[k].R);
  const int W = pano.cols, H = pano.rows;
  const double thetaStep = 2 * kPi / (W - 1), phiStep = -kPi / (H - 1);
  // Samples per axis: enough that no sphere-map pixel falls between them.
  const int n = std::max(3, static_cast<int>(std::ceil(2.0 * sphere.cols / W)));
  double squared = 0;
  long covered = 0;
  for (int i = 0; i < H; ++i)
    for (int j = 0; j < W; ++j) {
      const double theta0 = -kPi + j * thetaStep, phi0 = kPi / 2 + i * phiStep;
      double sum[3] = {0, 0, 0};
      bool inside = true;
      for (int a = 0; a < n && inside; ++a)
        for (int b = 0; b < n; ++b) {
          const double phi = phi0 + ((a + 0.5) / n - 0.5) * phiStep;
          const double theta = theta0 + ((b + 0.5) / n - 0.5) * thetaStep;
          const double p[3] = {-std::sin(phi), std::sin(theta) * std::cos(phi), std::cos(theta) * std::cos(phi)};
          double d[3];
          for (int r = 0; r < 3; ++r) d[r] = m.at(r, 0) * p[0] + m.at(r, 1) * p[1] + m.at(r, 2) * p[2];
          if (a == 0 && b == 0 && !seen(truth, d, 2.0)) {
            inside = false;
            break;
          }
          const double h = std::sqrt(d[1] * d[1] + d[2] * d[2]);
          const double wphi = std::atan2(-d[0], h), wtheta = std::atan2(d[1], d[2]);
          float value[3];
          sw::sampleSphere(sphere, wtheta, wphi, value);
          for (int c = 0; c < 3; ++c) sum[c] += value[c];
        }
      if (!inside) continue;
      ++covered;
      for (int c = 0; c < 3; ++c) {
        const double e = *pano.pixel(i, j, std::min(c, pano.channels - 1)) - sum[c] / (n * n);
        squared += e * e;
      }
    }
  if (covered == 0) throw std::runtime_error("no panorama pixel is seen by a true camera");
  const double mse = squared / (3.0 * covered);
  std::printf("PSNR %.2f dB over %ld pixels (%dx%d)\n", 10 * std::log10(255.0 * 255.0 / mse), covered, W, H);
  return 0;
}

int sharpness(const std::string& path, int width) {
  sw::Image picture;
  picture.loadJpeg(path);
  if (width > 0 && picture.cols > width)
    picture = sw::areaReduce(picture, static_cast<float>(width) / static_cast<float>(picture.cols));
  const int rows = picture.rows, cols = picture.cols, k = picture.channels;
  sw::Image grey(rows, cols, 1);
  sw::Image content(rows, cols, 1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const float* p = picture.pixel(r, c);
      double sum = 0;
      for (int ch = 0; ch < k; ++ch) sum += p[ch];
      *grey.pixel(r, c) = static_cast<float>(sum / k);
      // JPEG leaves a little noise in the black surround.
      *content.pixel(r, c) = sum / k > 8.0 ? 1.0f : 0.0f;
    }
  double total = 0;
  long count = 0;
  for (int r = 1; r + 1 < rows; ++r)
    for (int c = 1; c + 1 < cols; ++c) {
      bool all = true;
      for (int a = -1; a <= 1 && all; ++a)
        for (int b = -1; b <= 1; ++b) all = all && *content.pixel(r + a, c + b) > 0;
      if (!all) continue;
      const double lap = *grey.pixel(r - 1, c) + *grey.pixel(r + 1, c) + *grey.pixel(r, c - 1) +
                         *grey.pixel(r, c + 1) - 4.0 * *grey.pixel(r, c);
      total += std::fabs(lap);
      ++count;
    }
  std::printf("sharpness %.4f over %ld pixels (%dx%d)\n", count ? total / count : 0.0, count, cols, rows);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "psnr" && argc == 6) return psnr(argv[2], argv[3], argv[4], argv[5]);
    if (what == "sharpness" && (argc == 3 || argc == 4)) return sharpness(argv[2], argc == 4 ? std::stoi(argv[3]) : 0);
    std::fprintf(stderr,
                 "usage: seamwright-quality psnr SPHERE.jpg TRUTH.txt PANO.txt PANO.jpg\n"
                 "       seamwright-quality sharpness PICTURE.jpg [WIDTH]\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seamwright-quality: %s\n", e.what());
    return 1;
  }
}
