// The matching stage on the shared photographs: which images form which
// panorama, read both from the matcher and from its log.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "matching/image_matcher.h"
#include "tests/shared_data.h"

namespace sw {
namespace {

using Components = std::vector<std::vector<int>>;

// The components as the log lists them: the count on the "[ Found " line,
// then one line of indices per component.
Components componentsFromLog(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && line.rfind("[ Found ", 0) != 0) {}
  EXPECT_EQ(line.rfind("[ Found ", 0), 0u) << "no component count in the log";
  std::istringstream header(line.substr(8));
  int count = -1;
  std::string rest;
  header >> count;
  std::getline(header, rest);
  EXPECT_EQ(rest, " connected components ]");
  Components result;
  for (int k = 0; k < count && std::getline(in, line); ++k) {
    EXPECT_EQ(line.front(), ' ');
    EXPECT_EQ(line.back(), ' ');
    std::istringstream indices(line);
    std::vector<int> component;
    for (int index; indices >> index;) component.push_back(index);
    result.push_back(component);
  }
  EXPECT_TRUE(std::getline(in, line) && line.empty()) << "the component lines end with an empty line";
  return result;
}

struct PhotoSet {
  const char* name;
  std::vector<std::string> files;  // below the shared data folder
  Components expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PhotoSet& c, std::ostream* out) { *out << c.name; }


class MatchingPhotos : public ::testing::TestWithParam<PhotoSet> {};

TEST_P(MatchingPhotos, RecognisesEachPanorama) {
  SW_REQUIRE_SHARED_DATA();
  const PhotoSet& set = GetParam();
  ImageMatcher matcher(FeatureOptions{}, RansacOptions{});
  RandomGenerator random;
  matcher.random = &random;
  Photographs photos = Photographs::named(std::string(SW_SHARED_DATA) + "/", set.files);
  ProgressReporter progress;
  std::ostringstream log;
  matcher.run(photos, progress, log);

  EXPECT_EQ(matcher.components, set.expected);
  EXPECT_EQ(componentsFromLog(log.str()), set.expected);
  EXPECT_EQ(log.str().find(" alpha = "), std::string::npos);

  // Correspondences survive only inside a panorama, and every entry's width
  // equals its count.
  std::vector<int> panorama(set.files.size(), -1);
  for (size_t c = 0; c < set.expected.size(); ++c)
    for (int image : set.expected[c]) panorama[image] = static_cast<int>(c);
  const int n = static_cast<int>(set.files.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const int count = matcher.table.counts[i][j];
      EXPECT_EQ(matcher.table.matches[i][j].pointsI.cols(), count);
      EXPECT_EQ(matcher.table.matches[i][j].pointsJ.cols(), count);
      if (count > 0) {
        EXPECT_TRUE(panorama[i] >= 0 && panorama[i] == panorama[j]) << i << ", " << j;
      }
    }
}

const std::vector<std::string> kBudapest{"budapest/budapest1.jpg", "budapest/budapest2.jpg",
                                         "budapest/budapest3.jpg", "budapest/budapest4.jpg",
                                         "budapest/budapest5.jpg", "budapest/budapest6.jpg"};
const std::vector<std::string> kWeir{"weir/weir_1.jpg", "weir/weir_2.jpg", "weir/weir_3.jpg",
                                     "weir/weir_noise.jpg"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    SharedSets, MatchingPhotos,
    ::testing::Values(PhotoSet{"budapest", kBudapest, {{0, 1, 2, 3, 4, 5}}},
                      // The unrelated picture first: it must not start or join
                      // the panorama.
                      PhotoSet{"weir", {"weir/weir_noise.jpg", "weir/weir_1.jpg", "weir/weir_2.jpg", "weir/weir_3.jpg"},
                               {{1, 2, 3}}},
                      PhotoSet{"exposure", {"exposure/exposure_error_1.jpg", "exposure/exposure_error_2.jpg"}, {{0, 1}}},
                      // The two ends of the weir overlap little; the noise
                      // picture's many features must not crowd their
                      // correspondences out.
                      PhotoSet{"weir_ends_and_noise", {"weir/weir_1.jpg", "weir/weir_3.jpg", "weir/weir_noise.jpg"},
                               {{0, 1}}},
                      PhotoSet{"budapest_and_weir", concat(kBudapest, kWeir), {{0, 1, 2, 3, 4, 5}, {6, 7, 8}}}),
    [](const ::testing::TestParamInfo<PhotoSet>& info) { return info.param.name; });

}  // namespace
}  // namespace sw
