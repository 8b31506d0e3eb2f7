// "Matched but not registered" at the stage level. Registration follows the
// same verified matches that join a group, so from photographs every image
// of a group is placed; a table that lost a pair after grouping (which no
// run of the command line makes today) is how the stage meets the case.
// Registration leaves the unreachable image out, and the report names it.
#include <gtest/gtest.h>

#include <sstream>

#include "camera/registration.h"
#include "pipeline/photograph_report.h"
#include "pipeline/run_report.h"
#include "tests/camera/synthetic_matches.h"

namespace sw {
namespace {

TEST(MatchedButNotRegistered, AnImageRegistrationCannotReachIsReportedAsSuch) {
  std::vector<testing::SyntheticView> views;
  for (int k = 0; k < 3; ++k) views.push_back({rotationY(0.45f * static_cast<float>(k)), 650.0f, 400, 600});
  const MatchTable three = testing::syntheticMatches(views, 300, 120, 5u, true);
  // A fourth image grouped with them whose pairs are gone.
  MatchTable table(4);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      table.matches[i][j] = three.matches[i][j];
      table.counts[i][j] = three.counts[i][j];
    }
  ImageSet images;
  for (int i = 0; i < 4; ++i) {
    images.imageNames.push_back("view" + std::to_string(i) + ".jpg");
    images.imageSizes.push_back({400, 600, 3});
    images.featureLevels.push_back(0);
  }
  const std::vector<std::vector<int>> components = {{0, 1, 2, 3}};
  ProgressReporter progress;
  std::ostringstream log;
  registerCameras(images, table, components, BundleOptions{}, progress, log);
  ASSERT_EQ(images.panoramaImages, (std::vector<int>{0, 1, 2}));

  JobOutcome outcome;
  outcome.status = JobStatus::Written;
  outcome.stitch.photographs = panoramaReports(images.imageNames, components, {images.panoramaImages});
  EXPECT_EQ(outcome.stitch.photographs[3].fate, PhotographFate::NotRegistered);
  EXPECT_EQ(outcome.stitch.photographs[3].panorama, 1);
  const RunReport report = makeRunReport(outcome, images.imageNames, {});
  EXPECT_NE(runReportLines(report).find("Left out: view3.jpg: could not be registered\n"), std::string::npos);
  EXPECT_NE(runReportJson(report).find("\"reason\": \"matched_but_not_registered\""), std::string::npos);
}

}  // namespace
}  // namespace sw
