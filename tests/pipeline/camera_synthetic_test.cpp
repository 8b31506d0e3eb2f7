// Camera registration and straightening on views rendered from a real
// photograph used as a sphere map, with known true cameras: the matcher
// runs on the rendered JPEG files, then registration and orientation, and
// the cameras are compared with the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "camera/orientation.h"
#include "camera/registration.h"
#include "matching/image_matcher.h"
#include "pipeline/registration_previews.h"
#include "progress/log_stream.h"
#include "tests/camera/synthetic_matches.h"
#include "tests/shared_data.h"
#include "tools/synth_command.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

constexpr double kDegrees = 57.29577951308232;

struct Group {
  std::string sphere;  // file under the shared data folder, or an absolute path
  SynthOptions options;
};

struct Outcome {
  std::vector<SyntheticView> truth;  // in file-name order
  std::vector<std::string> names;
  std::vector<int> groupOf;          // per image
  ImageSet images;
  std::string log;
};

// Renders every group into one folder, runs the matching stage over all the
// files (names sorted, so groups interleave by name) and registers the
// largest component.
Outcome renderMatchAndRegister(const std::string& folderName, std::vector<Group> groups,
                               const RenderOptions& renderOptions = RenderOptions{},
                               const BundleOptions& bundleOptions = BundleOptions{}) {
  const fs::path folder = fs::path(SW_BINARY_DIR) / "camera_synthetic" / folderName;
  fs::remove_all(folder);
  Outcome out;
  std::vector<std::vector<SyntheticView>> planned;
  for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
    SynthOptions& o = groups[g].options;
    o.spherePath = fs::path(groups[g].sphere).is_absolute() ? groups[g].sphere
                                                            : std::string(SW_SHARED_DATA) + "/" + groups[g].sphere;
    o.outputDir = (folder / ("group" + std::to_string(g))).string();
    std::ostringstream quiet;
    runSynthesis(o, quiet);
    planned.push_back(planViews(o));
  }
  // The groups alternate in the image list, so that neither is simply the
  // first block of indices.
  for (size_t k = 0;; ++k) {
    bool any = false;
    for (int g = 0; g < static_cast<int>(planned.size()); ++g) {
      if (k >= planned[g].size()) continue;
      any = true;
      out.names.push_back("group" + std::to_string(g) + "/" + planned[g][k].name);
      out.truth.push_back(planned[g][k]);
      out.groupOf.push_back(g);
    }
    if (!any) break;
  }

  const int n = static_cast<int>(out.names.size());
  FeatureOptions featureOptions;
  featureOptions.matchesPerFeature = std::min(featureOptions.matchesPerFeature, n - 1);
  ImageMatcher matcher(featureOptions, RansacOptions{});
  out.images.imagePathPrefix = folder.string() + "/";
  out.images.imageNames = out.names;
  ProgressReporter progress;
  std::ostringstream log;
  matcher.run(out.images, progress, log);
  EXPECT_FALSE(matcher.components.empty());
  if (matcher.components.empty()) return out;

  registerCameras(out.images, matcher.table, matcher.components, bundleOptions, progress, log,
                  registrationPreviews(renderOptions, progress, log));
  out.log = log.str();
  fs::remove_all(folder);
  return out;
}

// Focal lengths in full-resolution pixels within 1% of the truth; relative
// rotations of all pairs within 0.1 degrees (median below 0.05); after
// straightening, the world's axis 0 within 0.5 degrees of the true vertical.
void expectAccurate(Outcome& out, const std::vector<int>& expected, double verticalTolerance = 0.5,
                    double largestTolerance = 0.1) {
  ASSERT_EQ(expected, out.images.panoramaImages) << out.log;
  std::vector<double> angles;
  for (int i : expected) {
    const Camera& c = out.images.cameras[i];
    const float full = c.f * std::ldexp(1.0f, out.images.featureLevels[i]);
    EXPECT_NEAR(out.truth[i].focal, full, 0.01f * out.truth[i].focal) << out.names[i];
    for (int j : expected) {
      if (j <= i) continue;
      const Matrix truth = testing::relativeRotation(out.truth[i].R, out.truth[j].R);
      const Matrix found = testing::relativeRotation(c.R, out.images.cameras[j].R);
      const double angle = testing::rotationAngleBetween(truth, found) * kDegrees;
      EXPECT_LT(angle, largestTolerance) << out.names[i] << " and " << out.names[j];
      angles.push_back(angle);
    }
  }
  std::sort(angles.begin(), angles.end());
  EXPECT_LT(angles[angles.size() / 2], largestTolerance / 2);
  std::cout << "  relative rotation error (degrees): median " << angles[angles.size() / 2] << ", largest "
            << angles.back() << std::endl;

  orientCameras(out.images.cameras, expected, OrientationSettings{});
  double worst = 0.0;
  for (int i : expected) {
    // R_found = R_true Q: Q takes the found world to the true one, and the
    // found world's axis 0 must be the true vertical.
    // Column 0 of Q in double precision; its angle to (1, 0, 0) is taken
    // from all three components, which keeps small angles exact.
    double q[3] = {0.0, 0.0, 0.0};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k)
        q[r] += static_cast<double>(out.truth[i].R.at(k, r)) * out.images.cameras[i].R.at(k, 0);
    const double tilt = std::atan2(std::hypot(q[1], q[2]), q[0]) * kDegrees;
    worst = std::max(worst, tilt);
  }
  EXPECT_LT(worst, verticalTolerance) << "degrees between the straightened and the true vertical";
  std::cout << "  vertical after straightening off by " << worst << " degrees" << std::endl;
}

std::vector<int> range(int n) {
  std::vector<int> r(n);
  for (int i = 0; i < n; ++i) r[i] = i;
  return r;
}

TEST(SyntheticRegistration, FullRingOfTwelveLandscapeViews) {
  SW_REQUIRE_SHARED_DATA();
  Group ring{"exposure/exposure_error_1.jpg", {}};
  ring.options.ring = 12;
  ring.options.focal = 420.0f;
  Outcome out = renderMatchAndRegister("ring", {ring});
  expectAccurate(out, range(12));
}

TEST(SyntheticRegistration, TwoRowsOfSixAtPlusAndMinusTwentyDegrees) {
  SW_REQUIRE_SHARED_DATA();
  Group rows{"exposure/exposure_error_1.jpg", {}};
  rows.options.ring = 6;
  rows.options.ringPitches = {-20.0, 20.0};
  rows.options.focal = 360.0f;
  Outcome out = renderMatchAndRegister("rows", {rows});
  expectAccurate(out, range(12));
}

TEST(SyntheticRegistration, FullRingOfEightPortraitViews) {
  SW_REQUIRE_SHARED_DATA();
  Group portrait{"exposure/exposure_error_1.jpg", {}};
  portrait.options.ring = 8;
  portrait.options.portrait = true;
  portrait.options.focal = 360.0f;
  Outcome out = renderMatchAndRegister("portrait", {portrait});
  expectAccurate(out, range(8));
}

// Shooting patterns on which registration used to drift: incremental steps
// stopped early left focal lengths 5 to 40% off, and the errors piled up
// until the global adjustment settled tens of degrees away. Portrait rings
// (the way phones shoot panoramas), a hand-held portrait arc with pitch and
// roll jitter, a ring through a 90-degree lens, and a long lens panned by
// a few degrees.
TEST(SyntheticRegistration, PatternsThatDriftedWithoutConvergingSteps) {
  SW_REQUIRE_SHARED_DATA();
  struct Case {
    const char* name;
    Group group;
    int views;
    // Wide views far apart leave the features' own precision (a third of
    // a feature pixel) at a few tenths of a degree: the seed was degrees
    // off there; --refine reaches hundredths (the next test).
    double largest = 0.1;
    // Rolled cameras leave the vertical only as good as their mean roll.
    double vertical = 0.5;
  };
  auto views = [](std::vector<std::array<double, 3>> v, int rows, int cols, float focal) {
    SynthOptions o;
    o.views = std::move(v);
    o.rows = rows;
    o.cols = cols;
    o.focal = focal;
    return o;
  };
  auto ring = [](int n, int rows, int cols, float focal) {
    SynthOptions o;
    o.ring = n;
    o.rows = rows;
    o.cols = cols;
    o.focal = focal;
    return o;
  };
  const Case cases[] = {
      {"portrait ring of 8 from weir", {"weir/weir_1.jpg", ring(8, 640, 480, 360.0f)}, 8},
      {"portrait ring of 6 from the exposure photograph", {"exposure/exposure_error_1.jpg", ring(6, 640, 480, 250.0f)},
       6, 0.3},
      {"ring of 6 through a 90 degree lens", {"exposure/exposure_error_1.jpg", ring(6, 480, 640, 320.0f)}, 6},
      {"hand-held portrait arc, 35 degrees apart, 3 degrees of pitch and roll jitter",
       {"exposure/exposure_error_1.jpg",
        views({{-70, -2.5, 2}, {-35, 1, 3}, {0, -1.5, -2.5}, {35, 3, 1}, {70, -3, -3}}, 640, 480, 330.0f)},
       5, 0.4, 5.0},
      {"long lens panned 3 degrees at a time",
       {"exposure/exposure_error_1.jpg", views({{-3, 0, 0}, {0, 0, 0}, {3, 0, 0}, {6, 0, 0}}, 480, 640, 1800.0f)},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = renderMatchAndRegister("drift", {c.group});
    expectAccurate(out, range(c.views), c.vertical, c.largest);
  }
}

// Two cameras pitched 20 degrees up and panned 2.5 degrees apart: their
// columns tell the vertical as well as a wide ring does.
TEST(SyntheticRegistration, NarrowPitchedPanStraightensToTheTrueVertical) {
  SW_REQUIRE_SHARED_DATA();
  Group pan{"exposure/exposure_error_1.jpg", {}};
  pan.options.views = {{0, 20, 0}, {2.5, 20, 0}};
  pan.options.focal = 1200.0f;
  pan.options.rows = 600;
  pan.options.cols = 800;
  Outcome out = renderMatchAndRegister("narrow", {pan});
  expectAccurate(out, range(2), 0.05);
}

// Median and largest relative rotation error (degrees) over all pairs of
// expected, and the largest focal error (fraction of the truth).
struct Errors {
  double median = 0, largest = 0, focal = 0;
};
Errors cameraErrors(const Outcome& out, const std::vector<int>& expected) {
  Errors e;
  std::vector<double> angles;
  for (int i : expected) {
    const Camera& c = out.images.cameras[i];
    const double full = c.f * std::ldexp(1.0, out.images.featureLevels[i]);
    e.focal = std::max(e.focal, std::abs(full - out.truth[i].focal) / out.truth[i].focal);
    for (int j : expected)
      if (j > i)
        angles.push_back(testing::rotationAngleBetween(testing::relativeRotation(out.truth[i].R, out.truth[j].R),
                                                       testing::relativeRotation(c.R, out.images.cameras[j].R)) *
                         kDegrees);
  }
  std::sort(angles.begin(), angles.end());
  e.median = angles[angles.size() / 2];
  e.largest = angles.back();
  return e;
}

// Matches re-measured on the photographs, with places of every overlap
// measured besides: cameras to about a thousandth of a degree where the
// feature images alone give a few hundredths, on a ring and on a hand-held
// arc with pitch and roll jitter. Views are enlarged at most 1.4 times
// from the photograph, so that they carry detail down to their pixels.
TEST(SyntheticRegistration, RefinedMatchesReachAHundredthOfADegree) {
  SW_REQUIRE_SHARED_DATA();
  struct Case {
    const char* name;
    SynthOptions options;
    int views;
  };
  SynthOptions ring;
  ring.ring = 8;
  ring.focal = 450.0f;
  SynthOptions arc;
  arc.views = {{-40, 3, 1}, {0, -2, -2}, {40, 1, 2}};
  arc.rows = 640;
  arc.cols = 480;
  arc.focal = 420.0f;
  BundleOptions refined;
  refined.refine = true;
  for (const Case& c : {Case{"ring of 8", ring, 8}, Case{"hand-held portrait arc", arc, 3}}) {
    SCOPED_TRACE(c.name);
    const Group group{"exposure/exposure_error_1.jpg", c.options};
    Outcome coarse = renderMatchAndRegister("refine", {group});
    Outcome fine = renderMatchAndRegister("refine", {group}, RenderOptions{}, refined);
    ASSERT_EQ(range(c.views), fine.images.panoramaImages) << fine.log;
    EXPECT_NE(std::string::npos, fine.log.find("[ Refined Bundle Adjustment ]"));
    EXPECT_EQ(std::string::npos, coarse.log.find("[ Refined Bundle Adjustment ]"));
    const Errors before = cameraErrors(coarse, range(c.views));
    const Errors after = cameraErrors(fine, range(c.views));
    std::cout << "  " << c.name << ": median " << before.median << " -> " << after.median << ", largest "
              << before.largest << " -> " << after.largest << " degrees, focal " << before.focal << " -> "
              << after.focal << std::endl;
    EXPECT_LT(after.median, 0.01);
    EXPECT_LT(after.largest, 0.03);
    EXPECT_LT(after.focal, 0.001);
    EXPECT_LT(after.largest, 0.5 * before.largest);
  }
}

// Two views 2.5 degrees apart of a soft picture (wood grain, each view
// enlarged about 1.6 times from it): focal length rests on how much further
// the views' edges turn than their centres, a few pixels, and re-measured
// points scatter with long tails there. The refined adjustment's robust
// threshold follows that scatter, so the tail does not pull focal length
// off.
TEST(SyntheticRegistration, RefinedMatchesPinTheFocalLengthOfASoftNarrowPan) {
  if (!fs::is_regular_file(SW_SOFT_PICTURE))
    GTEST_SKIP() << "the picture " SW_SOFT_PICTURE " is missing (Debian package mate-backgrounds)";
  Group pan{SW_SOFT_PICTURE, {}};
  pan.options.views = {{0, 20, 0}, {2.5, 20, 0}};
  pan.options.focal = 600.0f;
  pan.options.rows = 480;
  pan.options.cols = 640;
  BundleOptions refined;
  refined.refine = true;
  Outcome out = renderMatchAndRegister("soft_narrow", {pan}, RenderOptions{}, refined);
  ASSERT_EQ(range(2), out.images.panoramaImages) << out.log;
  const Errors e = cameraErrors(out, range(2));
  EXPECT_LT(e.focal, 0.001) << "fraction of the true focal length";
  EXPECT_LT(e.largest, 0.01) << "degrees";
}

// Two unrelated panoramas in one list: only the larger is registered (and
// as accurately as when alone), the smaller keeps focal length 0 and no
// rotation.
// Seven hand-held portrait views 35 degrees apart of the soft wood grain,
// enlarged about 1.6 times: along an open arc of 210 degrees a focal length
// off by a fraction turns every step by that fraction, and re-measured
// points on faint grain are pinned across it, hardly along it. Refined
// matches weighed by their precision, with one focal length for the
// photographs of one camera, hold every view to a hundredth of a degree.
TEST(SyntheticRegistration, RefinedMatchesWithOneFocalLengthHoldAHandHeldArcOnSoftGrain) {
  if (!fs::is_regular_file(SW_SOFT_PICTURE))
    GTEST_SKIP() << "the picture " SW_SOFT_PICTURE " is missing (Debian package mate-backgrounds)";
  Group arc{SW_SOFT_PICTURE, {}};
  arc.options.views = {{-105, 2, -1.5}, {-70, -2.5, 2}, {-35, 1, 3},  {0, -1.5, -2.5},
                       {35, 3, 1},      {70, -3, -3},   {105, 0.5, 2.5}};
  arc.options.rows = 1152;
  arc.options.cols = 864;
  arc.options.focal = 640.0f;
  BundleOptions refined;
  refined.refine = true;
  refined.sharedFocal = true;
  Outcome out = renderMatchAndRegister("soft_arc", {arc}, RenderOptions{}, refined);
  ASSERT_EQ(range(7), out.images.panoramaImages) << out.log;
  const Errors e = cameraErrors(out, range(7));
  std::cout << "  hand-held arc: median " << e.median << ", largest " << e.largest << " degrees, focal " << e.focal
            << std::endl;
  EXPECT_LT(e.median, 0.01) << "degrees";
  EXPECT_LT(e.largest, 0.03) << "degrees";
  EXPECT_LT(e.focal, 0.001) << "fraction of the true focal length";
  for (int i : range(7)) EXPECT_EQ(out.images.cameras[0].f, out.images.cameras[i].f) << i;
}

TEST(SyntheticRegistration, OnlyTheLargestOfTwoUnrelatedGroupsIsRegistered) {
  SW_REQUIRE_SHARED_DATA();
  Group large{"exposure/exposure_error_1.jpg", {}};
  large.options.ring = 8;
  large.options.focal = 420.0f;
  large.options.prefix = "a";
  Group small{"weir/weir_1.jpg", {}};
  small.options.views = {{-60, 0, 0}, {-25, 0, 0}, {10, 0, 0}};
  small.options.focal = 420.0f;
  small.options.prefix = "b";
  // With previews: one small picture after every added camera, drawn from
  // the cameras registered so far only (the others have no rotation yet).
  RenderOptions previews;
  previews.writePreviews = true;
  for (int k = 2; k <= 9; ++k) fs::remove("tmp" + std::to_string(k) + ".jpg");
  Outcome out = renderMatchAndRegister("mixed", {small, large}, previews);
  for (int k = 2; k <= 8; ++k) {
    const std::string name = "tmp" + std::to_string(k) + ".jpg";
    Image preview;
    ASSERT_NO_THROW(preview.loadJpeg(name)) << name;
    EXPECT_EQ(500, preview.cols) << name;
    fs::remove(name);
  }
  EXPECT_FALSE(fs::exists("tmp9.jpg"));
  std::vector<int> largeGroup;
  for (int i = 0; i < static_cast<int>(out.groupOf.size()); ++i)
    if (out.groupOf[i] == 1) largeGroup.push_back(i);
  ASSERT_EQ(8u, largeGroup.size());
  expectAccurate(out, largeGroup);
  for (int i = 0; i < static_cast<int>(out.groupOf.size()); ++i) {
    if (out.groupOf[i] == 1) continue;
    EXPECT_EQ(0.0f, out.images.cameras[i].f) << out.names[i];
    EXPECT_TRUE(out.images.cameras[i].R.empty()) << out.names[i];
  }
}

}  // namespace
}  // namespace sw
