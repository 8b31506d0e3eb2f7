/*
 * These tests check how the outcome of a run is told for each photograph. Groups of matching
 * photographs and lists of placed cameras, both given as indices into the names, are turned into
 * one report per name in the same order. One variant follows a single panorama and another every
 * panorama stitched, while a third finds the files that a failure message mentions.
 */
#include "pipeline/photograph_report.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

// Where each photograph ends, from the matcher's groups (largest first) and
// the list of placed cameras.
TEST(PhotographReports, FateFromGroupsAndPlacedCameras) {
  const std::vector<std::string> names = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"};
  // Index 5, f.jpg, is in neither group, which is what makes it a photograph without a verified
  // match.
  const std::vector<std::vector<int>> components = {{0, 2, 3}, {1, 4}};
  const struct {
    const char* when;
    std::vector<std::vector<int>> components;
    // An empty list means registration has not run yet, so the whole largest group counts as used.
    // Once the list is {0, 3}, index 2 of that group becomes NotRegistered, while the smaller
    // group keeps its fate.
    std::vector<int> placed;
    std::vector<PhotographFate> fates;
  } cases[] = {
      {"before registration", components, {},
       {PhotographFate::Used, PhotographFate::SmallerPanorama, PhotographFate::Used, PhotographFate::Used,
        PhotographFate::SmallerPanorama, PhotographFate::NoVerifiedMatch}},
      {"one camera not placed", components, {0, 3},
       {PhotographFate::Used, PhotographFate::SmallerPanorama, PhotographFate::NotRegistered, PhotographFate::Used,
        PhotographFate::SmallerPanorama, PhotographFate::NoVerifiedMatch}},
      {"no matches", {}, {},
       std::vector<PhotographFate>(6, PhotographFate::NoVerifiedMatch)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    const std::vector<PhotographReport> reports = photographReports(names, c.components, c.placed);
    // An ASSERT, because the loop below indexes the reports by name position.
    ASSERT_EQ(reports.size(), names.size());
    for (size_t k = 0; k < names.size(); ++k) {
      EXPECT_EQ(reports[k].name, names[k]);
      EXPECT_EQ(reports[k].fate, c.fates[k]) << names[k];
      EXPECT_TRUE(reports[k].detail.empty());
    }
  }
}

// Every panorama stitched: each photograph says which one holds it, and
// only a group left unstitched is a smaller panorama.
TEST(PhotographReports, EveryPanoramaNamesThePanoramaOfEachPhotograph) {
  const std::vector<std::string> names = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg"};
  const std::vector<std::vector<int>> components = {{0, 2, 3}, {1, 4}, {5, 6}};
  const struct {
    const char* when;
    // Each list goes with the group at the same position. With two lists for three groups, the
    // third group was not stitched, so f.jpg and g.jpg fall to SmallerPanorama.
    std::vector<std::vector<int>> placed;
    std::vector<PhotographFate> fates;
    // Numbers count from 1, and 0 means no panorama. In the second case b.jpg could not be placed
    // but still reports 2, the panorama its group belongs to.
    std::vector<int> panoramas;
  } cases[] = {
      {"all three", {{0, 2, 3}, {1, 4}, {5, 6}}, std::vector<PhotographFate>(7, PhotographFate::Used),
       {1, 2, 1, 1, 2, 3, 3}},
      {"two, one camera not placed in the second", {{0, 2, 3}, {4}},
       {PhotographFate::Used, PhotographFate::NotRegistered, PhotographFate::Used, PhotographFate::Used,
        PhotographFate::Used, PhotographFate::SmallerPanorama, PhotographFate::SmallerPanorama},
       {1, 2, 1, 1, 2, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    const std::vector<PhotographReport> reports = panoramaReports(names, components, c.placed);
    ASSERT_EQ(reports.size(), names.size());
    for (size_t k = 0; k < names.size(); ++k) {
      EXPECT_EQ(reports[k].fate, c.fates[k]) << names[k];
      EXPECT_EQ(reports[k].panorama, c.panoramas[k]) << names[k];
    }
  }
}

TEST(PhotographReports, FailureNamingAFileMarksItUnreadable) {
  const std::vector<std::string> names = {"a.jpg", "b.jpg"};
  const std::vector<std::string> paths = {"/photos/a.jpg", "/photos/b.jpg"};
  // The message holds the full path of b.jpg, so the match is made through paths while the report
  // gives the short name.
  const std::string message = "Stitching failed: /photos/b.jpg: Premature end of JPEG file";
  const std::vector<PhotographReport> reports = unreadablePhotographs(names, paths, message);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].name, "b.jpg");
  EXPECT_EQ(reports[0].fate, PhotographFate::Unreadable);
  EXPECT_EQ(reports[0].detail, message);
  // A failure that mentions none of the paths blames no photograph.
  EXPECT_TRUE(unreadablePhotographs(names, paths, "Stitching failed: out of range").empty());
  EXPECT_STREQ(fateText(PhotographFate::NotRegistered), "could not be registered");
}

}  // namespace
}  // namespace sw
