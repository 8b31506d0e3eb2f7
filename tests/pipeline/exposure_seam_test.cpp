// The shared exposure pair (one landscape and one portrait photograph of the
// same roof, exposed differently) stitched end to end: with linear blending
// the exposure difference shows as a brightness change across the region
// where the photographs meet; gain compensation with multi-band blending
// removes most of it and leaves no step at the seam.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "pipeline/stitcher.h"
#include "progress/log_stream.h"
#include "render/tent_weight.h"
#include "render/warping.h"
#include "tests/shared_data.h"

namespace sw {
namespace {

// Where two photographs meet: output pixels at which the photograph with the
// larger tent weight changes along a row. The step is measured between
// strips of output pixels on both sides of each such crossing, a few pixels
// away from it, in the photograph that dominates each side.
struct SeamStep {
  double step = 0.0;  // magnitude of the mean signed difference, grey levels
  int crossings = 0;  // places measured
};

constexpr int kGap = 3;     // pixels left out on each side of the crossing
constexpr int kStrip = 12;  // strip width on each side

SeamStep measureSeamStep(const ByteImage& pano, const ImageSet& images, const RenderOptions& used) {
  const int h = pano.rows, w = pano.cols;
  const float thetaStep = (used.thetaMax - used.thetaMin) / static_cast<float>(w - 1);
  const float phiStep = (used.phiMin - used.phiMax) / static_cast<float>(h - 1);
  const int k0 = images.panoramaImages[0], k1 = images.panoramaImages[1];
  const Matrix p[2] = {projectionMatrix(images.cameras[k0]), projectionMatrix(images.cameras[k1])};
  const ImageSize sizes[2] = {images.imageSizes[k0], images.imageSizes[k1]};

  // Tent weight of each photograph at each output pixel, -1 outside it.
  auto weightAt = [&](int i, float theta, float phi) {
    const Matrix d = rayFromAngles(theta, phi);
    const Matrix q = multiply(p[i], d);
    if (!(q.at(2) > 0.0f)) return -1.0f;
    const float row = q.at(0) / q.at(2), col = q.at(1) / q.at(2);
    if (!(row >= 0.0f && col >= 0.0f && row < sizes[i].rows - 1 && col < sizes[i].cols - 1)) return -1.0f;
    return tentWeight(static_cast<int>(row), static_cast<int>(col), sizes[i].rows, sizes[i].cols);
  };
  auto intensity = [&](int r, int c) {
    const uint8_t* px = pano.pixel(r, c);
    return (px[0] + px[1] + px[2]) / 3.0;
  };

  double sum = 0.0;
  int crossings = 0;
  std::vector<float> diff(w);
  std::vector<char> both(w);
  for (int r = 0; r < h; r += 2) {
    const float phi = used.phiMax + r * phiStep;
    for (int c = 0; c < w; ++c) {
      const float theta = used.thetaMin + c * thetaStep;
      const float a = weightAt(0, theta, phi), b = weightAt(1, theta, phi);
      both[c] = a > 0.0f && b > 0.0f;
      diff[c] = a - b;
    }
    for (int c = kGap + kStrip; c + 1 + kGap + kStrip < w; ++c) {
      if ((diff[c] > 0.0f) == (diff[c + 1] > 0.0f)) continue;
      bool usable = true;
      for (int x = c - kGap - kStrip + 1; x <= c + 1 + kGap + kStrip - 1 && usable; ++x) usable = both[x];
      if (!usable) continue;
      double left = 0.0, right = 0.0;
      for (int x = 0; x < kStrip; ++x) {
        left += intensity(r, c - kGap - x);
        right += intensity(r, c + 1 + kGap + x);
      }
      const double leftMinusRight = (left - right) / kStrip;
      // Image 0 dominates the left side when its weight is larger there.
      sum += diff[c] > 0.0f ? leftMinusRight : -leftMinusRight;
      ++crossings;
    }
  }
  SeamStep result;
  result.crossings = crossings;
  result.step = crossings > 0 ? std::fabs(sum / crossings) : 0.0;
  return result;
}

// The brightness change across the whole transition, which a smooth blender
// spreads over the overlap instead of showing as a step: along each row, the
// panorama minus a fixed reference (the first photograph, sampled at the
// same positions) in a strip at each end of the overlap. Without an exposure
// difference the panorama follows the reference at both ends; with one, it
// follows the other photograph at the far end. The reference cancels the
// scene content.
SeamStep measureOverlapStep(const ByteImage& pano, const ImageSet& images, const RenderOptions& used) {
  const int h = pano.rows, w = pano.cols;
  const float thetaStep = (used.thetaMax - used.thetaMin) / static_cast<float>(w - 1);
  const float phiStep = (used.phiMin - used.phiMax) / static_cast<float>(h - 1);
  const int k0 = images.panoramaImages[0], k1 = images.panoramaImages[1];
  Image reference;
  reference.loadJpeg(images.imagePath(k0));
  const Matrix p[2] = {projectionMatrix(images.cameras[k0]), projectionMatrix(images.cameras[k1])};
  const ImageSize sizes[2] = {images.imageSizes[k0], images.imageSizes[k1]};
  auto position = [&](int i, float theta, float phi, float& row, float& col) {
    const Matrix q = multiply(p[i], rayFromAngles(theta, phi));
    if (!(q.at(2) > 0.0f)) return false;
    row = q.at(0) / q.at(2);
    col = q.at(1) / q.at(2);
    return row >= 0.0f && col >= 0.0f && row < sizes[i].rows - 1 && col < sizes[i].cols - 1;
  };
  double sum = 0.0;
  int rows = 0;
  std::vector<float> offset(w);
  std::vector<char> both(w);
  std::vector<float> weight0(w);
  for (int r = 0; r < h; r += 2) {
    const float phi = used.phiMax + r * phiStep;
    int first = -1, last = -1;
    for (int c = 0; c < w; ++c) {
      const float theta = used.thetaMin + c * thetaStep;
      float row0, col0, row1, col1;
      both[c] = position(0, theta, phi, row0, col0) && position(1, theta, phi, row1, col1);
      if (!both[c]) continue;
      if (first < 0) first = c;
      last = c;
      float ref[3];
      sampleBilinear(reference, row0, col0, ref);
      const uint8_t* px = pano.pixel(r, c);
      offset[c] = static_cast<float>((px[0] + px[1] + px[2]) / 3.0 - (ref[0] + ref[1] + ref[2]) / 3.0);
      weight0[c] = tentWeight(static_cast<int>(row0), static_cast<int>(col0), sizes[0].rows, sizes[0].cols) -
                   tentWeight(static_cast<int>(row1), static_cast<int>(col1), sizes[1].rows, sizes[1].cols);
    }
    if (first < 0 || last - first < 4 * kStrip) continue;
    bool contiguous = true;
    for (int c = first; c <= last && contiguous; ++c) contiguous = both[c];
    if (!contiguous) continue;
    double left = 0.0, right = 0.0, leftLead = 0.0, rightLead = 0.0;
    for (int x = 0; x < kStrip; ++x) {
      left += offset[first + kGap + x];
      right += offset[last - kGap - x];
      leftLead += weight0[first + kGap + x];
      rightLead += weight0[last - kGap - x];
    }
    // Oriented from the end the first photograph dominates to the other end.
    const double change = (right - left) / kStrip;
    sum += leftLead > rightLead ? change : -change;
    ++rows;
  }
  SeamStep result;
  result.crossings = rows;
  result.step = rows > 0 ? std::fabs(sum / rows) : 0.0;
  return result;
}

// Linear blending spreads the exposure difference over the overlap: no
// sharp step at the seam, but a brightness change across the transition
// that the eye sees as a seam band. Gain compensation removes most of that
// change, and multi-band blending leaves no step at the seam either.
TEST(ExposureSeam, EndToEndGainAndMultiBandRemoveTheStep) {
  SW_REQUIRE_SHARED_DATA();
  const std::string prefix = std::string(SW_SHARED_DATA) + "/exposure/";
  const std::vector<std::string> names = {"exposure_error_1.jpg", "exposure_error_2.jpg"};
  NullLog log;

  Stitcher stitcher;
  stitcher.options.renderOptions.blendMode = BlendMode::Linear;
  stitcher.options.renderOptions.gainCompensation = false;
  ByteImage before;
  stitcher.run(prefix, names, before, log);
  ASSERT_FALSE(before.empty()) << "the exposure pair was not stitched";
  ASSERT_EQ(stitcher.images.panoramaImages.size(), 2u);
  const SeamStep seamBefore = measureSeamStep(before, stitcher.images, stitcher.options.renderOptions);
  const SeamStep changeBefore = measureOverlapStep(before, stitcher.images, stitcher.options.renderOptions);

  // The same cameras rendered again with the seamless settings.
  stitcher.options.renderOptions.blendMode = BlendMode::MultiBand;
  stitcher.options.renderOptions.gainCompensation = true;
  ByteImage after;
  stitcher.orientAndRender(after, log);
  ASSERT_FALSE(after.empty());
  const SeamStep seamAfter = measureSeamStep(after, stitcher.images, stitcher.options.renderOptions);
  const SeamStep changeAfter = measureOverlapStep(after, stitcher.images, stitcher.options.renderOptions);

  std::cout << "brightness change across the overlap: linear " << changeBefore.step << ", gain + multi-band "
            << changeAfter.step << " grey levels (" << changeBefore.crossings << " and " << changeAfter.crossings
            << " rows)" << std::endl
            << "step at the seam: linear " << seamBefore.step << ", gain + multi-band " << seamAfter.step
            << " grey levels (" << seamBefore.crossings << " and " << seamAfter.crossings << " crossings)"
            << std::endl;
  RecordProperty("overlap_change_linear", std::to_string(changeBefore.step));
  RecordProperty("overlap_change_seamless", std::to_string(changeAfter.step));
  RecordProperty("seam_step_linear", std::to_string(seamBefore.step));
  RecordProperty("seam_step_seamless", std::to_string(seamAfter.step));
  ASSERT_GT(changeBefore.crossings, 100);
  ASSERT_GT(changeAfter.crossings, 100);
  ASSERT_GT(seamAfter.crossings, 100);
  // The photographs differ by about a fifth in exposure: plainly visible.
  EXPECT_GT(changeBefore.step, 10.0);
  EXPECT_LT(changeAfter.step, changeBefore.step / 4.0);
  // Below what the eye notices as an edge.
  EXPECT_LT(seamAfter.step, 2.0);
}

}  // namespace
}  // namespace sw
