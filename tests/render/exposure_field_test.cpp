#include "render/exposure_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

#include "numerics/constants.h"
#include "progress/progress_reporter.h"
#include "render/gain_statistics.h"
#include "render/renderer.h"
#include "render/row_sink.h"
#include "render_fixtures.h"

namespace sw {
namespace {

constexpr double kDegree = kPiDouble / 180.0;
constexpr int kRows = 240, kCols = 320;
constexpr float kFocal = 240.0f;

// Two rows of three views, 30 degrees apart in pitch and 25 in yaw.
std::vector<Camera> twoRowCameras() {
  std::vector<Camera> cameras;
  for (double pitch : {15.0, -15.0})
    for (double yaw : {-25.0, 0.0, 25.0})
      cameras.push_back(testing::lookAtCamera(yaw * kDegree, pitch * kDegree, kFocal, kRows, kCols));
  return cameras;
}

// A sky: brightness and colour that change slowly across the sphere, so
// that an exposure step is all that changes quickly.
double skyTexture(const double d[3], int channel) {
  return 150.0 + 40.0 * d[0] + 25.0 * d[1] - 15.0 * d[2] + 12.0 * channel;
}

// Every view darkened towards its corners (by vignetting of the given
// strength: the corners keep 1 - vignetting of the centre's brightness) and
// scaled by its own exposure.
ImageSet twoRowSet(float vignetting, const std::vector<float>& exposures, testing::Texture texture = skyTexture) {
  ImageSet set = testing::viewSet(twoRowCameras(), kRows, kCols, texture);
  const float cr = (kRows - 1) / 2.0f, cc = (kCols - 1) / 2.0f;
  const float corner = cr * cr + cc * cc;
  for (size_t k = 0; k < set.featureImages.size(); ++k) {
    Image& view = set.featureImages[k];
    for (int r = 0; r < view.rows; ++r)
      for (int c = 0; c < view.cols; ++c) {
        const float d = ((r - cr) * (r - cr) + (c - cc) * (c - cc)) / corner;
        const float factor = exposures[k % exposures.size()] * (1.0f - vignetting * d);
        for (int ch = 0; ch < 3; ++ch) *view.pixel(r, c, ch) *= factor;
      }
  }
  return set;
}

constexpr int kBorder = 4;

// Keeps the picture's 16-bit samples on the 0..255 scale, so that the
// rounding to 8 bits does not hide a step of a grey level.
class FineSink : public RowSink {
 public:
  int bitsPerSample() const override { return 16; }
  void begin(int width, int height, int, int) override {
    cols = width;
    rows = height;
    samples.assign(static_cast<size_t>(width) * height * 3, 0.0f);
  }
  void put(const PictureBand& band) override {
    for (size_t i = 0; i < band.words.size(); ++i)
      samples[static_cast<size_t>(band.firstRow) * cols * 3 + i] = band.words[i] / 257.0f;
  }
  const float* pixel(int r, int c) const { return &samples[(static_cast<size_t>(r) * cols + c) * 3]; }

  int rows = 0, cols = 0;
  std::vector<float> samples;
};

// The largest step of the grey error against the true scene across four
// pixels (along rows or columns) among pixels with picture all around
// them: where one photograph gives way to another that is exposed
// differently.
double largestErrorStep(const RenderOptions& options, ImageSet set) {
  const Matrix before = set.cameras[0].R;
  FineSink picture;
  ProgressReporter progress;
  std::ostringstream log;
  const RenderSummary summary = Renderer(options).render(picture, set, progress, log);
  // The render may turn the world about the vertical; the truth is looked
  // up in the world the views were made in.
  const Matrix turn = multiply(transpose(before), set.cameras[0].R);
  const int rows = picture.rows, cols = picture.cols;
  std::vector<double> error(static_cast<size_t>(rows) * cols, 0.0);
  std::vector<char> valid(error.size(), 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const float* p = picture.pixel(r, c);
      if (std::min({p[0], p[1], p[2]}) < 5.0f) continue;
      const double theta = summary.extent.thetaMin + c * static_cast<double>(summary.thetaStep);
      const double phi = summary.extent.phiMax + r * static_cast<double>(summary.phiStep);
      const double t[3] = {-std::sin(phi), std::sin(theta) * std::cos(phi), std::cos(theta) * std::cos(phi)};
      double d[3];
      for (int a = 0; a < 3; ++a) d[a] = turn.at(a, 0) * t[0] + turn.at(a, 1) * t[1] + turn.at(a, 2) * t[2];
      double sum = 0.0;
      for (int ch = 0; ch < 3; ++ch) sum += p[ch] - skyTexture(d, ch);
      error[static_cast<size_t>(r) * cols + c] = sum / 3.0;
      valid[static_cast<size_t>(r) * cols + c] = 1;
    }
  // The picture's own border is no seam: only pixels with picture all
  // around them count.
  std::vector<char> inner(valid.size(), 0);
  for (int r = kBorder; r + kBorder < rows; ++r)
    for (int c = kBorder; c + kBorder < cols; ++c) {
      bool all = true;
      for (int a = -kBorder; a <= kBorder && all; ++a)
        for (int b = -kBorder; b <= kBorder && all; ++b) all = valid[static_cast<size_t>(r + a) * cols + c + b];
      inner[static_cast<size_t>(r) * cols + c] = all;
    }
  valid = inner;
  double largest = 0.0;
  auto at = [&](int r, int c) { return error[static_cast<size_t>(r) * cols + c]; };
  auto ok = [&](int r, int c) { return valid[static_cast<size_t>(r) * cols + c] != 0; };
  // The change across four pixels beyond the mean change over the four
  // pixels on either side: a smooth change of the error (the vignetting
  // that no overlap can tell from the scene) gives none.
  auto excess = [](double a, double b, double c, double d) { return std::fabs((c - b) - 0.5 * ((d - c) + (b - a))); };
  for (int r = 6; r + 6 < rows; ++r)
    for (int c = 6; c + 6 < cols; ++c) {
      if (ok(r, c - 6) && ok(r, c + 6) && ok(r, c))
        largest = std::max(largest, excess(at(r, c - 6), at(r, c - 2), at(r, c + 2), at(r, c + 6)));
      if (ok(r - 6, c) && ok(r + 6, c) && ok(r, c))
        largest = std::max(largest, excess(at(r - 6, c), at(r - 2, c), at(r + 2, c), at(r + 6, c)));
    }
  return largest;
}

const std::vector<float> kExposures = {1.0f, 0.8f, 1.15f, 0.9f, 1.2f, 0.85f};

TEST(ExposureField, EqualExposuresKeepGainsOfOne) {
  // A scene with detail: the gain images of different photographs sample
  // it differently, which must not move the gains.
  ImageSet set = twoRowSet(0.0f, {1.0f}, testing::sphereTexture);
  RenderOptions options;
  ProgressReporter progress;
  std::ostringstream log;
  const ExposureFields fields = computeExposureFields(set, options, progress, log);
  ASSERT_EQ(fields.size(), 6u);
  float largest = 0.0f;
  for (const ExposureField& field : fields) {
    ASSERT_FALSE(field.empty());
    for (float g : field.gains) largest = std::max(largest, std::fabs(g - 1.0f));
  }
  std::printf("largest gain away from 1: %.4f\n", largest);
  EXPECT_LT(largest, 0.01f);
}

TEST(ExposureField, CorrectedPhotographsAgreeOnTheirOverlaps) {
  // Vignetting and different exposures: after the fields the photographs
  // agree wherever two see the same direction, to about a grey level.
  ImageSet set = twoRowSet(0.35f, kExposures);
  RenderOptions options;
  ProgressReporter progress;
  std::ostringstream log;
  const ExposureFields fields = computeExposureFields(set, options, progress, log);
  const std::vector<ExposureMatch> matches = measureExposureMatches(set);
  ASSERT_GT(matches.size(), 1000u);
  double before = 0.0, after = 0.0;
  for (const ExposureMatch& m : matches)
    for (int ch = 0; ch < 3; ++ch) {
      const float a = m.colourA[ch], b = m.colourB[ch];
      const float ga = fields[m.a].at(m.rowA, m.colA, ch), gb = fields[m.b].at(m.rowB, m.colB, ch);
      before += std::fabs(a - b);
      after += std::fabs(a * ga - b * gb);
    }
  before /= 3.0 * matches.size();
  after /= 3.0 * matches.size();
  std::printf("mean difference over the overlaps: %.2f grey levels before, %.2f after\n", before, after);
  EXPECT_GT(before, 10.0);
  EXPECT_LT(after, 2.0);
}

TEST(ExposureField, FieldIsInterpolatedBilinearlyBetweenItsControlPoints) {
  ExposureField field;
  field.gridRows = field.gridCols = 2;
  field.rows = 11;
  field.cols = 21;
  field.gains = {1, 1, 1, 2, 2, 2, 3, 3, 3, 5, 5, 5};
  EXPECT_FLOAT_EQ(field.at(0, 0, 0), 1.0f);
  EXPECT_FLOAT_EQ(field.at(0, 20, 1), 2.0f);
  EXPECT_FLOAT_EQ(field.at(10, 0, 2), 3.0f);
  EXPECT_FLOAT_EQ(field.at(5, 10, 0), 2.75f);
  // Outside the photograph the nearest border holds.
  EXPECT_FLOAT_EQ(field.at(-4, 40, 0), 2.0f);

  ExposureField single;
  single.gridRows = single.gridCols = 1;
  single.rows = 11;
  single.cols = 21;
  single.gains = {1.5f, 2.0f, 0.5f};
  EXPECT_FLOAT_EQ(single.at(7, 3, 0), 1.5f);
  EXPECT_FLOAT_EQ(single.at(0, 20, 2), 0.5f);
}

TEST(ExposureField, GridsShrinkWithThePhotographCount) {
  const std::pair<int, int> cases[] = {{1, 10}, {12, 10}, {13, 9}, {50, 4}, {300, 2}, {301, 1}, {5000, 1}};
  for (const auto& [photographs, side] : cases) EXPECT_EQ(exposureGridSide(photographs), side) << photographs;
}

TEST(ExposureField, OneGainPerPhotographEvensOutExposures) {
  // The smallest grid still evens out photographs of different exposure.
  ImageSet set = twoRowSet(0.0f, kExposures);
  ProgressReporter progress;
  std::ostringstream log;
  computeExposureFields(set, RenderOptions{}, progress, log);
  const std::vector<ExposureMatch> matches = measureExposureMatches(set);
  const std::vector<ExposureField> fields = fitExposureFields(set, matches, 1, 1.0f);
  for (size_t p = 1; p < fields.size(); ++p)
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(fields[p].gains[ch] * kExposures[p], fields[0].gains[ch] * kExposures[0], 0.01) << p;
}

TEST(ExposureField, BestLeavesNoStepAtTheSeamsOfATwoRowSet) {
  const ImageSet set = twoRowSet(0.35f, kExposures);
  struct Case {
    const char* name;
    BlendMode blend;
    bool gain;
    bool sharpSeams;  // --resample lanczos --seams graphcut, as --best without smooth exposure
    bool best;
  };
  const Case cases[] = {{"multiband", BlendMode::MultiBand, false, false, false},
                        {"multiband --gain", BlendMode::MultiBand, true, false, false},
                        {"multiband --gain --resample lanczos --seams graphcut", BlendMode::MultiBand, true, true, false},
                        {"multiband --best", BlendMode::MultiBand, false, false, true},
                        {"linear --best", BlendMode::Linear, false, false, true}};
  double steps[5];
  for (int i = 0; i < 5; ++i) {
    RenderOptions options;
    options.outputWidth = 400;
    options.minBlockSize = 64;
    options.blendMode = cases[i].blend;
    options.gainCompensation = cases[i].gain;
    if (cases[i].sharpSeams) {
      options.resample = ResampleMethod::Lanczos;
      options.seams = SeamMethod::GraphCut;
    }
    options.bestQuality = cases[i].best;
    steps[i] = largestErrorStep(options, set);
    std::printf("%s: largest step %.2f grey levels\n", cases[i].name, steps[i]);
  }
  EXPECT_GT(steps[0], 4.0);
  EXPECT_LE(steps[3], 2.0);
  EXPECT_LE(steps[4], 2.0);
}

}  // namespace
}  // namespace sw
