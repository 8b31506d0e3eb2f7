#include "camera/point_refinement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "numerics/constants.h"
#include "numerics/double_matrix3.h"

namespace sw {
namespace {

using Homography = std::array<double, 9>;
using Point = std::array<double, 2>;

constexpr int kRows = 360;
constexpr int kCols = 480;

// Smooth random texture, defined everywhere, so that a warped image is
// sampled from the texture itself rather than resampled from another image.
// Samples inside an optional rectangle are a constant grey.
struct Texture {
  struct Wave {
    double fr, fc, phase, amplitude;
  };
  std::vector<Wave> waves;
  double flatTop = 0, flatLeft = 0, flatBottom = -1, flatRight = -1;

  double operator()(double r, double c) const {
    if (r >= flatTop && r <= flatBottom && c >= flatLeft && c <= flatRight) return 128;
    double v = 128;
    for (const Wave& w : waves) v += w.amplitude * std::sin(w.fr * r + w.fc * c + w.phase);
    return v;
  }
};

// Waves of random direction and phase with wavelengths of 4 to 20 pixels:
// detail at the scale of the template, as in a photograph at the resolution
// where points are re-measured. (Texture only smoother than the template
// leaves it a few degrees of freedom, and an unrelated image then correlates
// above 0.8 somewhere in the search window.) The generator's raw output is
// used directly: the standard distributions are not the same in every
// library.
Texture randomTexture(uint32_t seed) {
  std::mt19937 generator(seed);
  auto uniform = [&generator] { return generator() / 4294967296.0; };
  Texture texture;
  for (int k = 0; k < 24; ++k) {
    const double angle = 2 * kPiDouble * uniform();
    const double wavelength = 4 + 16 * uniform();
    const double frequency = 2 * kPiDouble / wavelength;
    texture.waves.push_back({frequency * std::cos(angle), frequency * std::sin(angle), 2 * kPiDouble * uniform(), 18});
  }
  return texture;
}

// Parallel stripes: texture in one direction only.
Texture stripes() {
  Texture texture;
  texture.waves.push_back({0.3, 0.4, 0.5, 80});
  return texture;
}

Homography multiply(const Homography& x, const Homography& y) { return product(x, y); }

Homography inverse(const Homography& m) {
  const Homography adjugate = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                               m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                               m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
  const double determinant = m[0] * adjugate[0] + m[1] * adjugate[3] + m[2] * adjugate[6];
  Homography result;
  for (int i = 0; i < 9; ++i) result[i] = adjugate[i] / determinant;
  return result;
}

Point apply(const Homography& h, const Point& p) {
  const double w = h[6] * p[0] + h[7] * p[1] + h[8];
  return {(h[0] * p[0] + h[1] * p[1] + h[2]) / w, (h[3] * p[0] + h[4] * p[1] + h[5]) / w};
}

Homography translation(double dr, double dc) { return {1, 0, dr, 0, 1, dc, 0, 0, 1}; }

// Pixels of one camera to pixels of the same camera turned about its
// centre, both kRows x kCols with focal length f: C K R K^-1 C^-1, where R
// pans about the row axis, then tilts about the column axis.
Homography turnedView(double panDegrees, double tiltDegrees, double f) {
  const double p = panDegrees * kPiDouble / 180, t = tiltDegrees * kPiDouble / 180;
  const Homography pan = {1, 0, 0, 0, std::cos(p), -std::sin(p), 0, std::sin(p), std::cos(p)};
  const Homography tilt = {std::cos(t), 0, std::sin(t), 0, 1, 0, -std::sin(t), 0, std::cos(t)};
  const double cr = (kRows - 1) / 2.0, cc = (kCols - 1) / 2.0;
  const Homography toCentredRays = {1 / f, 0, -cr / f, 0, 1 / f, -cc / f, 0, 0, 1};
  const Homography toPixels = {f, 0, cr, 0, f, cc, 0, 0, 1};
  return multiply(toPixels, multiply(multiply(tilt, pan), toCentredRays));
}

// One-channel image of gain * texture(aToB^-1(pixel)) + bias: the view of
// the texture from b when a sees it unwarped.
Image render(const Texture& texture, const Homography& aToB, double gain = 1, double bias = 0) {
  const Homography bToA = inverse(aToB);
  Image image(kRows, kCols, 1);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const Point p = apply(bToA, {static_cast<double>(r), static_cast<double>(c)});
      *image.pixel(r, c) = static_cast<float>(gain * texture(p[0], p[1]) + bias);
    }
  }
  return image;
}

// Points of a on a 15-pixel grid whose true position in b leaves room for
// the template and the search window inside both images.
std::vector<Point> gridPoints(const Homography& truth, const PointRefinementOptions& options) {
  const double margin = options.patchRadius + options.searchRadius + 3;
  std::vector<Point> points;
  for (double r = margin; r < kRows - margin; r += 15) {
    for (double c = margin; c < kCols - margin; c += 15) {
      const Point q = apply(truth, {r, c});
      if (q[0] >= margin && q[0] < kRows - margin && q[1] >= margin && q[1] < kCols - margin) points.push_back({r, c});
    }
  }
  return points;
}

double distance(const Point& p, double row, double col) { return std::hypot(p[0] - row, p[1] - col); }

struct AccuracyCase {
  std::string name;
  Homography truth;      // a to b
  Homography predicted;  // what the estimated cameras would give
  double gain = 1, bias = 0;
};

TEST(RefinePoints, RecoversTruePositionsToAFractionOfAPixelFromAnApproximatePrediction) {
  const AccuracyCase cases[] = {
      {"pan 20 degrees, focal 600, sub-pixel shift", multiply(translation(0.37, -0.21), turnedView(20, 0, 600)),
       turnedView(20.1, 0.1, 601)},
      {"pan and tilt, focal 450", multiply(translation(-0.43, 0.29), turnedView(-15, 8, 450)),
       turnedView(-14.9, 8.1, 448)},
      {"pan with a darker, lower-contrast b", multiply(translation(0.37, -0.21), turnedView(20, 0, 600)),
       turnedView(20.1, 0.1, 601), 0.6, 35},
      {"non-integer translation", translation(12.37, -20.81), translation(10.9, -19.2)},
  };
  const Texture texture = randomTexture(7);
  const Image a = render(texture, translation(0, 0));
  const PointRefinementOptions options;
  for (const AccuracyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Image b = render(texture, c.truth, c.gain, c.bias);
    const std::vector<Point> points = gridPoints(c.truth, options);
    ASSERT_GE(points.size(), 100u);
    const std::vector<RefinedPoint> refined = refinePoints(a, b, points, c.predicted, options);
    ASSERT_EQ(points.size(), refined.size());
    double worstStart = 0, sumStart = 0, worst = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      const Point truth = apply(c.truth, points[i]);
      const Point start = apply(c.predicted, points[i]);
      const double startError = distance(truth, start[0], start[1]);
      worstStart = std::max(worstStart, startError);
      sumStart += startError;
      ASSERT_TRUE(refined[i].kept) << "point (" << points[i][0] << ", " << points[i][1] << ")";
      EXPECT_GT(refined[i].correlation, 0.99f);
      worst = std::max(worst, distance(truth, refined[i].row, refined[i].col));
    }
    // The prediction must be off by pixels for the test to measure anything,
    // but within the search window.
    EXPECT_GT(sumStart / points.size(), 1.0);
    EXPECT_LT(worstStart, 3.5);
    EXPECT_LT(worst, 0.05);
  }
}

// Points measured side by side come out as measured one by one, bit for
// bit, kept and dropped alike, however the list is split.
TEST(RefinePoints, ThreadsGiveTheSameMeasurements) {
  const Texture texture = randomTexture(11);
  const Image a = render(texture, translation(0, 0));
  const Homography truth = multiply(translation(0.37, -0.21), turnedView(20, 0, 600));
  const Image b = render(texture, truth);
  PointRefinementOptions one;
  std::vector<Point> points = gridPoints(truth, one);
  // A point outside a and one on the edge of b, so that dropped points are
  // among those compared.
  points.insert(points.begin() + points.size() / 2, {Point{-40, 10}, Point{3, 3}});
  const std::vector<RefinedPoint> expected = refinePoints(a, b, points, turnedView(20.1, 0.1, 601), one);
  ASSERT_GT(std::count_if(expected.begin(), expected.end(), [](const RefinedPoint& p) { return p.kept; }), 100);
  for (int threads : {2, 3, 7}) {
    SCOPED_TRACE(threads);
    PointRefinementOptions several = one;
    several.threads = threads;
    const std::vector<RefinedPoint> measured = refinePoints(a, b, points, turnedView(20.1, 0.1, 601), several);
    ASSERT_EQ(expected.size(), measured.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(expected[i].kept, measured[i].kept) << i;
      EXPECT_EQ(expected[i].row, measured[i].row) << i;
      EXPECT_EQ(expected[i].col, measured[i].col) << i;
      EXPECT_EQ(expected[i].correlation, measured[i].correlation) << i;
      EXPECT_EQ(expected[i].information, measured[i].information) << i;
    }
  }
}

// A point's information says how sharply it is pinned in each direction:
// strongly across stripes, weakly along them, and by the square of b's
// contrast.
TEST(RefinePoints, InformationPointsAcrossStripesAndGrowsWithTheSquareOfContrast) {
  Texture texture = stripes();  // varying along (0.6, 0.8)
  // A faint wave along the stripes, so that their templates can be measured
  // at all.
  texture.waves.push_back({0.4 * 0.6, -0.4 * 0.8, 1.0, 8});
  const Homography truth = multiply(translation(0.37, -0.21), turnedView(10, 0, 600));
  const Homography predicted = turnedView(10.05, 0.05, 601);
  const Image a = render(texture, translation(0, 0));
  const PointRefinementOptions options;
  const std::vector<Point> points = gridPoints(truth, options);
  const std::vector<RefinedPoint> plain = refinePoints(a, render(texture, truth), points, predicted, options);
  const std::vector<RefinedPoint> contrasty =
      refinePoints(a, render(texture, truth, 2.0, -128), points, predicted, options);
  int compared = 0;
  std::vector<double> ratios;
  for (size_t i = 0; i < points.size(); ++i) {
    if (!plain[i].kept || !contrasty[i].kept) continue;
    ++compared;
    const auto& [rr, rc, cc] = plain[i].information;
    // Eigenvalues and the strong direction of [[rr, rc], [rc, cc]].
    const double half = 0.5 * (rr - cc), root = std::sqrt(half * half + rc * rc);
    const double strong = 0.5 * (rr + cc) + root, weak = 0.5 * (rr + cc) - root;
    const double angle = 0.5 * std::atan2(2 * rc, rr - cc);
    EXPECT_GT(weak, 0) << i;
    EXPECT_GT(strong, 20 * weak) << i;
    const double alongStripes = std::abs(std::cos(angle) * 0.6 + std::sin(angle) * 0.8);
    EXPECT_GT(alongStripes, std::cos(5 * kPiDouble / 180)) << i;
    ratios.push_back((contrasty[i].information[0] + contrasty[i].information[2]) / (rr + cc));
  }
  ASSERT_GT(compared, 50);
  std::sort(ratios.begin(), ratios.end());
  EXPECT_NEAR(4.0, ratios[ratios.size() / 2], 0.2);
}

struct RejectionCase {
  std::string name;
  Texture texture;  // seen by both images
  Homography truth;
  Homography predicted;
  Point point;
  bool kept;
};

TEST(RefinePoints, DropsPointsThatCannotBeMeasured) {
  // Every case is the first one, a textured point predicted 1.5 pixels off,
  // with one thing changed.
  const Homography shift = translation(2.3, -1.6);
  const Homography predicted = translation(1.1, -0.7);
  const Texture textured = randomTexture(7);
  Texture flat = textured;
  flat.flatTop = 150;
  flat.flatBottom = 210;
  flat.flatLeft = 200;
  flat.flatRight = 280;
  const RejectionCase cases[] = {
      {"textured", textured, shift, predicted, {180, 240}, true},
      {"flat patch", flat, shift, predicted, {180, 240}, false},
      {"stripes: no texture along them", stripes(), shift, predicted, {180, 240}, false},
      {"template leaves a", textured, shift, predicted, {5, 240}, false},
      {"true position too close to the edge of b", textured, translation(2.3, 24), translation(1.1, 22.9),
       {180, 455}, false},
      {"true position beyond the search window", textured, shift, translation(8.3, -5.6), {180, 240}, false},
      {"homography scaled by -1: b's third coordinate negative", textured, shift, {-1, 0, -1.1, 0, -1, 0.7, 0, 0, -1},
       {180, 240}, false},
  };
  const PointRefinementOptions options;
  for (const RejectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Image a = render(c.texture, translation(0, 0));
    const Image b = render(c.texture, c.truth);
    const std::vector<RefinedPoint> refined = refinePoints(a, b, {c.point}, c.predicted, options);
    ASSERT_EQ(1u, refined.size());
    EXPECT_EQ(c.kept, refined[0].kept) << "correlation " << refined[0].correlation;
    if (c.kept) {
      EXPECT_LT(distance(apply(c.truth, c.point), refined[0].row, refined[0].col), 0.05);
    }
  }
}

TEST(RefinePoints, AnUnrelatedImageMatchesNowhere) {
  const Image a = render(randomTexture(7), translation(0, 0));
  const Image b = render(randomTexture(8), translation(0, 0));
  const PointRefinementOptions options;
  const std::vector<Point> points = gridPoints(translation(0, 0), options);
  const std::vector<RefinedPoint> refined = refinePoints(a, b, points, translation(0, 0), options);
  for (size_t i = 0; i < points.size(); ++i)
    EXPECT_FALSE(refined[i].kept) << "point (" << points[i][0] << ", " << points[i][1] << "), correlation "
                                  << refined[i].correlation;
}

TEST(RefinePoints, NeedsOneChannelImages) {
  const Image grey(20, 20, 1);
  const Image colour(20, 20, 3);
  const Homography identity = translation(0, 0);
  EXPECT_THROW(refinePoints(colour, grey, {}, identity, {}), std::invalid_argument);
  EXPECT_THROW(refinePoints(grey, colour, {}, identity, {}), std::invalid_argument);
}

TEST(ToGrey, AveragesTheChannelsOfEachPixel) {
  Image colour(1, 2, 3);
  const float samples[] = {30, 60, 90, 255, 0, 0};
  for (int i = 0; i < 6; ++i) colour.data[i] = samples[i];
  const Image grey = toGrey(colour);
  ASSERT_EQ((ImageSize{1, 2, 1}), grey.size());
  EXPECT_FLOAT_EQ(60.0f, *grey.pixel(0, 0));
  EXPECT_FLOAT_EQ(85.0f, *grey.pixel(0, 1));
}

}  // namespace
}  // namespace sw
