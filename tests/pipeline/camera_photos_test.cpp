// Registration of the shared photographs: every image of each panorama is
// registered, unrelated pictures are left out, and the final adjustment
// converges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "camera/registration.h"
#include "matching/image_matcher.h"
#include "tests/shared_data.h"

namespace sw {
namespace {

struct PhotoSet {
  const char* folder;
  std::vector<std::string> names;
  std::vector<int> panorama;  // indices expected in the panorama
};

// The value of the last "  error = " line: the final adjustment's error.
float finalError(const std::string& log) {
  const std::string key = "  error = ";
  const size_t at = log.rfind(key);
  return at == std::string::npos ? NAN : std::stof(log.substr(at + key.size()));
}

TEST(PhotoRegistration, EveryImageOfEachSharedPanoramaIsRegistered) {
  SW_REQUIRE_SHARED_DATA();
  const PhotoSet sets[] = {
      {"budapest",
       {"budapest1.jpg", "budapest2.jpg", "budapest3.jpg", "budapest4.jpg", "budapest5.jpg", "budapest6.jpg"},
       {0, 1, 2, 3, 4, 5}},
      {"weir", {"weir_1.jpg", "weir_noise.jpg", "weir_2.jpg", "weir_3.jpg"}, {0, 2, 3}},
      {"exposure", {"exposure_error_1.jpg", "exposure_error_2.jpg"}, {0, 1}},
  };
  for (const PhotoSet& set : sets) {
    SCOPED_TRACE(set.folder);
    const int n = static_cast<int>(set.names.size());
    FeatureOptions featureOptions;
    featureOptions.matchesPerFeature = std::min(featureOptions.matchesPerFeature, n - 1);
    ImageMatcher matcher(featureOptions, RansacOptions{});
    ImageSet images;
    images.imagePathPrefix = std::string(SW_SHARED_DATA) + "/" + set.folder + "/";
    images.imageNames = set.names;
    ProgressReporter progress;
    std::ostringstream log;
    matcher.run(images, progress, log);
    ASSERT_FALSE(matcher.components.empty()) << log.str();

    registerCameras(images, matcher.table, matcher.components, BundleOptions{}, progress, log);

    EXPECT_EQ(set.panorama, images.panoramaImages) << log.str();
    for (int i = 0; i < n; ++i) {
      const Camera& c = images.cameras[i];
      const bool inside = std::find(set.panorama.begin(), set.panorama.end(), i) != set.panorama.end();
      if (!inside) {
        EXPECT_EQ(0.0f, c.f) << set.names[i];
        continue;
      }
      // A focal length between a quarter and four times the feature
      // image's larger side: anything else is a collapsed adjustment.
      const ImageSize& size = images.imageSizes[i];
      const float side = std::ldexp(static_cast<float>(std::max(size.rows, size.cols)), -images.featureLevels[i]);
      EXPECT_GT(c.f, 0.25f * side) << set.names[i];
      EXPECT_LT(c.f, 4.0f * side) << set.names[i];
    }
    // Below the error the adjuster itself treats as converged: a wrong
    // arrangement of real photographs leaves tens of pixels.
    const float error = finalError(log.str());
    EXPECT_LT(error, BundleOptions{}.convergenceError) << "final bundle adjustment error in feature-image pixels";
    std::cout << "  " << set.folder << ": final bundle adjustment error " << error << " pixels" << std::endl;
  }
}

}  // namespace
}  // namespace sw
