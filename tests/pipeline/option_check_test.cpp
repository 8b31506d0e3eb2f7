/*
 * Checks that option validation, the option table and the job runner agree. The first tests break
 * single fields of StitchOptions and compare the exact text from Check(), where an empty string
 * means the options pass. The table tests walk userOptions() and drive the entries' get and set,
 * partly through that same Check(). The last test hands a refused value to runStitchJob and looks
 * at the outcome, the Stitcher and the folder. Since texts are compared exactly, a changed label,
 * limit or number format in the options must be changed here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

#include "image/image.h"
#include "pipeline/option_table.h"
#include "pipeline/stitch_job.h"
#include "pipeline/stitch_options.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

// Comparisons such as NaN < min and NaN > max are both false, so a plain range test would let it
// through; the cases below expect a message of its own.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
// Infinity does lie outside a range, yet the cases expect the "finite number" text, so that rule
// has to speak before the range does.
constexpr float kInf = std::numeric_limits<float>::infinity();

// The cases below start from default options and change them slightly. They can blame the change
// for the message only while the defaults themselves give none.
TEST(OptionCheck, DefaultsPass) {
  EXPECT_EQ(FeatureOptions{}.Check(), "");
  EXPECT_EQ(RansacOptions{}.Check(), "");
  EXPECT_EQ(BundleOptions{}.Check(), "");
  EXPECT_EQ(RenderOptions{}.Check(), "");
  EXPECT_EQ(StitchOptions{}.Check(), "");
}

// Each case breaks one field the way a stage would be broken by it; the
// record's own Check and the whole options' Check give the same message.
TEST(OptionCheck, EveryRecordRefusesWhatBreaksItsStage) {
  // The change is applied to fresh default options, and the message is the complete text expected
  // back. Messages use display units, not stored ones: a siftScale of -0.25 is shown as -25%, and
  // a phiMax of 7 radians as about 401 degrees. Casts put numbers into enum fields that lie
  // outside the choices, such as 2 where 0..1 exist. Some cases break a rule between two fields:
  // autoAlphaMin 40 is refused because of the maximum of 30, and 100000 bands at sigma 5 because
  // the margin, 15 pixels for each band, reaches 1500000.
  const struct {
    std::function<void(StitchOptions&)> change;
    const char* message;
  } cases[] = {
      // Features.
      {[](StitchOptions& o) { o.featureOptions.nearestNeighbours = 0; }, "Nearest neighbours: 0 must be between 1 and 1000"},
      {[](StitchOptions& o) { o.featureOptions.matchRatio = kNan; }, "Match ratio: nan must be a finite number"},
      {[](StitchOptions& o) { o.featureOptions.pairMatchRatio = 0.0f; }, "Pair match ratio: 0 must be greater than 0"},
      {[](StitchOptions& o) { o.featureOptions.siftSizeMode = static_cast<SiftSizeMode>(2); },
       "Feature image size mode: 2 is not one of the choices 0..1"},
      {[](StitchOptions& o) { o.featureOptions.siftMinDim = -1; },
       "Feature image min dim: -1 must be between 16 and 100000"},
      {[](StitchOptions& o) { o.featureOptions.siftMinDim = 0; }, "Feature image min dim: 0 must be between 16 and 100000"},
      {[](StitchOptions& o) { o.featureOptions.smallImageMinDim = 0; },
       "Gain image min dim: 0 must be between 1 and 100000"},
      {[](StitchOptions& o) { o.featureOptions.siftScale = -0.25f; },
       "Feature image scale: -25% must be greater than 0%"},
      {[](StitchOptions& o) { o.featureOptions.detectorStartMode = static_cast<DetectorStart>(-1); },
       "Detector start mode: -1 is not one of the choices 0..2"},
      {[](StitchOptions& o) { o.featureOptions.siftMemoryBudget = -1; },
       "Feature memory budget: -1 must be between 0 and 2147483647"},
      // Verification.
      {[](StitchOptions& o) { o.ransacOptions.inlierDistance = 0.0f; }, "Inlier distance: 0 must be greater than 0"},
      {[](StitchOptions& o) { o.ransacOptions.ransacAlpha = 1e30f; }, "Alpha: 1e+30 must be between 0 and 100000"},
      {[](StitchOptions& o) { o.ransacOptions.ransacBeta = kInf; }, "Beta: inf must be a finite number"},
      {[](StitchOptions& o) { o.ransacOptions.autoAlphaMin = 40.0f; },
       "Automatic alpha min: 40 must not exceed Automatic alpha max (30)"},
      {[](StitchOptions& o) { o.ransacOptions.candidatesPerImage = 0; },
       "Candidates per image: 0 must be between 1 and 100000"},
      {[](StitchOptions& o) { o.ransacOptions.ransacMaxIterations = 2000000000; },
       "Max iterations: 2000000000 must be between 0 and 100000"},
      {[](StitchOptions& o) { o.ransacOptions.maxScaleChange = 0.5f; }, "Max scale change: 0.5 must be between 1 and 1000000"},
      {[](StitchOptions& o) { o.ransacOptions.turnBeta = -0.1f; }, "Turn beta: -0.1 must be between 0 and 1000"},
      // Registration and adjustment.
      {[](StitchOptions& o) { o.bundleOptions.maxIterations = -1; }, "Bundle iterations: -1 must be between 0 and 100000"},
      {[](StitchOptions& o) { o.bundleOptions.maxLmTries = 0; }, "LM tries: 0 must be between 1 and 100000"},
      {[](StitchOptions& o) { o.bundleOptions.lambdaFactor = 1.0f; }, "Lambda factor: 1 must be greater than 1"},
      {[](StitchOptions& o) { o.bundleOptions.initialFocal = 0.0f; }, "Initial focal length: 0 must be greater than 0"},
      {[](StitchOptions& o) { o.bundleOptions.focalSigmaFactor = 0.0f; }, "Focal sigma factor: 0 must be greater than 0"},
      {[](StitchOptions& o) { o.bundleOptions.rotationSigma = kNan; }, "Rotation sigma: nan must be a finite number"},
      {[](StitchOptions& o) { o.bundleOptions.robustKind = static_cast<RobustKind>(3); },
       "Robust kind: 3 is not one of the choices 0..2"},
      {[](StitchOptions& o) { o.bundleOptions.finalRobustThreshold = -1.0f; },
       "Final robust threshold: -1 must be greater than 0"},
      {[](StitchOptions& o) { o.bundleOptions.finalRobustThresholdMode = static_cast<ThresholdMode>(2); },
       "Final robust threshold mode: 2 is not one of the choices 0..1"},
      {[](StitchOptions& o) { o.bundleOptions.convergedIterations = 1000000; },
       "Converged iterations: 1000000 must be between 0 and 100000"},
      {[](StitchOptions& o) { o.bundleOptions.outlierFactor = 0.0f; }, "Outlier factor: 0 must be greater than 0"},
      {[](StitchOptions& o) { o.bundleOptions.refineFinerLevels = 31; }, "Refine finer levels: 31 must be between 0 and 30"},
      {[](StitchOptions& o) { o.bundleOptions.refinedRobustThreshold = 0; }, "Refined robust threshold: 0 must be greater than 0"},
      {[](StitchOptions& o) { o.bundleOptions.refineMemory = 0; }, "Refine memory: 0 must be greater than 0"},
      // Orientation and rendering.
      {[](StitchOptions& o) { o.renderOptions.thetaMin = kNan; }, "Theta min: nan degrees must be a finite number"},
      {[](StitchOptions& o) { o.renderOptions.phiMax = 7.0f; },
       "Phi max: 401.07043 degrees must be between -360 degrees and 360 degrees"},
      {[](StitchOptions& o) { o.renderOptions.phiMin = 1.5707964f; },
       "Phi min: 90 degrees must be less than Phi max (90 degrees)"},
      {[](StitchOptions& o) { o.renderOptions.outputSizeMode = static_cast<OutputSizeMode>(3); },
       "Output size mode: 3 is not one of the choices 0..2"},
      {[](StitchOptions& o) { o.renderOptions.outputWidth = -1; }, "Output width: -1 must be between 2 and 100000"},
      {[](StitchOptions& o) { o.renderOptions.outputHeight = 1 << 30; },
       "Output height: 1073741824 must be between 2 and 100000"},
      {[](StitchOptions& o) { o.renderOptions.outputWidth = 0; }, "Output width: 0 must be between 2 and 100000"},
      {[](StitchOptions& o) { o.renderOptions.outputHeight = 1; }, "Output height: 1 must be between 2 and 100000"},
      {[](StitchOptions& o) { o.renderOptions.outputScale = 0.0f; }, "Output scale: 0% must be greater than 0%"},
      {[](StitchOptions& o) { o.renderOptions.outputScale = 1e20f; }, "Output scale: 1e+22% must be at most 100000%"},
      // A blur of sigma 0 has an infinite centre tap.
      {[](StitchOptions& o) { o.renderOptions.resampleBlurFactor = 0.0f; },
       "Resample blur factor: 0 must be greater than 0"},
      {[](StitchOptions& o) { o.renderOptions.blendBands = -3; }, "Blending bands: -3 must be between 2 and 100000"},
      {[](StitchOptions& o) { o.renderOptions.blendSigma = -5.0f; }, "Blending sigma: -5 must be greater than 0"},
      {[](StitchOptions& o) { o.renderOptions.blendSigma = 0.0f; }, "Blending sigma: 0 must be greater than 0"},
      {[](StitchOptions& o) { o.renderOptions.blendBands = 100000; },
       "Blending bands: 100000 with Blending sigma 5 gives a blending margin of 1500000 pixels, more than 4096"},
      {[](StitchOptions& o) { o.renderOptions.imageRotation = static_cast<ImageRotation>(4); },
       "Image rotation: 4 is not one of the choices 0..3"},
      {[](StitchOptions& o) { o.renderOptions.blendMode = static_cast<BlendMode>(-1); },
       "Blending mode: -1 is not one of the choices 0..2"},
      {[](StitchOptions& o) { o.renderOptions.maxBlockSize = 0; }, "Max block size: 0 must be between 1 and 65536"},
      {[](StitchOptions& o) { o.renderOptions.minBlockSize = 10000; },
       "Min block size: 10000 must be between 1 and 8192"},
      {[](StitchOptions& o) { o.renderOptions.jpegQuality = 101; }, "JPEG quality: 101 must be between 0 and 100"},
      {[](StitchOptions& o) { o.renderOptions.psi = -kInf; }, "Psi: -inf degrees must be a finite number"},
      {[](StitchOptions& o) { o.renderOptions.gainSigma = 0.0f; }, "Gain sigma: 0 must be greater than 0"},
      {[](StitchOptions& o) { o.renderOptions.gainMean = -1.0f; }, "Gain mean: -1 must be greater than 0"},
      {[](StitchOptions& o) { o.renderOptions.gainImageMinSize = 0; },
       "Gain image min size: 0 must be between 1 and 100000"},
      {[](StitchOptions& o) { o.renderOptions.outputFormat = static_cast<OutputFormat>(2); },
       "Output format: 2 is not one of the choices 0..1"},
      {[](StitchOptions& o) { o.renderOptions.sampleBits = SampleBits::Sixteen; },
       "Bits per sample: 16 bits per sample need the TIFF format; a JPEG file holds 8"},
      {[](StitchOptions& o) { o.renderOptions.tileIndex = o.renderOptions.tileCount = 2; },
       "Output format: tiles are written as TIFF files; choose the TIFF format"},
      {[](StitchOptions& o) {
         // TIFF is chosen so that the rule of the case above, tiles need TIFF, is met and only the
         // tile number is wrong: 5 of 4.
         o.renderOptions.outputFormat = OutputFormat::Tiff;
         o.renderOptions.tileIndex = 5;
         o.renderOptions.tileCount = 4;
       },
       "Tile: 5 must be between 1 and 4"},
      {[](StitchOptions& o) { o.renderOptions.tileCount = -1; }, "Tile count: -1 must be between 0 and 10000"},
      // The whole run.
      {[](StitchOptions& o) { o.maxMemory = 0; }, "Memory (GB): 0 must be greater than 0"},
      {[](StitchOptions& o) { o.siftMemoryShare = 1.5f; }, "Feature memory share: 1.5 must be at most 1"},
      {[](StitchOptions& o) { o.threads = -1; }, "Threads: -1 must be between 0 and 256"},
  };
  for (const auto& c : cases) {
    // All cases share the same assertions, so the trace is what tells which one failed.
    SCOPED_TRACE(c.message);
    StitchOptions options;
    c.change(options);
    EXPECT_EQ(options.Check(), c.message);
    // A record that passes adds an empty string, so the joined text equals the message only when a
    // single record refuses. Two refusing records would give two messages run together and fail
    // the comparison.
    const std::string records = options.featureOptions.Check() + options.ransacOptions.Check() +
                                options.bundleOptions.Check() + options.renderOptions.Check();
    // Empty for maxMemory, siftMemoryShare and threads: these fields sit in StitchOptions itself,
    // so only the whole options' Check can refuse them.
    if (!records.empty()) {
      EXPECT_EQ(records, c.message) << "one record alone refuses it";
    }
  }
}

// The ranges the help and the README show are the ones the check applies.
TEST(OptionTable, ShownRangesAreTheCheckedOnes) {
  for (const UserOption& option : userOptions()) {
    // Only entries that show a range promise one, so the others are not held to their min and max
    // here.
    if (!option.showRange) continue;
    SCOPED_TRACE(option.name);
    // Both ends belong to the range: each must pass with the other options left at their defaults,
    // apart from the sigma below.
    for (const double inside : {option.min, option.max}) {
      StitchOptions options;
      // With a sigma this small the blending margin stays 0 at any number of
      // bands.
      options.renderOptions.blendSigma = 0.1f;
      // Set after the sigma, so that an entry which writes blendSigma itself is still tested with
      // its own value.
      option.set(options, inside);
      EXPECT_EQ(options.Check(), "") << inside;
    }
    // Whole numbers step by 1, the smallest change they can hold. Other kinds step by a thousandth
    // of their range: for 0 to 1 the values tried are -0.001 and 1.001.
    const double step = option.kind == OptionKind::Integer ? 1.0 : (option.max - option.min) * 1e-3;
    for (const double outside : {option.min - step, option.max + step}) {
      StitchOptions options;
      option.set(options, outside);
      const std::string message = options.Check();
      // Compares addresses, so the lookup has to return the entry in the table itself, not a copy.
      // It also ties the message to its option: a refusal that leads to another entry fails.
      EXPECT_EQ(findOptionForMessage(message), &option) << outside << ": " << message;
    }
  }
}

TEST(OptionTable, EveryEntryIsComplete) {
  // Kept as std::string so that duplicates are found by their text; insert() returns false in
  // second when the text is already there.
  std::set<std::string> names, controls, flags;
  for (const UserOption& option : userOptions()) {
    SCOPED_TRACE(option.name);
    EXPECT_TRUE(names.insert(option.name).second) << "names are unique";
    EXPECT_TRUE(controls.insert(option.control).second) << "controls are unique";
    // An assertion that ends the test, because both are called further down and an empty one
    // cannot be.
    ASSERT_TRUE(option.get && option.set);
    EXPECT_NE(option.label, nullptr);
    // Choices and their labels are two separate lists, so adding to one means adding to the other.
    if (option.kind == OptionKind::Choice) {
      EXPECT_EQ(option.choices.size(), option.choiceLabels.size());
    }
    // Angle entries are exempt: they may share a flag with another entry, and below they may have
    // a flag without help text of their own.
    if (option.flag && option.kind != OptionKind::Angle) {
      EXPECT_TRUE(flags.insert(option.flag).second);
    }
    if (option.flag) {
      EXPECT_TRUE(option.help || option.kind == OptionKind::Angle);
    }
    // The implied option is named by its control, as text the compiler cannot check; renaming a
    // control without updating this reference fails here.
    if (option.implies) {
      EXPECT_NE(findOptionByControl(option.implies), nullptr);
    }
    // A stored default survives set(get()).
    StitchOptions options;
    option.set(options, option.get(options));
    // The comparison is exact, so a unit conversion in get must be undone by set without the value
    // drifting.
    EXPECT_EQ(option.get(options), option.get(StitchOptions{}));
  }
}

// The README's option table is the table's: regenerate it with the rows
// printed here when an option changes.
TEST(OptionTable, ReadmeListsTheTable) {
  std::ifstream in(fs::path(SW_SOURCE_DIR) / "README.md");
  // Stops here if the file cannot be opened; otherwise the empty text would be reported as a table
  // with outdated rows.
  ASSERT_TRUE(in.is_open());
  std::stringstream readme;
  readme << in.rdbuf();
  const std::string rows = optionReadmeRows();
  // The search text begins with the table's separator line, so a row placed ahead of the generated
  // ones fails just as a changed row does.
  EXPECT_NE(readme.str().find("|---|---|---|\n" + rows), std::string::npos)
      << "The README's option table should start with these rows:\n"
      << rows;
}

// Gives each test a folder that serves as both the place of the input pictures and the job's
// output folder, so whatever a job writes there shows up beside the inputs.
class OptionCheckJob : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(SW_BINARY_DIR) / "option_check_job" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // After a failure the folder stays for inspection; the next run of the same test clears it in
    // SetUp.
    if (!HasFailure()) fs::remove_all(dir_);
  }
  // Writes a small JPEG and returns its full path, ready to pass to a job. The bytes climb in
  // steps of 7 and wrap at 256, so byte 36 is 252 and byte 37 is 3, which gives a pattern instead
  // of a flat area.
  std::string grey(const std::string& name) const {
    ByteImage image(64, 64, 3);
    for (size_t k = 0; k < image.data.size(); ++k) image.data[k] = static_cast<uint8_t>(k * 7);
    const std::string path = (dir_ / name).string();
    image.writeJpeg(path, 90);
    return path;
  }
  fs::path dir_;
};

// Options a stage would break on stop the job before it reads, writes or
// changes anything: no log, no outputs, the Stitcher as it was.
TEST_F(OptionCheckJob, BadOptionsStopTheJobBeforeAnything) {
  // The pictures really exist, so a failed job cannot be put down to unreadable input.
  const std::vector<std::string> names = {grey("a.jpg"), grey("b.jpg")};
  JobSettings settings;
  settings.outputDir = dir_.string();
  // With a file log in the same folder, a log opened before the options are checked would leave a
  // file that the listing below finds.
  settings.logDestination = LogDestination::File;
  // The two kinds need different starting points: OpenImages gets file names and no image set,
  // Start gets no names but a Stitcher marked as having a set.
  for (const JobKind kind : {JobKind::OpenImages, JobKind::Start}) {
    Stitcher stitcher;
    stitcher.hasImageSet = kind == JobKind::Start;
    // A rendering option, yet opening images must be refused for it too: the check covers the
    // whole options, not just those the requested job would use.
    stitcher.options.renderOptions.blendSigma = -5.0f;
    const JobOutcome outcome = runStitchJob(stitcher, {kind, kind == JobKind::Start ? std::vector<std::string>{} : names},
                                            settings, nullptr);
    EXPECT_EQ(outcome.status, JobStatus::Failed);
    EXPECT_EQ(outcome.message, "Blending sigma: -5 must be greater than 0");
    // The refused value must stay as it was given, neither clamped nor reset to the default.
    EXPECT_EQ(stitcher.options.renderOptions.blendSigma, -5.0f);
    // The expected value is the one set before the call, so the flag must be neither raised by
    // OpenImages nor dropped by Start.
    EXPECT_EQ(stitcher.hasImageSet, kind == JobKind::Start);
    EXPECT_FALSE(stitcher.jobRunning);
    // A set, because directory_iterator gives no fixed order. The folder is not emptied between
    // the two kinds, so the second listing would also show anything the first job left.
    std::set<std::string> present;
    for (const auto& item : fs::directory_iterator(dir_)) present.insert(item.path().filename().string());
    EXPECT_EQ(present, (std::set<std::string>{"a.jpg", "b.jpg"}));
  }
}

}  // namespace
}  // namespace sw
