#include "matching/components.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace sw {
namespace {

using Components = std::vector<std::vector<int>>;

std::vector<std::vector<int>> countsWith(int n, const std::vector<std::pair<int, int>>& accepted) {
  std::vector<std::vector<int>> counts(n, std::vector<int>(n, 0));
  for (auto [i, j] : accepted) counts[i][j] = 25;
  return counts;
}

struct ComponentCase {
  const char* name;
  int n;
  std::vector<std::pair<int, int>> accepted;  // ordered pairs with count > 0
  Components expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ComponentCase& c, std::ostream* out) { *out << c.name; }


class FindComponentsCases : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(FindComponentsCases, GroupsImagesLargestFirst) {
  const ComponentCase& c = GetParam();
  std::ostringstream log;
  EXPECT_EQ(findComponents(countsWith(c.n, c.accepted), log), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindComponentsCases,
    ::testing::Values(
        // Edges count in either direction: (0, 1) and (2, 1) join all three.
        ComponentCase{"edges_in_one_direction", 3, {{0, 1}, {2, 1}}, {{0, 1, 2}}},
        ComponentCase{"only_reverse_direction", 2, {{1, 0}}, {{0, 1}}},
        ComponentCase{"larger_component_first", 5, {{0, 1}, {2, 3}, {4, 3}}, {{2, 3, 4}, {0, 1}}},
        ComponentCase{"equal_sizes_by_lowest_index", 6, {{5, 1}, {0, 4}, {3, 2}}, {{0, 4}, {1, 5}, {2, 3}}},
        ComponentCase{"isolated_images_dropped", 5, {{1, 3}}, {{1, 3}}},
        // A path that reaches back to lower indices needs several steps.
        ComponentCase{"long_chain", 6, {{5, 0}, {3, 5}, {1, 3}, {4, 1}}, {{0, 1, 3, 4, 5}}},
        ComponentCase{"nothing_accepted", 4, {}, {}},
        ComponentCase{"single_image", 1, {}, {}},
        ComponentCase{"no_images", 0, {}, {}}),
    [](const ::testing::TestParamInfo<ComponentCase>& info) { return info.param.name; });

TEST(FindComponents, ZeroCountIsNoEdge) {
  // A pair accepted with no inliers leaves count 0 and joins nothing; a
  // negative count is no edge either.
  std::vector<std::vector<int>> counts{{0, 0, -3}, {0, 0, 0}, {0, 0, 0}};
  std::ostringstream log;
  EXPECT_TRUE(findComponents(counts, log).empty());
}

TEST(FindComponents, LogsCountsAndOneLinePerComponent) {
  std::ostringstream log;
  findComponents(countsWith(6, {{4, 5}, {0, 1}, {2, 1}}), log);
  EXPECT_EQ(log.str(),
            "[ Finding connected components ]\n"
            "[ Found 2 connected components ]\n"
            " 0 1 2 \n"
            " 4 5 \n"
            "\n");
}

TEST(FindComponents, LogsZeroComponentsFollowedByAnEmptyLine) {
  std::ostringstream log;
  findComponents(countsWith(3, {}), log);
  EXPECT_EQ(log.str(),
            "[ Finding connected components ]\n"
            "[ Found 0 connected components ]\n"
            "\n");
}

}  // namespace
}  // namespace sw
