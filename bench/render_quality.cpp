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
//   seamwright-quality step SPHERE.jpg TRUTH.txt PANO.txt PANO.jpg
//     As psnr, but prints the largest step of the grey error against the
//     true scene across four pixels (along rows or columns; its change
//     there beyond the mean change over the four pixels on either side,
//     averaged over 15 pixels along the step), among pixels within 60
//     degrees of the horizon with picture all around them: on a smooth
//     scene, the exposure steps where photographs meet.
//   seamwright-quality sharpness PICTURE.jpg [WIDTH]
//     Mean absolute Laplacian (4-neighbour) of the grey picture, reduced by
//     area to WIDTH columns first when it is wider, over the pixels whose
//     neighbourhood is all content (not black).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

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

// The true scene behind the pixels of a panorama rendered over the whole
// sphere: every pixel's area on the sphere map, averaged over a grid of
// bilinear lookups, wherever a true camera sees it at least two pixels
// inside its photograph.
class TrueScene {
 public:
  TrueScene(const std::string& spherePath, const std::string& truthPath, const std::string& panoPath, int W, int H)
      : truth_(readSet(truthPath)), W_(W), H_(H) {
    sphere_.loadJpeg(spherePath);
    const sw::ImageSet stitched = readSet(panoPath);
    const int k = truth_.panoramaImages.front();
    // R_stitched = R_truth M: M takes panorama directions to world directions.
    m_ = sw::multiply(sw::transpose(truth_.cameras[k].R), stitched.cameras[k].R);
    thetaStep_ = 2 * kPi / (W - 1);
    phiStep_ = -kPi / (H - 1);
    // Samples per axis: enough that no sphere-map pixel falls between them.
    n_ = std::max(3, static_cast<int>(std::ceil(2.0 * sphere_.cols / W)));
  }

  // The scene's colour at panorama pixel (i, j); false where no true camera
  // sees it.
  bool at(int i, int j, double colour[3]) const {
    const double theta0 = -kPi + j * thetaStep_, phi0 = kPi / 2 + i * phiStep_;
    double sum[3] = {0, 0, 0};
    for (int a = 0; a < n_; ++a)
      for (int b = 0; b < n_; ++b) {
        const double phi = phi0 + ((a + 0.5) / n_ - 0.5) * phiStep_;
        const double theta = theta0 + ((b + 0.5) / n_ - 0.5) * thetaStep_;
        const double p[3] = {-std::sin(phi), std::sin(theta) * std::cos(phi), std::cos(theta) * std::cos(phi)};
        double d[3];
        for (int r = 0; r < 3; ++r) d[r] = m_.at(r, 0) * p[0] + m_.at(r, 1) * p[1] + m_.at(r, 2) * p[2];
        if (a == 0 && b == 0 && !seen(truth_, d, 2.0)) return false;
        const double h = std::sqrt(d[1] * d[1] + d[2] * d[2]);
        const double wphi = std::atan2(-d[0], h), wtheta = std::atan2(d[1], d[2]);
        float value[3];
        sw::sampleSphere(sphere_, wtheta, wphi, value);
        for (int c = 0; c < 3; ++c) sum[c] += value[c];
      }
    for (int c = 0; c < 3; ++c) colour[c] = sum[c] / (n_ * n_);
    return true;
  }

 private:
  sw::Image sphere_;
  sw::ImageSet truth_;
  sw::Matrix m_;
  int W_, H_, n_;
  double thetaStep_, phiStep_;
};

int psnr(const std::string& spherePath, const std::string& truthPath, const std::string& panoPath,
         const std::string& picturePath) {
  sw::Image pano;
  pano.loadJpeg(picturePath);
  const int W = pano.cols, H = pano.rows;
  const TrueScene scene(spherePath, truthPath, panoPath, W, H);
  double squared = 0;
  long covered = 0;
  for (int i = 0; i < H; ++i)
    for (int j = 0; j < W; ++j) {
      double truth[3];
      if (!scene.at(i, j, truth)) continue;
      ++covered;
      for (int c = 0; c < 3; ++c) {
        const double e = *pano.pixel(i, j, std::min(c, pano.channels - 1)) - truth[c];
        squared += e * e;
      }
    }
  if (covered == 0) throw std::runtime_error("no panorama pixel is seen by a true camera");
  const double mse = squared / (3.0 * covered);
  std::printf("PSNR %.2f dB over %ld pixels (%dx%d)\n", 10 * std::log10(255.0 * 255.0 / mse), covered, W, H);
  return 0;
}

// The largest step across four pixels, along rows or columns, of the grey
// error against the true scene: on a smooth scene, the step an exposure
// difference leaves where one photograph gives way to the next.
int step(const std::string& spherePath, const std::string& truthPath, const std::string& panoPath,
         const std::string& picturePath) {
  sw::Image pano;
  pano.loadJpeg(picturePath);
  const int W = pano.cols, H = pano.rows;
  const TrueScene scene(spherePath, truthPath, panoPath, W, H);
  std::vector<double> error(static_cast<size_t>(W) * H, std::nan(""));
  for (int i = 0; i < H; ++i)
    for (int j = 0; j < W; ++j) {
      double truth[3];
      if (!scene.at(i, j, truth)) continue;
      double e = 0;
      for (int c = 0; c < 3; ++c) e += *pano.pixel(i, j, std::min(c, pano.channels - 1)) - truth[c];
      error[static_cast<size_t>(i) * W + j] = e / 3;
    }
  // The picture's own border is no seam: only pixels with picture (not
  // black) all around them count.
  constexpr int kBorder = 4;
  constexpr double kLatitude = 60.0;
  std::vector<double> inner(error.size(), std::nan(""));
  for (int i = kBorder; i + kBorder < H; ++i)
    for (int j = kBorder; j + kBorder < W; ++j) {
      // Towards the poles the panorama stretches the photographs' pixels,
      // and with them their JPEG blocks, into steps of their own.
      if (std::fabs(90.0 - 180.0 * i / (H - 1)) > kLatitude) continue;
      bool all = true;
      for (int a = -kBorder; a <= kBorder && all; ++a)
        for (int b = -kBorder; b <= kBorder && all; ++b) {
          const float* p = pano.pixel(i + a, j + b);
          all = !std::isnan(error[static_cast<size_t>(i + a) * W + j + b]) &&
                std::min({p[0], p[std::min(1, pano.channels - 1)], p[std::min(2, pano.channels - 1)]}) > 4.0f;
        }
      if (all) inner[static_cast<size_t>(i) * W + j] = error[static_cast<size_t>(i) * W + j];
    }
  error.swap(inner);
  auto at = [&](int i, int j) { return error[static_cast<size_t>(i) * W + j]; };
  // The error averaged over 15 pixels across the direction of the step
  // (along the seam), so that the rounding to 8 bits and the photographs'
  // JPEG blocks average out.
  constexpr int kAlong = 7;
  auto along = [&](int i, int j, bool rows) {
    double total = 0;
    for (int t = -kAlong; t <= kAlong; ++t) {
      const int y = rows ? i : i + t, x = rows ? j + t : j;
      if (y < 0 || y >= H || x < 0 || x >= W || std::isnan(at(y, x))) return std::nan("");
      total += at(y, x);
    }
    return total / (2 * kAlong + 1);
  };
  // The change across four pixels beyond the mean change over the four
  // pixels on either side, so that a smooth change of the error (the
  // vignetting no overlap can tell from the scene) counts for nothing.
  auto excess = [](double a, double b, double c, double d) { return std::fabs((c - b) - 0.5 * ((d - c) + (b - a))); };
  double largest = 0, sum = 0;
  long count = 0;
  for (int i = 0; i < H; ++i)
    for (int j = 0; j < W; ++j) {
      if (std::isnan(at(i, j))) continue;
      sum += std::fabs(at(i, j));
      ++count;
      double v[4];
      bool ok = j >= 6 && j + 6 < W;
      for (int t = 0; t < 4 && ok; ++t) ok = !std::isnan(v[t] = along(i, j - 6 + 4 * t, false));
      if (ok) largest = std::max(largest, excess(v[0], v[1], v[2], v[3]));
      ok = i >= 6 && i + 6 < H;
      for (int t = 0; t < 4 && ok; ++t) ok = !std::isnan(v[t] = along(i - 6 + 4 * t, j, true));
      if (ok) largest = std::max(largest, excess(v[0], v[1], v[2], v[3]));
    }
  if (count == 0) throw std::runtime_error("no panorama pixel is seen by a true camera");
  std::printf("step %.2f grey levels, mean error %.2f over %ld pixels (%dx%d)\n", largest, sum / count, count, W, H);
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
    if (what == "step" && argc == 6) return step(argv[2], argv[3], argv[4], argv[5]);
    if (what == "sharpness" && (argc == 3 || argc == 4)) return sharpness(argv[2], argc == 4 ? std::stoi(argv[3]) : 0);
    std::fprintf(stderr,
                 "usage: seamwright-quality psnr SPHERE.jpg TRUTH.txt PANO.txt PANO.jpg\n"
                 "       seamwright-quality step SPHERE.jpg TRUTH.txt PANO.txt PANO.jpg\n"
                 "       seamwright-quality sharpness PICTURE.jpg [WIDTH]\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seamwright-quality: %s\n", e.what());
    return 1;
  }
}
