#include "pipeline/stitch_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "image/image.h"
#include "image/zeroed_storage.h"
#include "tests/shared_data.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

const fs::path kData = SW_SHARED_DATA;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class StitchJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(SW_BINARY_DIR) / "spine_job_test" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    settings_.outputDir = dir_.string();
    settings_.logDestination = LogDestination::File;
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // A small photograph of noise: it has features but matches nothing.
  std::string noiseJpeg(const std::string& name, unsigned seed) const {
    ByteImage image(96, 128, 3);
    std::mt19937 random(seed);
    for (uint8_t& sample : image.data) sample = static_cast<uint8_t>(random() & 0xFF);
    const std::string path = (dir_ / name).string();
    image.writeJpeg(path, 90);
    return path;
  }

  std::string file(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }

  fs::path dir_;
  JobSettings settings_;
};

TEST_F(StitchJobTest, StartBeforeAnyImageSetIsRefused) {
  Stitcher stitcher;
  const JobOutcome outcome = runStitchJob(stitcher, {JobKind::Start, {}}, settings_, nullptr);
  EXPECT_EQ(outcome.status, JobStatus::Refused);
  EXPECT_EQ(outcome.message, "使用文件::开始之前首先选择图像");
  EXPECT_TRUE(fs::is_empty(dir_)) << "nothing, not even the log, is created";
  EXPECT_FALSE(stitcher.jobRunning);
}

TEST_F(StitchJobTest, RequestsThatCannotRunAreAnsweredBeforeAnythingStarts) {
  Stitcher stitcher;
  struct Case {
    JobRequest request;
    std::string outputDir;
    JobStatus status;
    std::string message;
  };
  const std::string a = noiseJpeg("a.jpg", 1);
  const std::string missing = (dir_ / "pano.txt").string();
  const std::string plainFile = file("plain", "x");
  const Case cases[] = {
      {{JobKind::OpenImages, {a}}, dir_.string(), JobStatus::Refused, "Please select 2 or more images"},
      {{JobKind::OpenDescription, {missing}}, dir_.string(), JobStatus::Failed, "File does not exist: " + missing},
      {{JobKind::OpenImages, {a, a}}, (dir_ / "gone").string(), JobStatus::Failed, (dir_ / "gone").string()},
      {{JobKind::OpenImages, {a, a}}, plainFile, JobStatus::Failed, plainFile},
  };
  for (const Case& c : cases) {
    JobSettings settings = settings_;
    settings.outputDir = c.outputDir;
    const JobOutcome outcome = runStitchJob(stitcher, c.request, settings, nullptr);
    EXPECT_EQ(outcome.status, c.status) << c.message;
    EXPECT_NE(outcome.message.find(c.message), std::string::npos) << outcome.message;
  }
  EXPECT_FALSE(stitcher.hasImageSet);
  EXPECT_FALSE(fs::exists(dir_ / "log.txt"));
}

TEST_F(StitchJobTest, CorruptPhotographFailsNamingItAndKeepsEarlierOutputs) {
  const std::string good = noiseJpeg("good.jpg", 2);
  const std::string bad = file("bad.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10) + std::string(300, 'q'));
  const std::string oldPano = file("pano.jpg", "an earlier panorama");
  const std::string oldText = file("pano.txt", "an earlier description");
  file("log.txt", "an earlier log\n");

  Stitcher stitcher;
  JobOutcome outcome = runStitchJob(stitcher, {JobKind::OpenImages, {good, bad}}, settings_, nullptr);
  EXPECT_EQ(outcome.status, JobStatus::Failed);
  EXPECT_NE(outcome.message.find(bad), std::string::npos) << outcome.message;
  EXPECT_EQ(readFile(oldPano), "an earlier panorama");
  EXPECT_EQ(readFile(oldText), "an earlier description");
  EXPECT_FALSE(fs::exists(dir_ / "pano.txt.part"));
  EXPECT_FALSE(fs::exists(dir_ / "pano.jpg.part"));
  // A new image set starts the log afresh, and the failure is in it.
  const std::string log = readFile(dir_ / "log.txt");
  EXPECT_EQ(log.find("an earlier log"), std::string::npos);
  EXPECT_NE(log.find(bad), std::string::npos) << log;

  // The Stitcher stays usable, and Start repeats the whole run on the list.
  EXPECT_FALSE(stitcher.jobRunning);
  EXPECT_TRUE(stitcher.hasImageSet);
  EXPECT_TRUE(stitcher.fullRunRequired);
  EXPECT_FALSE(stitcher.progress.renderOnly);
  EXPECT_EQ(stitcher.progress.display, nullptr);
  outcome = runStitchJob(stitcher, {JobKind::Start, {}}, settings_, nullptr);
  EXPECT_EQ(outcome.status, JobStatus::Failed);
  EXPECT_NE(outcome.message.find(bad), std::string::npos) << outcome.message;
  EXPECT_EQ(readFile(oldPano), "an earlier panorama");
}

// A display that, like the desktop program's event pump, delivers a second
// command while the job runs.
class ReenteringDisplay : public ProgressDisplay {
 public:
  ReenteringDisplay(Stitcher& stitcher, const JobSettings& settings, JobRequest request)
      : stitcher_(stitcher), settings_(settings), request_(std::move(request)) {}
  void setStageText(const std::string&) override {}
  void setStageBar(int, int) override {}
  void setOverallBar(int, int) override {}
  void pumpEvents() override {
    ++pumps;
    inner.push_back(runStitchJob(stitcher_, request_, settings_, this));
  }
  int pumps = 0;
  std::vector<JobOutcome> inner;

 private:
  Stitcher& stitcher_;
  JobSettings settings_;
  JobRequest request_;
};

// A photograph cut short decodes with its missing part grey; the report of
// the run names it with the library's warning, whatever became of it. On
// several threads the warning of a photograph decoded on a worker reaches
// the job all the same, in the log's usual place, and --strict refuses it.
TEST_F(StitchJobTest, APhotographCutShortIsNamedInTheReport) {
  const std::string first = noiseJpeg("first.jpg", 3);
  const std::string second = noiseJpeg("second.jpg", 5);
  const std::string full = readFile(noiseJpeg("cut.jpg", 4));
  const std::string cut = file("cut.jpg", full.substr(0, full.size() / 2));

  std::string singleLog;
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    Stitcher stitcher;
    stitcher.options.threads = threads;
    const JobOutcome outcome =
        runStitchJob(stitcher, {JobKind::OpenImages, {first, second, cut}}, settings_, nullptr);
    EXPECT_EQ(outcome.status, JobStatus::NoMatches);
    ASSERT_EQ(outcome.warnings.size(), 1u);
    EXPECT_EQ(outcome.warnings[0], cut + ": Premature end of JPEG file");
    ASSERT_EQ(outcome.stitch.photographs.size(), 3u);
    EXPECT_EQ(outcome.stitch.photographs[0].detail, "");
    EXPECT_EQ(outcome.stitch.photographs[2].name, cut);
    EXPECT_EQ(outcome.stitch.photographs[2].detail, "Premature end of JPEG file");
    const std::string log = readFile(dir_ / "log.txt");
    EXPECT_NE(log.find("  Image 2\nWarning: " + cut + ": Premature end of JPEG file\n"), std::string::npos) << log;
    // Up to verification: its random draws continue from one run of the
    // process to the next.
    const std::string untilVerification = log.substr(0, log.find("[ Performing RANSAC ]"));
    if (threads == 1) singleLog = untilVerification;
    EXPECT_EQ(untilVerification, singleLog);

    JobSettings strict = settings_;
    strict.strict = true;
    Stitcher strictStitcher;
    strictStitcher.options.threads = threads;
    const JobOutcome refused =
        runStitchJob(strictStitcher, {JobKind::OpenImages, {first, second, cut}}, strict, nullptr);
    EXPECT_EQ(refused.status, JobStatus::Failed);
    EXPECT_NE(refused.message.find(cut + ": Premature end of JPEG file"), std::string::npos) << refused.message;
  }
}

TEST_F(StitchJobTest, SecondJobWhileOneRunsIsRefused) {
  const std::string a = noiseJpeg("a.jpg", 3);
  const std::string b = noiseJpeg("b.jpg", 4);
  const std::string oldPano = file("pano.jpg", "an earlier panorama");
  const JobRequest requests[] = {{JobKind::Start, {}}, {JobKind::OpenImages, {a, b}}};
  for (const JobRequest& request : requests) {
    Stitcher stitcher;
    ReenteringDisplay display(stitcher, settings_, request);
    const JobOutcome outcome = runStitchJob(stitcher, {JobKind::OpenImages, {a, b}}, settings_, &display);
    ASSERT_GT(display.pumps, 0);
    for (const JobOutcome& inner : display.inner) {
      EXPECT_EQ(inner.status, JobStatus::Refused);
      EXPECT_NE(inner.message.find("already running"), std::string::npos) << inner.message;
    }
    // The outer job ran undisturbed: two pictures of noise share nothing.
    EXPECT_EQ(outcome.status, JobStatus::NoMatches);
    EXPECT_EQ(outcome.message, "No image matches found");
    EXPECT_FALSE(stitcher.jobRunning);
    EXPECT_EQ(stitcher.images.imageNames, (std::vector<std::string>{a, b}));
  }
  EXPECT_EQ(readFile(oldPano), "an earlier panorama");
  EXPECT_FALSE(fs::exists(dir_ / "pano.txt"));
  EXPECT_NE(readFile(dir_ / "log.txt").find(" No image matches found\n"), std::string::npos);
}

TEST_F(StitchJobTest, EndToEndWritesPanoramaThenRerendersAndKeepsFilesWhole) {
  SW_REQUIRE_SHARED_DATA();
  const fs::path weir = kData / "weir";
  Stitcher stitcher;
  stitcher.options.renderOptions.outputWidth = 400;
  const std::vector<std::string> names = {(weir / "weir_1.jpg").string(), (weir / "weir_2.jpg").string(),
                                          (weir / "weir_3.jpg").string()};
  JobOutcome outcome = runStitchJob(stitcher, {JobKind::OpenImages, names}, settings_, nullptr);
  ASSERT_EQ(outcome.status, JobStatus::Written) << outcome.message;
  EXPECT_EQ(fs::path(outcome.panoramaPath), dir_ / "pano.jpg");
  EXPECT_EQ(fs::path(outcome.descriptionPath), dir_ / "pano.txt");
  EXPECT_TRUE(outcome.message.empty());
  EXPECT_FALSE(stitcher.fullRunRequired);
  // Three photographs: each feature has two others to match into. The
  // setting itself stays as given.
  EXPECT_EQ(outcome.stitch.matchesPerFeature, 2);
  EXPECT_EQ(stitcher.options.featureOptions.matchesPerFeature, FeatureOptions{}.matchesPerFeature);
  EXPECT_EQ(outcome.stitch.imageCount, 3);
  EXPECT_EQ(outcome.stitch.panoramaImageCount, 3);
  EXPECT_EQ(readFile(dir_ / "pano.jpg").substr(0, 2), "\xFF\xD8");
  // The render summary tells the size of the picture written, and the
  // options show it afterwards.
  {
    ASSERT_TRUE(outcome.stitch.rendered);
    const RenderSummary& used = outcome.stitch.render;
    Image written;
    written.loadJpeg(outcome.panoramaPath);
    EXPECT_EQ(used.width, 400);
    EXPECT_EQ(used.width, written.cols);
    EXPECT_EQ(used.height, written.rows);
    EXPECT_GE(used.blockCount, 1);
    EXPECT_EQ(stitcher.options.renderOptions.outputHeight, used.height);
    EXPECT_EQ(stitcher.options.renderOptions.thetaMin, used.extent.thetaMin);
    EXPECT_EQ(stitcher.options.renderOptions.phiMax, used.extent.phiMax);
    EXPECT_FLOAT_EQ(used.thetaStep, (used.extent.thetaMax - used.extent.thetaMin) / (used.width - 1));
  }
  const std::string description = readFile(dir_ / "pano.txt");
  EXPECT_EQ(description.find(names[0] + "\n"), 0u);
  const std::string firstLog = readFile(dir_ / "log.txt");
  EXPECT_NE(firstLog.find("[ Render Panorama ]\n"), std::string::npos);

  // Render-only with another blending: appended to the log, no matching.
  stitcher.options.renderOptions.blendMode = BlendMode::Linear;
  outcome = runStitchJob(stitcher, {JobKind::Start, {}}, settings_, nullptr);
  ASSERT_EQ(outcome.status, JobStatus::Written) << outcome.message;
  const std::string secondLog = readFile(dir_ / "log.txt");
  EXPECT_EQ(secondLog.find(firstLog), 0u) << "Start appends to the log";
  EXPECT_EQ(secondLog.find(" SIFT Image memory = ", firstLog.size()), std::string::npos);
  EXPECT_FALSE(stitcher.progress.renderOnly);

  // The picture cannot be put in place: the job fails naming it, and the
  // description written beside it is neither left behind nor renamed over
  // the earlier one.
  fs::remove(dir_ / "pano.jpg");
  fs::create_directory(dir_ / "pano.jpg");
  file("pano.txt", "earlier description");
  outcome = runStitchJob(stitcher, {JobKind::Start, {}}, settings_, nullptr);
  EXPECT_EQ(outcome.status, JobStatus::Failed);
  EXPECT_NE(outcome.message.find((dir_ / "pano.jpg").string()), std::string::npos) << outcome.message;
  EXPECT_EQ(readFile(dir_ / "pano.txt"), "earlier description");
  EXPECT_FALSE(fs::exists(dir_ / "pano.txt.part"));
  EXPECT_FALSE(fs::exists(dir_ / "pano.jpg.part"));
  EXPECT_FALSE(stitcher.fullRunRequired) << "the cameras are still good for another render";
  fs::remove(dir_ / "pano.jpg");

  // Cameras only: the description is rewritten, no picture appears.
  stitcher.orientOnly = true;
  outcome = runStitchJob(stitcher, {JobKind::Start, {}}, settings_, nullptr);
  ASSERT_EQ(outcome.status, JobStatus::Written) << outcome.message;
  EXPECT_TRUE(outcome.panoramaPath.empty());
  EXPECT_FALSE(fs::exists(dir_ / "pano.jpg"));
  EXPECT_EQ(readFile(dir_ / "pano.txt").find(names[0] + "\n"), 0u);

  // Loading the description renders it again without matching, and starts
  // the log afresh.
  stitcher.orientOnly = false;
  Stitcher loader;
  loader.options.renderOptions.outputWidth = 300;
  fs::copy_file(dir_ / "pano.txt", dir_ / "saved.txt");
  outcome = runStitchJob(loader, {JobKind::OpenDescription, {(dir_ / "saved.txt").string()}}, settings_, nullptr);
  ASSERT_EQ(outcome.status, JobStatus::Written) << outcome.message;
  EXPECT_TRUE(fs::exists(dir_ / "pano.jpg"));
  EXPECT_EQ(loader.images.imageNames, names);
  EXPECT_EQ(readFile(dir_ / "log.txt").find(firstLog), std::string::npos);
}

// A display that spoils a photograph once the cameras are being adjusted,
// after its features were taken and before it is rendered, as a user who
// deletes a file during a long job would.
class SpoilingDisplay : public ProgressDisplay {
 public:
  explicit SpoilingDisplay(fs::path victim) : victim_(std::move(victim)) {}
  void setStageText(const std::string& text) override {
    if (!spoiled && text == "Final Bundle Adjustment") {
      std::ofstream(victim_, std::ios::binary | std::ios::trunc) << "no longer a photograph";
      spoiled = true;
    }
  }
  void setStageBar(int, int) override {}
  void setOverallBar(int, int) override {}
  bool spoiled = false;

 private:
  fs::path victim_;
};

TEST_F(StitchJobTest, EndToEndPhotographLostWhileRenderingKeepsTheCameras) {
  SW_REQUIRE_SHARED_DATA();
  std::vector<std::string> names;
  for (const char* name : {"weir_1.jpg", "weir_2.jpg"}) {
    fs::copy_file(kData / "weir" / name, dir_ / name);
    names.push_back((dir_ / name).string());
  }
  Stitcher stitcher;
  stitcher.options.renderOptions.outputWidth = 300;
  // Too little memory to keep the feature images: rendering reads the
  // photographs again.
  stitcher.options.maxMemory = 4u << 20;
  SpoilingDisplay display(dir_ / "weir_2.jpg");
  const JobOutcome outcome = runStitchJob(stitcher, {JobKind::OpenImages, names}, settings_, &display);
  ASSERT_TRUE(display.spoiled);
  EXPECT_EQ(outcome.status, JobStatus::Failed);
  EXPECT_NE(outcome.message.find(names[1]), std::string::npos) << outcome.message;
  // Registration had finished: the cameras stay good for a render-only
  // job, though nothing was written.
  EXPECT_FALSE(stitcher.fullRunRequired);
  EXPECT_FALSE(stitcher.jobRunning);
  EXPECT_FALSE(fs::exists(dir_ / "pano.jpg"));
  EXPECT_FALSE(fs::exists(dir_ / "pano.txt"));

  // With the photograph back, Start renders the cameras found before.
  fs::copy_file(kData / "weir" / "weir_2.jpg", dir_ / "weir_2.jpg", fs::copy_options::overwrite_existing);
  const std::string firstLog = readFile(dir_ / "log.txt");
  const JobOutcome again = runStitchJob(stitcher, {JobKind::Start, {}}, settings_, nullptr);
  ASSERT_EQ(again.status, JobStatus::Written) << again.message;
  EXPECT_EQ(again.stitch.matchesPerFeature, 0) << "no matching ran";
  const std::string secondLog = readFile(dir_ / "log.txt");
  EXPECT_EQ(secondLog.find(firstLog), 0u);
  EXPECT_EQ(secondLog.find(" SIFT Image memory = ", firstLog.size()), std::string::npos) << secondLog;
  EXPECT_TRUE(fs::exists(dir_ / "pano.jpg"));
}

// A render that the settings make impossible fails after the cameras were
// found; the cameras stay, and Start with a usable setting only renders.
// A failure before the cameras exist still asks for the whole run.
TEST_F(StitchJobTest, EndToEndRenderFailureKeepsTheCamerasForStart) {
  SW_REQUIRE_SHARED_DATA();
  const fs::path weir = kData / "weir";
  const std::vector<std::string> names = {(weir / "weir_1.jpg").string(), (weir / "weir_2.jpg").string()};
  Stitcher stitcher;
  // The weir pair is more than twice as wide as high: at the largest height
  // its width is beyond what a JPEG file holds, which only the cameras can
  // tell.
  stitcher.options.renderOptions.outputSizeMode = OutputSizeMode::Height;
  stitcher.options.renderOptions.outputHeight = 100000;
  JobOutcome outcome = runStitchJob(stitcher, {JobKind::OpenImages, names}, settings_, nullptr);
  ASSERT_EQ(outcome.status, JobStatus::Failed);
  EXPECT_NE(outcome.message.find("more than the 65500 pixels a side that a JPEG file can hold"), std::string::npos)
      << outcome.message;
  EXPECT_EQ(outcome.stitch.status, StitchStatus::Failed);
  EXPECT_EQ(outcome.stitch.panoramaImageCount, 2);
  EXPECT_FALSE(outcome.stitch.rendered);
  EXPECT_FALSE(stitcher.fullRunRequired);
  EXPECT_FALSE(fs::exists(dir_ / "pano.jpg"));
  const std::string firstLog = readFile(dir_ / "log.txt");
  EXPECT_NE(firstLog.find("[ Render Panorama ]\n"), std::string::npos);
  EXPECT_NE(firstLog.find(outcome.message + "\n"), std::string::npos) << firstLog;

  stitcher.options.renderOptions.outputSizeMode = OutputSizeMode::Width;
  stitcher.options.renderOptions.outputWidth = 300;
  outcome = runStitchJob(stitcher, {JobKind::Start, {}}, settings_, nullptr);
  ASSERT_EQ(outcome.status, JobStatus::Written) << outcome.message;
  EXPECT_EQ(outcome.stitch.render.width, 300);
  const std::string secondLog = readFile(dir_ / "log.txt");
  EXPECT_EQ(secondLog.find(firstLog), 0u);
  EXPECT_EQ(secondLog.find(" SIFT Image memory = ", firstLog.size()), std::string::npos) << "render only";
  EXPECT_NE(secondLog.find(" Render Block Size = ", firstLog.size()), std::string::npos);
  EXPECT_FALSE(stitcher.progress.renderOnly);
}

// The photographs the feature stage kept as decoded serve the render (at
// the exposure pair's own scale it reads them by windows, where photographs
// decoded from their files would be kept whole for every block), and they
// go when the run ends, with the kept working arrays: an idle desktop
// program holds neither.
TEST_F(StitchJobTest, PhotographsKeptAsDecodedServeTheRenderAndGoWithTheRun) {
  SW_REQUIRE_SHARED_DATA();
  const fs::path exposure = kData / "exposure";
  Stitcher stitcher;
  stitcher.options.renderOptions.outputSizeMode = OutputSizeMode::Width;
  stitcher.options.renderOptions.outputWidth = 2788;
  ByteImage output;
  std::ostringstream log;
  const StitchOutcome outcome = stitcher.run(
      "", {(exposure / "exposure_error_1.jpg").string(), (exposure / "exposure_error_2.jpg").string()}, output, log);
  ASSERT_EQ(outcome.status, StitchStatus::Done) << outcome.message;
  ASSERT_TRUE(outcome.rendered);
  EXPECT_GT(outcome.render.sourceWindows, 0);
  EXPECT_EQ(output.cols, 2788);
  EXPECT_TRUE(stitcher.images.photographBytes.empty());
  EXPECT_EQ(keptStorageBytes(), 0u);
}

// What the Stitcher itself reports, without the job around it and without
// reading its state flags.
TEST_F(StitchJobTest, StitcherOutcomes) {
  const std::string a = noiseJpeg("a.jpg", 5);
  const std::string b = noiseJpeg("b.jpg", 6);
  const std::string bad = file("bad.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10) + std::string(300, 'q'));
  const std::string missing = (dir_ / "missing.txt").string();
  struct Case {
    const char* name;
    std::vector<std::string> images;  // a full run over these, or
    std::string description;          // a description to load
    StitchStatus status;
    std::string message;
  };
  const Case cases[] = {
      {"noise", {a, b}, "", StitchStatus::NoMatches, "No image matches found"},
      {"corrupt photograph", {a, bad}, "", StitchStatus::Failed, bad},
      {"missing description", {}, missing, StitchStatus::Failed, "File does not exist: " + missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stitcher stitcher;
    ByteImage output;
    std::ostringstream log;
    const StitchOutcome outcome = c.description.empty() ? stitcher.run("", c.images, output, log)
                                                        : stitcher.loadDescription("", c.description, output, log);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE(outcome.message.find(c.message), std::string::npos) << outcome.message;
    if (c.status == StitchStatus::Failed) {
      EXPECT_EQ(outcome.message.rfind("Stitching failed: ", 0), 0u);
    }
    EXPECT_EQ(outcome.imageCount, static_cast<int>(c.images.size()));
    EXPECT_EQ(outcome.panoramaImageCount, 0);
    // The corrupt photograph is named in the report; the noise matches
    // nothing.
    if (std::string(c.name) == "corrupt photograph") {
      ASSERT_EQ(outcome.photographs.size(), 1u);
      EXPECT_EQ(outcome.photographs[0].name, bad);
      EXPECT_EQ(outcome.photographs[0].fate, PhotographFate::Unreadable);
      EXPECT_EQ(outcome.photographs[0].detail, outcome.message);
    } else if (std::string(c.name) == "noise") {
      ASSERT_EQ(outcome.photographs.size(), 2u);
      for (const PhotographReport& report : outcome.photographs)
        EXPECT_EQ(report.fate, PhotographFate::NoVerifiedMatch);
    }
    EXPECT_FALSE(outcome.rendered);
    EXPECT_TRUE(output.empty());
  }
}

// Raises the job's cancel flag when a stage text starting with the given
// words is first shown.
class CancellingDisplay : public ProgressDisplay {
 public:
  CancellingDisplay(CancelFlag& flag, std::string stage) : flag_(flag), stage_(std::move(stage)) {}
  void setStageText(const std::string& text) override {
    if (text.rfind(stage_, 0) == 0) flag_.store(true);
  }
  void setStageBar(int, int) override {}
  void setOverallBar(int, int) override {}

 private:
  CancelFlag& flag_;
  std::string stage_;
};

// Cancel before registration ends leaves a full run to do; cancel while
// rendering keeps the cameras. Either way nothing is written, the earlier
// outputs stay, and the log says why the job ended.
TEST_F(StitchJobTest, EndToEndCancelWritesNothingAndKeepsRegisteredCameras) {
  SW_REQUIRE_SHARED_DATA();
  const fs::path weir = kData / "weir";
  const std::vector<std::string> names = {(weir / "weir_1.jpg").string(), (weir / "weir_2.jpg").string()};
  const struct {
    const char* stage;
    bool camerasKept;
  } cases[] = {{"Matching SIFT features", false}, {"Rendering block", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    file("pano.jpg", "earlier picture");
    file("pano.txt", "earlier description");
    Stitcher stitcher;
    stitcher.options.renderOptions.outputWidth = 300;
    CancelFlag cancel{false};
    CancellingDisplay display(cancel, c.stage);
    settings_.cancel = &cancel;
    const JobOutcome outcome = runStitchJob(stitcher, {JobKind::OpenImages, names}, settings_, &display);
    EXPECT_EQ(outcome.status, JobStatus::Cancelled);
    EXPECT_EQ(outcome.message, "Stitching cancelled; nothing was written");
    EXPECT_EQ(outcome.stitch.status, StitchStatus::Cancelled);
    EXPECT_EQ(stitcher.fullRunRequired, !c.camerasKept);
    EXPECT_FALSE(stitcher.jobRunning);
    EXPECT_EQ(readFile(dir_ / "pano.jpg"), "earlier picture");
    EXPECT_EQ(readFile(dir_ / "pano.txt"), "earlier description");
    EXPECT_FALSE(fs::exists(dir_ / "pano.txt.part"));
    EXPECT_NE(readFile(dir_ / "log.txt").find("Stitching cancelled; nothing was written\n"), std::string::npos);
    if (c.camerasKept) {
      // The cameras found before the cancel render on Start.
      cancel.store(false);
      const JobOutcome again = runStitchJob(stitcher, {JobKind::Start, {}}, settings_, nullptr);
      EXPECT_EQ(again.status, JobStatus::Written) << again.message;
      EXPECT_EQ(again.stitch.matchesPerFeature, 0) << "no matching ran";
    }
  }
  // A flag raised before the job starts stops it at its first step.
  CancelFlag raised{true};
  settings_.cancel = &raised;
  Stitcher stitcher;
  EXPECT_EQ(runStitchJob(stitcher, {JobKind::OpenImages, names}, settings_, nullptr).status, JobStatus::Cancelled);
}

// What the job reports about each photograph of the weir set, whose
// picture of noise matches nothing.
TEST_F(StitchJobTest, EndToEndReportsEachPhotograph) {
  SW_REQUIRE_SHARED_DATA();
  const fs::path weir = kData / "weir";
  std::vector<std::string> names;
  for (const char* name : {"weir_noise.jpg", "weir_1.jpg", "weir_2.jpg", "weir_3.jpg"})
    names.push_back((weir / name).string());
  Stitcher stitcher;
  stitcher.options.renderOptions.outputWidth = 300;
  const JobOutcome outcome = runStitchJob(stitcher, {JobKind::OpenImages, names}, settings_, nullptr);
  ASSERT_EQ(outcome.status, JobStatus::Written) << outcome.message;
  ASSERT_EQ(outcome.stitch.photographs.size(), 4u);
  const PhotographFate expected[] = {PhotographFate::NoVerifiedMatch, PhotographFate::Used, PhotographFate::Used,
                                     PhotographFate::Used};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(outcome.stitch.photographs[k].name, names[k]);
    EXPECT_EQ(outcome.stitch.photographs[k].fate, expected[k]) << names[k];
  }
  // A render of the same cameras reports the same.
  const JobOutcome again = runStitchJob(stitcher, {JobKind::Start, {}}, settings_, nullptr);
  ASSERT_EQ(again.status, JobStatus::Written) << again.message;
  ASSERT_EQ(again.stitch.photographs.size(), 4u);
  EXPECT_EQ(again.stitch.photographs[0].fate, PhotographFate::NoVerifiedMatch);
}

// Every panorama: a cancel while the second renders keeps the first as
// written, names it, and leaves the cameras of both for a render-only
// Start, which writes both and says which panorama holds each photograph.
TEST_F(StitchJobTest, EndToEndEveryPanoramaCancelledInTheSecondKeepsTheFirst) {
  SW_REQUIRE_SHARED_DATA();
  std::vector<std::string> names;
  for (const char* name : {"weir/weir_1.jpg", "budapest/budapest1.jpg", "weir/weir_2.jpg", "budapest/budapest2.jpg",
                           "budapest/budapest3.jpg"})
    names.push_back((kData / name).string());
  Stitcher stitcher;
  stitcher.options.allPanoramas = true;
  stitcher.options.renderOptions.outputWidth = 300;
  CancelFlag cancel{false};
  CancellingDisplay display(cancel, "Rendering block 1 of 1 (panorama 2 of 2)");
  settings_.cancel = &cancel;
  const JobOutcome cut = runStitchJob(stitcher, {JobKind::OpenImages, names}, settings_, &display);
  EXPECT_EQ(cut.status, JobStatus::Cancelled);
  ASSERT_EQ(cut.panoramas.size(), 1u);
  EXPECT_EQ(cut.panoramas[0].photographs,
            (std::vector<std::string>{names[1], names[3], names[4]}));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "pano.jpg"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "pano.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "pano_2.jpg"));
  EXPECT_FALSE(fs::exists(dir_ / "pano_2.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "pano_2.txt.part"));
  EXPECT_FALSE(stitcher.fullRunRequired);
  ASSERT_EQ(stitcher.otherPanoramas.size(), 1u);
  // The first panorama's cameras are the current ones again.
  EXPECT_EQ(stitcher.images.panoramaImages, (std::vector<int>{1, 3, 4}));

  cancel.store(false);
  const JobOutcome again = runStitchJob(stitcher, {JobKind::Start, {}}, settings_, nullptr);
  ASSERT_EQ(again.status, JobStatus::Written) << again.message;
  EXPECT_EQ(again.stitch.matchesPerFeature, 0) << "no matching ran";
  ASSERT_EQ(again.panoramas.size(), 2u);
  EXPECT_EQ(again.panoramas[1].number, 2);
  EXPECT_EQ(again.panoramas[1].descriptionPath, (dir_ / "pano_2.txt").string());
  EXPECT_EQ(again.panoramas[1].photographs, (std::vector<std::string>{names[0], names[2]}));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "pano_2.jpg"));
  const int panoramaOf[] = {2, 1, 2, 1, 1};
  ASSERT_EQ(again.stitch.photographs.size(), names.size());
  for (size_t k = 0; k < names.size(); ++k) {
    EXPECT_EQ(again.stitch.photographs[k].fate, PhotographFate::Used) << names[k];
    EXPECT_EQ(again.stitch.photographs[k].panorama, panoramaOf[k]) << names[k];
  }
  // The options show the first panorama's render, not the second's.
  EXPECT_EQ(stitcher.options.renderOptions.outputHeight, again.panoramas[0].height);
}

TEST(StitchableNames, FilterKeepsOrderAndDropsWhatCannotBeStitched) {
  const fs::path dir = fs::path(SW_BINARY_DIR) / "spine_job_test" / "names";
  fs::remove_all(dir);
  fs::create_directories(dir / "folder.jpg");
  for (const char* name :
       {"b.jpg", "a.JPG", "pano.jpg", "photo.Jpg", "notes.txt", "c.jpg", "x.jpg.bak", "d.jpeg", "e.JPEG", "f.Jpeg"})
    std::ofstream(dir / name) << "x";
  std::vector<std::string> names;
  for (const char* name : {"b.jpg", "a.JPG", "pano.jpg", "photo.Jpg", "notes.txt", "missing.jpg", "folder.jpg",
                           "c.jpg", "x.jpg.bak", "d.jpeg", "e.JPEG", "f.Jpeg", "missing.jpeg"})
    names.push_back((dir / name).string());
  std::vector<std::string> dropped;
  const std::vector<std::string> kept = keepStitchableNames(names, &dropped);
  // Substring tests on the whole path, as the file dialog's names are: the
  // first name stays first.
  EXPECT_EQ(kept, (std::vector<std::string>{names[0], names[1], names[7], names[8], names[9], names[10]}));
  EXPECT_EQ(dropped,
            (std::vector<std::string>{names[2], names[3], names[4], names[5], names[6], names[11], names[12]}));
  EXPECT_EQ(keepStitchableNames(names), kept);
  fs::remove_all(dir);
}

TEST(StitchableNames, DescriptionNames) {
  struct Case {
    const char* name;
    bool description;
  };
  const Case cases[] = {{"pano.txt", true},  {"PANO.TXT", true},  {"a.ast", true},    {"B.AST", true},
                        {"pano.Txt", false}, {"a.jpg", false},    {"x.txt.jpg", true}, {"", false},
                        {"dir.ast/a", true}, {"notes.text", false}};
  for (const Case& c : cases) EXPECT_EQ(isDescriptionName(c.name), c.description) << c.name;
}

}  // namespace
}  // namespace sw
