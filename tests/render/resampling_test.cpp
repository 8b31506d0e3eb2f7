#include "render/resampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "render/renderer.h"
#include "render_fixtures.h"

namespace sw {
namespace {

constexpr double kPiD = 3.14159265358979;

// A ramp in both directions, different per channel.
Image rampImage(int rows, int cols, int channels) {
  Image image(rows, cols, channels);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      for (int k = 0; k < channels; ++k) *image.pixel(r, c, k) = static_cast<float>(3 * r + 2 * c + 50 * k);
  return image;
}

TEST(AreaReduce, HalvingIsTheTwoByTwoMean) {
  const Image in = rampImage(8, 12, 3);
  const Image out = areaReduce(in, 0.5f);
  const Image halved = halveImage(in);
  ASSERT_EQ(out.size(), halved.size());
  for (size_t i = 0; i < out.data.size(); ++i) EXPECT_NEAR(out.data[i], halved.data[i], 1e-4f) << i;
}

TEST(AreaReduce, AnyScaleAveragesTheCoveredArea) {
  // At scale 2/3 every output pixel covers one and a half input pixels:
  // output 2m covers input 3m whole and half of 3m + 1, output 2m + 1 the
  // other half of 3m + 1 and 3m + 2 whole. On a ramp the means fall at
  // input positions 3m + 1/3 and 3m + 5/3.
  const Image in = rampImage(9, 15, 2);
  const Image out = areaReduce(in, 2.0f / 3.0f);
  ASSERT_EQ(out.rows, 6);
  ASSERT_EQ(out.cols, 10);
  auto position = [](int i) { return 3.0f * static_cast<float>(i / 2) + (i % 2 ? 5.0f : 1.0f) / 3.0f; };
  for (int r = 0; r < out.rows; ++r)
    for (int c = 0; c < out.cols; ++c)
      for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(*out.pixel(r, c, k), 3 * position(r) + 2 * position(c) + 50 * k, 1e-3f) << r << " " << c;
}

TEST(KernelSampler, InterpolatesPixelsAndRampsAndKeepsFlatAreas) {
  const Image ramp = rampImage(20, 20, 3);
  Image flat(20, 20, 1);
  for (float& v : flat.data) v = 77.0f;
  for (ResampleMethod method : {ResampleMethod::Bicubic, ResampleMethod::Lanczos})
    for (float spacing : {1.0f, 2.0f}) {
      SCOPED_TRACE(static_cast<int>(method));
      SCOPED_TRACE(spacing);
      const KernelSampler kernel(method, spacing);
      float out[3];
      // Well inside, where the kernel does not reach the edges, a ramp is
      // read back, between pixels as well.
      for (float row : {9.0f, 9.25f, 10.5f})
        for (float col : {8.0f, 8.75f, 11.5f}) {
          kernel.sample(ramp, row, col, out);
          // Lanczos, and any stretched kernel, reproduces a ramp only to
          // within about a hundredth of a pixel.
          for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], 3 * row + 2 * col + 50 * k, 0.1f);
        }
      // Up to the edge a flat area stays flat.
      for (float at : {0.0f, 0.4f, 19.0f}) {
        kernel.sample(flat, at, at, out);
        EXPECT_NEAR(out[0], 77.0f, 1e-4f);
      }
    }
  // Without stretching the kernels interpolate: a pixel centre gives the
  // pixel, even beside a step.
  Image step(6, 6, 1);
  for (int r = 0; r < 6; ++r)
    for (int c = 3; c < 6; ++c) *step.pixel(r, c) = 100.0f;
  for (ResampleMethod method : {ResampleMethod::Bicubic, ResampleMethod::Lanczos}) {
    const KernelSampler kernel(method, 1.0f);
    float out;
    kernel.sample(step, 2.0f, 2.0f, &out);
    EXPECT_NEAR(out, 0.0f, 1e-4f);
    kernel.sample(step, 2.0f, 3.0f, &out);
    EXPECT_NEAR(out, 100.0f, 1e-4f);
  }
}

// A texture with detail near the output's resolution, unlike the smooth
// fixture texture: about 16 cycles per radian.
double detailTexture(const double d[3], int channel) {
  return 128.0 + 60.0 * std::sin(100.0 * d[0] + 70.0 * d[1] - 30.0 * d[2] + channel) +
         40.0 * std::cos(90.0 * d[1] - 80.0 * d[2] + 20.0 * d[0] + 0.5 * channel);
}

double detailMap(double theta, double phi, int channel) {
  const double d[3] = {-std::sin(phi), std::sin(theta) * std::cos(phi), std::cos(theta) * std::cos(phi)};
  return detailTexture(d, channel);
}

// The cameras' photographs of the detail texture, kept as feature images.
ImageSet detailSet(const std::vector<Camera>& cameras, int rows, int cols) {
  return testing::viewSet(cameras, rows, cols, detailTexture);
}

// PSNR of a full-sphere render of horizon views against the texture they
// show, over the pixels a view sees at least two pixels inside.
double renderPsnr(const ImageSet& original, const std::vector<Camera>& cameras, int rows, int cols,
                  RenderOptions options) {
  ImageSet set = original;
  ByteImage output;
  ProgressReporter progress;
  std::ostringstream log;
  Renderer(options).render(output, set, progress, log);
  const double thetaStep = 2 * kPiD / (output.cols - 1), phiStep = -kPiD / (output.rows - 1);
  double squared = 0;
  long count = 0;
  for (int r = 0; r < output.rows; ++r)
    for (int c = 0; c < output.cols; ++c) {
      const double theta = -kPiD + c * thetaStep, phi = kPiD / 2 + r * phiStep;
      const double d[3] = {-std::sin(phi), std::sin(theta) * std::cos(phi), std::cos(theta) * std::cos(phi)};
      bool inside = false;
      for (const Camera& cam : cameras) {
        double p[3];
        for (int a = 0; a < 3; ++a) p[a] = cam.R.at(a, 0) * d[0] + cam.R.at(a, 1) * d[1] + cam.R.at(a, 2) * d[2];
        if (p[2] <= 0) continue;
        const double row = cam.f * p[0] / p[2] + (rows - 1) / 2.0, col = cam.f * p[1] / p[2] + (cols - 1) / 2.0;
        inside = inside || (row >= 2 && row <= rows - 3 && col >= 2 && col <= cols - 3);
      }
      if (!inside) continue;
      for (int ch = 0; ch < 3; ++ch) {
        const double e = output.pixel(r, c)[ch] - detailMap(theta, phi, ch);
        squared += e * e;
      }
      ++count;
    }
  return 10 * std::log10(255.0 * 255.0 * 3 * count / squared);
}

TEST(Resampling, KernelsRenderCloserToTheTrueSceneThanBilinear) {
  // Six horizon views 60 degrees apart, 120 x 160 pixels about 67 degrees
  // wide, rendered at about 0.7 and 0.4 of their resolution: the bilinear
  // path blurs with a Gaussian on top of its interpolation, the kernels
  // low-pass once.
  std::vector<Camera> cameras;
  for (int k = 0; k < 6; ++k) cameras.push_back(testing::lookAtCamera(-kPiD + k * kPiD / 3, 0.0, 120.0f, 120, 160));
  const ImageSet set = detailSet(cameras, 120, 160);
  for (int width : {600, 360})
    for (BlendMode blend : {BlendMode::Linear, BlendMode::MultiBand}) {
      SCOPED_TRACE(width);
      SCOPED_TRACE(static_cast<int>(blend));
      RenderOptions options;
      options.autoCrop = false;
      options.outputWidth = width;
      options.blendMode = blend;
      const double bilinear = renderPsnr(set, cameras, 120, 160, options);
      options.resample = ResampleMethod::Bicubic;
      const double bicubic = renderPsnr(set, cameras, 120, 160, options);
      options.resample = ResampleMethod::Bilinear;
      options.bestQuality = true;  // Lanczos
      const double lanczos = renderPsnr(set, cameras, 120, 160, options);
      std::printf("width %d blend %d: bilinear %.2f dB, bicubic %.2f dB, lanczos %.2f dB\n", width,
                  static_cast<int>(blend), bilinear, bicubic, lanczos);
      EXPECT_GT(bicubic, bilinear + 3.0);
      EXPECT_GT(lanczos, bilinear + 3.0);
    }
}

TEST(Resampling, BestQualityFillsInOnlyWhatIsLeftAtTheDefault) {
  RenderOptions options;
  EXPECT_EQ(withBestQuality(options).resample, ResampleMethod::Bilinear);
  options.bestQuality = true;
  EXPECT_EQ(withBestQuality(options).resample, ResampleMethod::Lanczos);
  options.resample = ResampleMethod::Bicubic;
  EXPECT_EQ(withBestQuality(options).resample, ResampleMethod::Bicubic);
}

}  // namespace
}  // namespace sw
