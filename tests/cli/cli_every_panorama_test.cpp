// Every panorama in a pile of photographs, the run report that says what
// became of each photograph, and crop to content, through seamwright-cli.
#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "image/image.h"
#include "tests/shared_data.h"

namespace cli_test {
namespace {

// Mean absolute difference of two pictures of the same size, 0..255.
double meanDifference(const fs::path& a, const fs::path& b) {
  sw::Image x, y;
  x.loadJpeg(a.string());
  y.loadJpeg(b.string());
  if (x.rows != y.rows || x.cols != y.cols) return 255.0;
  double sum = 0.0;
  for (size_t k = 0; k < x.data.size(); ++k) sum += std::abs(x.data[k] - y.data[k]);
  return sum / static_cast<double>(x.data.size());
}

// Pixels with no picture come out black, in patches; a JPEG leaves them
// within a few levels of 0. A photograph's own deep shadows give a dark
// pixel here and there, so only pixels whose whole 3 x 3 neighbourhood is
// that dark are counted.
long emptyPixels(const fs::path& path) {
  sw::Image image;
  image.loadJpeg(path.string());
  const auto dark = [&](int r, int c) {
    const float* p = image.pixel(r, c);
    return std::max({p[0], p[1], p[2]}) < 8.0f;
  };
  long empty = 0;
  for (int r = 1; r + 1 < image.rows; ++r)
    for (int c = 1; c + 1 < image.cols; ++c) {
      bool all = true;
      for (int dr = -1; dr <= 1 && all; ++dr)
        for (int dc = -1; dc <= 1 && all; ++dc) all = dark(r + dr, c + dc);
      empty += all;
    }
  return empty;
}

nlohmann::json readJson(const fs::path& path) { return nlohmann::json::parse(readFile(path)); }

const nlohmann::json& photographNamed(const nlohmann::json& report, const std::string& name) {
  for (const nlohmann::json& p : report["photographs"])
    if (p["name"] == name) return p;
  static const nlohmann::json none;
  return none;
}

int validate(const fs::path& report) {
  const std::string command = quote(SW_PYTHON) + " " + quote(SW_SOURCE_DIR "/tests/cli/validate_report.py") + " " +
                              quote(SW_SOURCE_DIR "/docs/report.schema.json") + " " + quote(report.string());
  return std::system(command.c_str());
}

class EveryPanoramaTest : public CliTest {
 protected:
  std::vector<std::string> pile() const {
    std::vector<std::string> names;
    for (int k = 1; k <= 6; ++k) names.push_back((kData / "budapest" / ("budapest" + std::to_string(k) + ".jpg")).string());
    for (const char* name : {"weir_1.jpg", "weir_2.jpg", "weir_3.jpg", "weir_noise.jpg"})
      names.push_back((kData / "weir" / name).string());
    return names;
  }
  // The default run of one set, as a reference picture.
  fs::path alone(const std::string& set, const std::vector<std::string>& names) const {
    const fs::path out = dir_ / ("alone_" + set);
    fs::create_directories(out);
    std::vector<std::string> args = {"--output-dir", out.string()};
    args.insert(args.end(), names.begin(), names.end());
    EXPECT_EQ(run(args).status, 0);
    return out / "pano.jpg";
  }
};

TEST_F(EveryPanoramaTest, TwoSetsAndAnUnrelatedPictureMakeTwoPanoramasAndAReport) {
  SW_REQUIRE_SHARED_DATA();
  const std::vector<std::string> names = pile();
  std::vector<std::string> args = {"--all-panoramas", "--log", "file", "--output-dir", dir_.string(), "--report",
                                   (dir_ / "report.json").string()};
  args.insert(args.end(), names.begin(), names.end());
  const RunResult r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;

  for (const char* file : {"pano.jpg", "pano.txt", "pano_2.jpg", "pano_2.txt", "report.json"})
    EXPECT_TRUE(fs::is_regular_file(dir_ / file)) << file;
  EXPECT_FALSE(fs::exists(dir_ / "pano_3.jpg"));
  EXPECT_NE(r.out.find("Wrote " + (dir_ / "pano_2.jpg").string() + "\nWrote " + (dir_ / "pano_2.txt").string()),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Photographs used: 9 of 10\nLeft out: " + names[9] + ": no verified match\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Panorama 1: " + (dir_ / "pano.jpg").string() + ", 1400 x "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" pixels, 6 photographs\nPanorama 2: " + (dir_ / "pano_2.jpg").string() + ", 1400 x "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" pixels, 3 photographs\n"), std::string::npos) << r.out;
  // The progress names the panorama of each stage once there are several.
  for (const char* stage : {"Bundle Adjustment (panorama 2 of 2)", "Rendering block 1 of 1 (panorama 1 of 2)",
                            "Rendering block 1 of 1 (panorama 2 of 2)"})
    EXPECT_NE(r.err.find(stage), std::string::npos) << stage << "\n" << r.err;
  EXPECT_EQ(r.err.find("Loading image 1 of 10 (panorama"), std::string::npos) << r.err;
  const std::string log = readFile(dir_ / "log.txt");
  for (const char* line : {"[ Panorama 1 of 2 ]", "[ Panorama 2 of 2 ]", "[ Render Panorama ]\n",
                           "[ Render Panorama 2 of 2 ]"})
    EXPECT_NE(log.find(line), std::string::npos) << line;

  // The report as JSON, valid by its schema, says the same.
  EXPECT_EQ(validate(dir_ / "report.json"), 0);
  const nlohmann::json report = readJson(dir_ / "report.json");
  EXPECT_EQ(report["version"], 1);
  EXPECT_EQ(report["status"], "written");
  EXPECT_EQ(report["photographs_given"], 10);
  EXPECT_EQ(report["photographs_used"], 9);
  ASSERT_EQ(report["panoramas"].size(), 2u);
  EXPECT_EQ(report["panoramas"][0]["photographs"].size(), 6u);
  EXPECT_EQ(report["panoramas"][1]["photographs"].size(), 3u);
  EXPECT_EQ(report["panoramas"][1]["description"], (dir_ / "pano_2.txt").string());
  EXPECT_EQ(photographNamed(report, names[9])["reason"], "no_verified_match");
  EXPECT_EQ(photographNamed(report, names[7])["panorama"], 2);
  EXPECT_EQ(photographNamed(report, names[0])["panorama"], 1);

  // Each picture looks like the set stitched alone (matching over a larger
  // pile finds slightly different cameras, so not byte for byte).
  const std::vector<std::string> budapest(names.begin(), names.begin() + 6);
  const std::vector<std::string> weir(names.begin() + 6, names.begin() + 9);
  EXPECT_LT(meanDifference(dir_ / "pano.jpg", alone("budapest", budapest)), 12.0);
  EXPECT_LT(meanDifference(dir_ / "pano_2.jpg", alone("weir", weir)), 12.0);

  // pano_2.txt renders its panorama on its own, as it is.
  fs::create_directory(dir_ / "again");
  const RunResult again = run({"--output-dir", (dir_ / "again").string(), (dir_ / "pano_2.txt").string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find(", 3 photographs\n"), std::string::npos) << again.out;
  EXPECT_LT(meanDifference(dir_ / "again" / "pano.jpg", dir_ / "pano_2.jpg"), 12.0);
}

// Every reason a photograph can be left out for, from a run that meets it.
TEST_F(EveryPanoramaTest, EveryReasonComesFromARunThatMeetsIt) {
  SW_REQUIRE_SHARED_DATA();
  const fs::path weir = kData / "weir";
  const std::string weir3 = readFile(weir / "weir_3.jpg");
  const fs::path cut = write("cut.jpg", weir3.substr(0, weir3.size() * 3 / 4));
  const fs::path notJpeg = write("notes.jpg", "these are notes, not a photograph\n");
  const fs::path text = write("list.txt", "weir_1.jpg\n");
  const std::vector<std::string> budapest = {(kData / "budapest" / "budapest1.jpg").string(),
                                             (kData / "budapest" / "budapest2.jpg").string(),
                                             (kData / "budapest" / "budapest3.jpg").string()};
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> photographs;
    std::string name;
    const char* reason;  // nullptr: used
    const char* detail;  // a part of the detail
    bool damaged;
  } cases[] = {
      {"a name that is no JPEG's", {},
       {(weir / "weir_1.jpg").string(), (weir / "weir_2.jpg").string(), text.string()}, text.string(),
       "not_a_jpeg_or_unreadable", "the name contains none of", false},
      {"a file the JPEG library refuses", {"--all-panoramas"},
       {(weir / "weir_1.jpg").string(), notJpeg.string(), (weir / "weir_2.jpg").string()}, notJpeg.string(),
       "not_a_jpeg_or_unreadable", "Not a JPEG file", false},
      {"a file cut short", {}, {(weir / "weir_1.jpg").string(), (weir / "weir_2.jpg").string(), cut.string()},
       cut.string(), nullptr, "Premature end of JPEG file", true},
      {"no verified match", {}, {(weir / "weir_1.jpg").string(), (weir / "weir_2.jpg").string(),
                                 (weir / "weir_noise.jpg").string()},
       (weir / "weir_noise.jpg").string(), "no_verified_match", "", false},
      {"a smaller panorama", {}, {budapest[0], budapest[1], budapest[2], (weir / "weir_1.jpg").string(),
                                  (weir / "weir_2.jpg").string()},
       (weir / "weir_2.jpg").string(), "in_a_smaller_panorama", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.options;
    for (const char* a : {"--output-dir"}) args.push_back(a);
    args.push_back(dir_.string());
    args.push_back("--report");
    args.push_back((dir_ / "report.json").string());
    args.insert(args.end(), c.photographs.begin(), c.photographs.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(validate(dir_ / "report.json"), 0);
    const nlohmann::json report = readJson(dir_ / "report.json");
    EXPECT_EQ(report["photographs_given"], c.photographs.size());
    const nlohmann::json& p = photographNamed(report, c.name);
    ASSERT_FALSE(p.is_null()) << report.dump(1);
    EXPECT_EQ(p["used"], c.reason == nullptr);
    if (c.reason) {
      EXPECT_EQ(p["reason"], c.reason);
      EXPECT_NE(r.out.find("Left out: " + c.name + ": "), std::string::npos) << r.out;
    } else {
      EXPECT_TRUE(p["reason"].is_null());
    }
    EXPECT_EQ(p["damaged"], c.damaged);
    EXPECT_NE(p["detail"].get<std::string>().find(c.detail), std::string::npos) << p.dump();
    if (c.damaged) {
      EXPECT_NE(r.out.find("Damaged: " + c.name + ": "), std::string::npos) << r.out;
    }
    fs::remove(dir_ / "report.json");
  }
}

// Every panorama leaves out a file the JPEG library refuses, but --strict
// keeps its promise: a damaged photograph fails the job, naming it.
TEST_F(EveryPanoramaTest, StrictStillFailsOnADamagedPhotograph) {
  SW_REQUIRE_SHARED_DATA();
  const fs::path weir = kData / "weir";
  const std::string weir3 = readFile(weir / "weir_3.jpg");
  const fs::path cut = write("cut.jpg", weir3.substr(0, weir3.size() * 3 / 4));
  const RunResult r = run({"--all-panoramas", "--strict", "--output-dir", dir_.string(), (weir / "weir_1.jpg").string(),
                           (weir / "weir_2.jpg").string(), cut.string()});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find(cut.string() + ": Premature end of JPEG file"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "pano.jpg"));
}

// Crop to content leaves no pixel without picture, on both sets, whatever
// size option settles the output first.
TEST_F(EveryPanoramaTest, CropToContentLeavesNoEmptyPixel) {
  SW_REQUIRE_SHARED_DATA();
  // A second render of the same cameras (--rerender) cuts the same picture,
  // not a smaller one out of the first cut. Not checked with --scale: there
  // the scale shown after a render is the reference photograph's measured
  // one, and a second render differs by a few pixels with or without crop.
  const struct {
    const char* set;
    std::vector<std::string> options;
    bool rerender;
  } cases[] = {
      {"budapest", {}, true},
      {"weir", {"--height", "400"}, true},
      {"weir", {"--scale", "20%", "--blend", "linear"}, false},
      {"weir", {"--crop", "-60", "60", "-30", "30", "--blend", "none"}, true},
      // Kernel sampling and seams reach the photographs' edges differently.
      {"budapest", {"--best"}, false},
      {"weir", {"--best", "--blend", "linear"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + (c.options.empty() ? "" : c.options[0]));
    std::vector<std::string> photographs;
    for (const auto& entry : fs::directory_iterator(kData / c.set))
      if (entry.path().filename().string().find("noise") == std::string::npos) photographs.push_back(entry.path());
    std::sort(photographs.begin(), photographs.end());
    for (const bool crop : {false, true}) {
      const fs::path out = dir_ / (crop ? "cropped" : "whole");
      fs::create_directories(out);
      std::vector<std::string> args = c.options;
      if (crop) args.push_back("--crop-to-content");
      if (crop && c.rerender) args.push_back("--rerender");
      args.push_back("--output-dir");
      args.push_back(out.string());
      args.insert(args.end(), photographs.begin(), photographs.end());
      const RunResult r = run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      if (crop && c.rerender) {
        const size_t first = r.out.find("Panorama 1: ");
        const size_t second = r.out.find("Panorama 1: ", first + 1);
        ASSERT_NE(second, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(first, r.out.find('\n', first) - first),
                  r.out.substr(second, r.out.find('\n', second) - second));
      }
    }
    sw::Image whole, cropped;
    whole.loadJpeg((dir_ / "whole" / "pano.jpg").string());
    cropped.loadJpeg((dir_ / "cropped" / "pano.jpg").string());
    EXPECT_LE(cropped.cols, whole.cols);
    EXPECT_LE(cropped.rows, whole.rows);
    EXPECT_LT(static_cast<long long>(cropped.cols) * cropped.rows, static_cast<long long>(whole.cols) * whole.rows);
    EXPECT_GT(emptyPixels(dir_ / "whole" / "pano.jpg"), 100) << "the uncropped panorama has black corners";
    EXPECT_EQ(emptyPixels(dir_ / "cropped" / "pano.jpg"), 0);

    // The description of the cropped panorama renders it again with the
    // same option, to the same size.
    fs::create_directories(dir_ / "again");
    std::vector<std::string> args = c.options;
    for (const std::string& a : {std::string("--crop-to-content"), std::string("--output-dir"), (dir_ / "again").string(),
                                 (dir_ / "cropped" / "pano.txt").string()})
      args.push_back(a);
    ASSERT_EQ(run(args).status, 0);
    sw::Image again;
    again.loadJpeg((dir_ / "again" / "pano.jpg").string());
    EXPECT_EQ(again.cols, cropped.cols);
    EXPECT_EQ(again.rows, cropped.rows);
  }
}

}  // namespace
}  // namespace cli_test
