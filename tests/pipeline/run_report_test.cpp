// The run report: the photographs the front end refused keep their place
// among the job's, the lines the command line prints, and the JSON file,
// written whole or not at all.
#include "pipeline/run_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace sw {
namespace {

namespace fs = std::filesystem;

JobOutcome twoPanoramas() {
  JobOutcome outcome;
  outcome.status = JobStatus::Written;
  // The values are name, fate, detail and panorama number. b.jpg is used yet has a detail, which
  // makes it a damaged photograph that still contributed. e.jpg belongs to panorama 2 without
  // being placed, so that panorama lists d.jpg alone.
  outcome.stitch.photographs = {{"a.jpg", PhotographFate::Used, "", 1},
                                {"b.jpg", PhotographFate::Used, "Premature end of JPEG file", 1},
                                {"c.jpg", PhotographFate::NoVerifiedMatch, "", 0},
                                {"d.jpg", PhotographFate::Used, "", 2},
                                {"e.jpg", PhotographFate::NotRegistered, "", 2}};
  outcome.panoramas = {{1, "out/pano.jpg", "out/pano.txt", 1400, 500, {"a.jpg", "b.jpg"}},
                       {2, "out/pano_2.jpg", "out/pano_2.txt", 1400, 300, {"d.jpg"}}};
  return outcome;
}

TEST(RunReport, RefusedNamesKeepTheirPlaceAndEveryLineIsPrinted) {
  // notes.txt does not occur in the job's outcome; its second place can come from this list alone.
  const std::vector<std::string> given = {"a.jpg", "notes.txt", "b.jpg", "c.jpg", "d.jpg", "e.jpg"};
  const RunReport report =
      makeRunReport(twoPanoramas(), given, {{"notes.txt", PhotographFate::Unreadable, "not a JPEG's name"}});
  ASSERT_EQ(report.photographs.size(), given.size());
  for (size_t k = 0; k < given.size(); ++k) EXPECT_EQ(report.photographs[k].name, given[k]);
  // The refused name counts in the total, hence 3 of 6. A detail on a used photograph gives a
  // "Damaged" line, while on one left out it follows the reason in brackets.
  EXPECT_EQ(runReportLines(report),
            "Photographs used: 3 of 6\n"
            "Left out: notes.txt: damaged or unreadable (not a JPEG's name)\n"
            "Damaged: b.jpg: Premature end of JPEG file\n"
            "Left out: c.jpg: no verified match\n"
            "Left out: e.jpg: could not be registered\n"
            "Panorama 1: out/pano.jpg, 1400 x 500 pixels, 2 photographs\n"
            "Panorama 2: out/pano_2.jpg, 1400 x 300 pixels, 1 photographs\n");
}

TEST(RunReport, JsonHoldsEveryFieldOfTheReport) {
  // Without given names the report keeps the five photographs of the outcome, so the count below
  // is 5, not 6.
  const RunReport report = makeRunReport(twoPanoramas(), {}, {});
  const nlohmann::json json = nlohmann::json::parse(runReportJson(report));
  EXPECT_EQ(json["version"], kRunReportVersion);
  EXPECT_EQ(json["status"], "written");
  EXPECT_EQ(json["photographs_given"], 5);
  EXPECT_EQ(json["photographs_used"], 3);
  ASSERT_EQ(json["panoramas"].size(), 2u);
  EXPECT_EQ(json["panoramas"][1]["picture"], "out/pano_2.jpg");
  EXPECT_EQ(json["panoramas"][1]["height"], 300);
  // A null reason stands for JSON null, expected when the photograph was used. Reasons are fixed
  // identifiers, unlike the printed wording. Index 1 is used and damaged at once, and index 4
  // keeps its panorama number although it was left out.
  const struct {
    size_t index;
    bool used;
    const char* reason;
    bool damaged;
    int panorama;
  } cases[] = {
      {0, true, nullptr, false, 1},
      {1, true, nullptr, true, 1},
      {2, false, "no_verified_match", false, 0},
      {4, false, "matched_but_not_registered", false, 2},
  };
  for (const auto& c : cases) {
    const nlohmann::json& p = json["photographs"][c.index];
    SCOPED_TRACE(p.dump());
    EXPECT_EQ(p["used"], c.used);
    if (c.reason) {
      EXPECT_EQ(p["reason"], c.reason);
    } else {
      EXPECT_TRUE(p["reason"].is_null());
    }
    EXPECT_EQ(p["damaged"], c.damaged);
    // Panorama 0 must appear as null, so a reader of the file does not take it for a number.
    if (c.panorama > 0) {
      EXPECT_EQ(p["panorama"], c.panorama);
    } else {
      EXPECT_TRUE(p["panorama"].is_null());
    }
  }
}

TEST(RunReport, FileIsReplacedWholeAndNothingIsDamagedWhenItCannotBe) {
  // The folder is named after the test, which keeps it apart from other tests' files.
  const fs::path dir = fs::path(SW_BINARY_DIR) / "run_report_test" /
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // A run that stopped early may have left its files or the blocking folder behind.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path path = dir / "report.json";
  // The temporary stream closes at the end of this statement, so the old text is on disk before
  // the report replaces it.
  std::ofstream(path) << "old";
  const RunReport report = makeRunReport(twoPanoramas(), {}, {});
  writeRunReport(path.string(), report);
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  // Equality with the whole JSON text also shows that nothing of "old" is left.
  EXPECT_EQ(text.str(), runReportJson(report));
  EXPECT_FALSE(fs::exists(dir / "report.json.part"));

  // A folder where the partial file goes was not made by us: refused,
  // naming the file, and the report there stays as it was.
  fs::create_directory(dir / "report.json.part");
  try {
    // This report is empty and so differs from the first one. Had any of it reached the file, the
    // comparison at the end would fail.
    writeRunReport(path.string(), makeRunReport(JobOutcome{}, {}, {}));
    FAIL() << "wrote through a folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("report.json"), std::string::npos) << e.what();
  }
  std::stringstream after;
  // The file is opened anew to read what is on disk after the refusal.
  after << std::ifstream(path).rdbuf();
  EXPECT_EQ(after.str(), runReportJson(report));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace sw
