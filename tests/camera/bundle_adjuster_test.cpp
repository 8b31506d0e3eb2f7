#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "camera/bundle_adjuster.h"
#include "tests/camera/synthetic_matches.h"

namespace sw {
namespace {

using testing::SyntheticView;
using testing::rotationAngleBetween;
using testing::syntheticMatches;

int countOccurrences(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(RobustResiduals, HuberShrinksLongResidualsAndCutOffRemovesThem) {
  struct Case {
    const char* name;
    float d, e, sigma;
    int kind;
    float expectD, expectE, expectWeight;
  };
  const float root5 = std::sqrt(5.0f);
  const Case cases[] = {
      // Length 3 with sigma 1: Huber cost 2*1*3 - 1 = 5, so length sqrt(5).
      {"huber long", 1.8f, 2.4f, 1.0f, 2, 1.8f * root5 / 3.0f, 2.4f * root5 / 3.0f, 1.0f / root5},
      {"huber short", 0.3f, 0.4f, 1.0f, 2, 0.3f, 0.4f, 1.0f},
      // At exactly sigma the residual is no longer below it, but the Huber
      // length sqrt(2 - 1) leaves it as it is.
      {"huber at sigma", 1.0f, 0.0f, 1.0f, 2, 1.0f, 0.0f, 1.0f},
      {"cut-off long", 1.8f, -2.4f, 1.0f, 1, 0.0f, 0.0f, 0.0f},
      {"cut-off at sigma", 0.0f, 1.0f, 1.0f, 3, 0.0f, 0.0f, 0.0f},
      {"cut-off short", -0.3f, 0.4f, 1.0f, 1, -0.3f, 0.4f, 1.0f},
      // A zero residual keeps weight 1 even with sigma 0.
      {"huber zero, sigma 0", 0.0f, 0.0f, 0.0f, 2, 0.0f, 0.0f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two columns: the case and a small residual that must not be touched.
    const Matrix r = Matrix::fromRows({{c.d, 0.01f}, {c.e, 0.0f}});
    const RobustResiduals out = robustResiduals(r, c.sigma, static_cast<RobustKind>(c.kind));
    EXPECT_NEAR(c.expectD, out.residuals.at(0, 0), 1e-6f);
    EXPECT_NEAR(c.expectE, out.residuals.at(1, 0), 1e-6f);
    EXPECT_NEAR(c.expectWeight, out.weights.at(0, 0), 1e-6f);
    EXPECT_EQ(out.weights.at(0, 0), out.weights.at(1, 0));
    if (c.sigma > 0.01f) {
      EXPECT_EQ(0.01f, out.residuals.at(0, 1));
      EXPECT_EQ(1.0f, out.weights.at(0, 1));
    }
  }
}

std::vector<SyntheticView> twoViews() {
  SyntheticView a{Matrix::identity(3), 640.0f, 480, 640};
  SyntheticView b{multiply(rotationX(0.04f), rotationY(0.35f)), 655.0f, 480, 640};
  return {a, b};
}

// The incremental case of registration: the new camera starts as a copy of
// its registered partner and must find its own rotation and focal length.
TEST(BundleAdjust, TwoCamerasRecoverTheTrueRotationAndFocalLengthFromExactMatches) {
  const std::vector<SyntheticView> truth = twoViews();
  const MatchTable table = syntheticMatches(truth, 200, 150, 7u);
  ASSERT_GT(table.counts[0][1], 50);

  for (const bool outliers : {false, true}) {
    SCOPED_TRACE(outliers ? "with gross outliers, Huber" : "exact, plain");
    MatchTable t = table;
    if (outliers) {
      // Every tenth correspondence of one direction is far off.
      for (int k = 0; k < t.counts[0][1]; k += 10) t.matches[0][1].pointsJ.at(0, k) += 40.0f;
    }
    std::vector<Camera> cameras(3);
    cameras[0].R = Matrix::identity(3);
    cameras[0].f = 600.0f;
    cameras[1] = cameras[0];
    // Not in the list: must come back untouched.
    cameras[2].R = rotationZ(0.2f);
    cameras[2].f = 123.0f;
    const Camera untouched = cameras[2];

    BundleAdjuster adjuster{BundleOptions{}};
    std::ostringstream log;
    adjuster.bundleAdjust(t, {0, 1}, cameras, RobustKind::Plain, 3.0f, ThresholdMode::Relative, log);
    if (outliers) adjuster.bundleAdjust(t, {0, 1}, cameras, RobustKind::Huber, 1.0f, ThresholdMode::Absolute, log);

    EXPECT_EQ(Matrix::identity(3), cameras[0].R) << "the first camera keeps its rotation";
    EXPECT_NEAR(640.0f, cameras[0].f, 640.0f * (outliers ? 0.005f : 0.001f));
    EXPECT_NEAR(655.0f, cameras[1].f, 655.0f * (outliers ? 0.005f : 0.001f));
    const double angle = rotationAngleBetween(truth[1].R, cameras[1].R);
    EXPECT_LT(angle, outliers ? 1e-3 : 1e-4) << "radians";
    EXPECT_EQ(untouched.R, cameras[2].R);
    EXPECT_EQ(untouched.f, cameras[2].f);
    EXPECT_EQ(log.str().rfind("  error = ", 0), 0u) << log.str();
  }
}

// Points known well in one direction only, and off in the other: weighed
// by their precision they pull the cameras nowhere; weighed alike they
// bend them.
TEST(BundleAdjust, PrecisionWeighsEachPointDirectionByDirection) {
  const std::vector<SyntheticView> truth = twoViews();
  MatchTable table = syntheticMatches(truth, 200, 150, 7u);
  const int m = table.counts[0][1];
  ASSERT_GT(m, 50);
  table.counts[1][0] = 0;  // one direction only, so every point is weighed
  // Every other point 3 pixels off along the diagonal, where its precision
  // is a millionth of that across it.
  const float u0 = std::sqrt(0.5f), u1 = std::sqrt(0.5f);
  Matrix precision(3, m);
  for (int k = 0; k < m; ++k) {
    const bool off = k % 2 == 1;
    if (off) {
      table.matches[0][1].pointsJ.at(0, k) += 3.0f * u0;
      table.matches[0][1].pointsJ.at(1, k) += 3.0f * u1;
    }
    // W = weak u u^T + v v^T with v across u.
    const float weak = off ? 1e-6f : 1.0f;
    precision.at(0, k) = weak * u0 * u0 + u1 * u1;
    precision.at(1, k) = weak * u0 * u1 - u0 * u1;
    precision.at(2, k) = weak * u1 * u1 + u0 * u0;
  }
  const auto adjust = [&](const MatchTable& t) {
    std::vector<Camera> cameras(2);
    cameras[0].R = Matrix::identity(3);
    cameras[0].f = 600.0f;
    cameras[1] = cameras[0];
    std::ostringstream log;
    BundleAdjuster{BundleOptions{}}.bundleAdjust(t, {0, 1}, cameras, RobustKind::Plain, 3.0f,
                                                 ThresholdMode::Relative, log);
    return cameras;
  };
  const std::vector<Camera> alike = adjust(table);
  MatchTable weighed = table;
  weighed.matches[0][1].precision = precision;
  const std::vector<Camera> weighted = adjust(weighed);

  const double alikeAngle = rotationAngleBetween(truth[1].R, alike[1].R);
  const double weightedAngle = rotationAngleBetween(truth[1].R, weighted[1].R);
  EXPECT_LT(weightedAngle, 1e-4) << "radians";
  EXPECT_NEAR(655.0f, weighted[1].f, 655.0f * 0.001f);
  EXPECT_GT(alikeAngle, 10 * weightedAngle) << "the displaced points must matter unweighed";
}

// With one focal length every listed camera ends with the same one in
// full-resolution pixels, the truth's, from different starts, also when one
// photograph's features were found twice as far reduced; cameras not listed
// keep theirs.
TEST(BundleAdjust, OneFocalLengthIsSharedByEveryListedCamera) {
  const struct {
    const char* name;
    float scales[3];  // full-resolution pixels per feature-image pixel
  } cases[] = {{"one reduction", {2, 2, 2}}, {"the second photograph reduced twice as far", {2, 4, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const float full = 1040.0f;
    std::vector<SyntheticView> truth;
    for (int k = 0; k < 3; ++k) {
      const float s = c.scales[k];
      truth.push_back({rotationY(0.4f * static_cast<float>(k)), full / s, static_cast<int>(1920 / s),
                       static_cast<int>(2560 / s)});
    }
    const MatchTable table = syntheticMatches(truth, 300, 200, 11u, false, 0.3);
    ASSERT_GT(table.counts[0][1], 50);
    ASSERT_GT(table.counts[1][2], 50);
    std::vector<Camera> cameras(4);
    const float starts[] = {960.0f, 1120.0f, 1000.0f};  // full-resolution pixels
    for (int k = 0; k < 3; ++k) {
      cameras[k].R = k == 0 ? Matrix::identity(3) : truth[k].R;
      cameras[k].f = starts[k] / c.scales[k];
      cameras[k].pixelTransform = Matrix::fromRows({{c.scales[k], 0, 0}, {0, c.scales[k], 0}, {0, 0, 1}});
    }
    cameras[3].R = rotationZ(0.2f);
    cameras[3].f = 123.0f;
    BundleOptions options;
    options.sharedFocal = true;
    options.maxIterations = 50;
    std::ostringstream log;
    BundleAdjuster{options}.bundleAdjust(table, {0, 1, 2}, cameras, RobustKind::Plain, 3.0f,
                                         ThresholdMode::Relative, log);
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(cameras[0].f * c.scales[0], cameras[k].f * c.scales[k]) << k;
      EXPECT_NEAR(full, cameras[k].f * c.scales[k], full * 0.001f) << k;
      if (k > 0) {
        EXPECT_LT(rotationAngleBetween(truth[k].R, cameras[k].R), 1e-3) << k;
      }
    }
    EXPECT_EQ(123.0f, cameras[3].f);
  }
}

TEST(BundleAdjust, EndsWithTheErrorOfTheLastCandidateAndReportsExhaustedTries) {
  const std::vector<SyntheticView> truth = twoViews();
  const MatchTable table = syntheticMatches(truth, 200, 150, 11u);
  std::vector<Camera> cameras(2);
  cameras[0].R = Matrix::identity(3);
  cameras[0].f = 600.0f;
  cameras[1] = cameras[0];

  BundleOptions options;
  // No retry allowed: the first try of the first linearisation ends the call.
  options.maxLmTries = 0;
  std::ostringstream log;
  BundleAdjuster(options).bundleAdjust(table, {0, 1}, cameras, RobustKind::Plain, 3.0f, ThresholdMode::Relative, log);
  const std::string text = log.str();
  EXPECT_EQ(2, countOccurrences(text, "  error = ")) << text;
  EXPECT_EQ(1, countOccurrences(text, "  BundleAdjust: maximum LM iterations reached \n")) << text;

  // The first try from a 20 degree misplacement succeeds: the cameras are
  // the accepted candidate and the closing line reports its error.
  const BundleError after = bundleError(table, {0, 1}, cameras, RobustKind::Plain, 0.0f);
  std::ostringstream expected;
  expected << "  error = " << after.plain << "\n";
  EXPECT_NE(std::string::npos, text.rfind(expected.str())) << text;
  EXPECT_NE(Matrix::identity(3), cameras[1].R);
}

TEST(BundleAdjust, StopsAfterMaxIterationsLinearisations) {
  const MatchTable table = syntheticMatches(twoViews(), 200, 150, 3u);
  for (int iterations : {0, 1, 3}) {
    SCOPED_TRACE(iterations);
    std::vector<Camera> cameras(2);
    cameras[0].R = Matrix::identity(3);
    cameras[0].f = 600.0f;
    cameras[1] = cameras[0];
    BundleOptions options;
    options.maxIterations = iterations;
    options.convergenceError = 0.0f;  // never converged: only the count stops it
    std::ostringstream log;
    BundleAdjuster(options).bundleAdjust(table, {0, 1}, cameras, RobustKind::Plain, 3.0f, ThresholdMode::Relative, log);
    EXPECT_EQ(iterations + 1, countOccurrences(log.str(), "  error = ")) << log.str();
  }
}

// The summary tells how an adjustment went without reading the log: on a
// small synthetic problem the default settings converge and lower the error;
// the iteration and damping limits and an empty list say so.
TEST(BundleAdjust, SummaryReportsHowTheAdjustmentStopped) {
  const MatchTable table = syntheticMatches(twoViews(), 200, 150, 5u);
  struct Case {
    const char* name;
    std::vector<int> list;
    int maxIterations;
    int maxLmTries;
    float convergenceError;
    BundleStop stop;
  };
  const BundleOptions defaults;
  const Case cases[] = {
      {"defaults", {0, 1}, defaults.maxIterations, defaults.maxLmTries, defaults.convergenceError,
       BundleStop::Converged},
      {"one linearisation", {0, 1}, 1, defaults.maxLmTries, 0.0f, BundleStop::IterationLimit},
      {"no retry", {0, 1}, defaults.maxIterations, 0, 0.0f, BundleStop::DampingLimit},
      {"empty list", {}, defaults.maxIterations, defaults.maxLmTries, defaults.convergenceError,
       BundleStop::NothingToAdjust},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Camera> cameras(2);
    cameras[0].R = Matrix::identity(3);
    cameras[0].f = 600.0f;
    cameras[1] = cameras[0];
    BundleOptions options;
    options.maxIterations = c.maxIterations;
    options.maxLmTries = c.maxLmTries;
    options.convergenceError = c.convergenceError;
    std::ostringstream log;
    const BundleSummary summary =
        BundleAdjuster(options).bundleAdjust(table, c.list, cameras, RobustKind::Plain, 3.0f, ThresholdMode::Relative, log);
    EXPECT_EQ(summary.stop, c.stop);
    if (c.list.empty()) {
      EXPECT_EQ(summary.linearisations, 0);
      EXPECT_TRUE(log.str().empty());
      continue;
    }
    // One "  error = " line per linearisation and a closing one.
    EXPECT_EQ(summary.linearisations + 1, countOccurrences(log.str(), "  error = ")) << log.str();
    EXPECT_GE(summary.tries, summary.linearisations);
    if (c.stop == BundleStop::IterationLimit) {
      EXPECT_EQ(summary.linearisations, 1);
    }
    if (c.stop == BundleStop::DampingLimit) {
      EXPECT_EQ(summary.tries, 1);
    }
    // A 20 degree misplacement leaves a large error; what the cameras end
    // with is what bundleError measures for them.
    EXPECT_GT(summary.initialError, 10.0f);
    EXPECT_LT(summary.finalError, summary.initialError);
    EXPECT_NEAR(summary.finalError, bundleError(table, c.list, cameras, RobustKind::Plain, 0.0f).plain,
                1e-3f * summary.initialError);
    if (c.stop == BundleStop::Converged) {
      EXPECT_LT(summary.finalError, 1.0f);
    }
  }
}

// With a hard cut-off every correspondence at or beyond sigma is dropped from
// the robust error but still counts in the number of correspondences.
TEST(BundleError, CutOffDropsLongResidualsButKeepsThemInTheCount) {
  MatchTable table(2);
  table.matches[0][1].pointsI = Matrix::fromRows({{0, 0, 0, 0}, {0, 0, 0, 0}});
  table.matches[0][1].pointsJ = Matrix::fromRows({{0.5f, 0, 10, 0}, {0, 0.5f, 0, 10}});
  table.counts[0][1] = 4;
  std::vector<Camera> cameras(2);
  cameras[0].R = cameras[1].R = Matrix::identity(3);
  cameras[0].f = cameras[1].f = 500.0f;
  const BundleError cut = bundleError(table, {0, 1}, cameras, RobustKind::CutOff, 1.0f);
  EXPECT_FLOAT_EQ(std::sqrt((0.25f + 0.25f + 100.0f + 100.0f) / 4.0f), cut.plain);
  EXPECT_FLOAT_EQ(std::sqrt(0.5f / 4.0f), cut.robust);
  const BundleError huber = bundleError(table, {0, 1}, cameras, RobustKind::Huber, 1.0f);
  EXPECT_FLOAT_EQ(std::sqrt((0.5f + 2.0f * (2.0f * 10.0f - 1.0f)) / 4.0f), huber.robust);
}

}  // namespace
}  // namespace sw
