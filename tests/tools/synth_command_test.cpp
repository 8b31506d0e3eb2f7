/*
 * Checks the view-making command from its argument list to the files it leaves on disk.
 * parseSynthArguments turns the arguments into SynthOptions, planViews turns those into named
 * views with rotations, and runSynthesis takes the same options and writes the JPEG pictures and
 * truth.txt. The parsing and planning tests touch no files, while the tests that run the synthesis
 * share a fixture that makes a private folder and a small sphere map first. Pictures are compared
 * by brightness ratios with tolerances, because JPEG does not keep samples exactly.
 */
#include "tools/synth_command.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/image.h"
#include "image/jpeg_io.h"
#include "numerics/constants.h"
#include "pipeline/description.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

// Values may begin with a minus sign, as in --rows -20,0,25, without being taken for options.
// Repeated --view options add up in order.
TEST(SynthCommandTest, ParsesEveryOption) {
  SynthOptions o = parseSynthArguments({"sphere.jpg", "out", "--focal", "350.5", "--size", "300x400", "--ring", "6",
                                        "--rows", "-20,0,25", "--view", "10,20,30", "--view", "-45,5", "--prefix",
                                        "shot", "--exposure", "0.5,1.25", "--vignetting", "0.3"});
  EXPECT_EQ(o.spherePath, "sphere.jpg");
  EXPECT_EQ(o.outputDir, "out");
  EXPECT_EQ(o.focal, 350.5f);
  EXPECT_EQ(o.rows, 300);
  EXPECT_EQ(o.cols, 400);
  EXPECT_EQ(o.ring, 6);
  EXPECT_EQ(o.ringPitches, (std::vector<double>{-20, 0, 25}));
  ASSERT_EQ(o.views.size(), 2u);
  EXPECT_EQ(o.views[0], (std::array<double, 3>{10, 20, 30}));
  // Roll may be left out of a view: -45,5 becomes yaw -45, pitch 5, roll 0.
  EXPECT_EQ(o.views[1], (std::array<double, 3>{-45, 5, 0}));
  EXPECT_EQ(o.prefix, "shot");
  EXPECT_EQ(o.exposures, (std::vector<double>{0.5, 1.25}));
  EXPECT_EQ(o.vignetting, 0.3);

  // Portrait exchanges the roles of the two numbers: 300x400 above gave 300 rows by 400 columns,
  // while 480x640 here gives 640 rows by 480 columns.
  SynthOptions portrait = parseSynthArguments({"a.jpg", "b", "--portrait", "--size", "480x640"});
  EXPECT_EQ(portrait.rows, 640);
  EXPECT_EQ(portrait.cols, 480);
  // A request for help is accepted without the two paths that are otherwise required.
  EXPECT_TRUE(parseSynthArguments({"--help"}).helpRequested);
}

// Each case pairs an argument list with text the error message has to contain. That is usually the
// rejected value, but the option itself when its value is missing, and OUTDIR when the second path
// is.
TEST(SynthCommandTest, BadArgumentsNameTheOffendingValue) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"a.jpg", "out", "--focal", "wide"}, "wide"},
      {{"a.jpg", "out", "--focal", "-3"}, "-3"},
      {{"a.jpg", "out", "--focal"}, "--focal"},
      {{"a.jpg", "out", "--size", "480"}, "480"},
      {{"a.jpg", "out", "--size", "0x10"}, "0"},
      {{"a.jpg", "out", "--ring", "2.5"}, "2.5"},
      {{"a.jpg", "out", "--rows", "10,95"}, "10,95"},
      {{"a.jpg", "out", "--view", "1,2,3,4"}, "1,2,3,4"},
      {{"a.jpg", "out", "--view", "1,x"}, "x"},
      {{"a.jpg", "out", "--prefix", "two words"}, "two words"},
      {{"a.jpg", "out", "--zoom", "2"}, "--zoom"},
      {{"a.jpg", "out", "--exposure", "1,0"}, "1,0"},
      {{"a.jpg", "out", "--exposure", "-1"}, "-1"},
      {{"a.jpg", "out", "--vignetting", "1.5"}, "1.5"},
      {{"a.jpg"}, "OUTDIR"},
  };
  for (const auto& [args, named] : cases) {
    SCOPED_TRACE(named);
    try {
      parseSynthArguments(args);
      // Records a failure without throwing, so the handler below is not entered and the remaining
      // cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
    }
  }
}

TEST(SynthCommandTest, DefaultRingOverlapsItsNeighbours) {
  SynthOptions o = parseSynthArguments({"a.jpg", "out"});
  std::vector<SyntheticView> views = planViews(o);
  ASSERT_EQ(views.size(), 8u);
  EXPECT_EQ(views[0].name, "view_00.jpg");
  EXPECT_EQ(views[7].name, "view_07.jpg");
  // Horizontal field wider than the 45-degree step between neighbours.
  const double field = 2 * std::atan(0.5 * views[0].cols / views[0].focal) * 180 / kPiDouble;
  // The bound is 58.5 degrees, which leaves neighbours at least 13.5 degrees of shared field.
  EXPECT_GT(field, 45 * 1.3);
  EXPECT_LT(field, 100.5);
  // Yaw steps of 45 degrees from 0, kept within (-180, 180]: the fifth view
  // looks backwards along -z, the sixth at -135 degrees.
  EXPECT_NEAR(views[4].R.at(2, 2), -1.0f, 1e-6f);
  EXPECT_NEAR(views[5].R.at(2, 1), static_cast<float>(std::sin(-135 * kPiDouble / 180)), 1e-6f);
}

// Three ring positions at two pitches give views 0 to 5, one whole pitch after the other, and the
// explicit view follows as number 6. Numbering therefore runs on across both kinds.
TEST(SynthCommandTest, RingsComeFirstThenExplicitViews) {
  SynthOptions o = parseSynthArguments({"a.jpg", "out", "--ring", "3", "--rows", "-30,30", "--view", "0,90",
                                        "--focal", "100", "--prefix", "p"});
  std::vector<SyntheticView> views = planViews(o);
  ASSERT_EQ(views.size(), 7u);
  EXPECT_EQ(views[6].name, "p_06.jpg");
  for (const SyntheticView& v : views) EXPECT_EQ(v.focal, 100.0f);
  // Viewing direction x component is -sin(pitch).
  EXPECT_NEAR(views[0].R.at(2, 0), 0.5f, 1e-6f);
  // View 3 is the first at pitch 30, hence -sin(30) = -0.5; views 0 to 2 have pitch -30 and give
  // +0.5.
  EXPECT_NEAR(views[3].R.at(2, 0), -0.5f, 1e-6f);
  EXPECT_NEAR(views[6].R.at(2, 0), -1.0f, 1e-6f);

  // Explicit views alone make no ring.
  EXPECT_EQ(planViews(parseSynthArguments({"a.jpg", "out", "--view", "0,0"})).size(), 1u);
}

class SynthRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id and test name together keep runs in parallel apart. Ids can be reused, so
    // leftovers of an earlier run are removed before the folder is made.
    dir_ = fs::temp_directory_path() / ("sw_synth_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A small colourful sphere map.
    ByteImage sphere(64, 128, 3);
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 128; ++c) {
        uint8_t* p = sphere.pixel(r, c);
        // The largest values are 2 * 127 = 254 and 4 * 63 = 252, so both ramps fit a byte without
        // wrapping.
        p[0] = static_cast<uint8_t>(2 * c);
        p[1] = static_cast<uint8_t>(4 * r);
        // A checkerboard of 8 by 8 pixel squares: row 0, column 8 gives 0 + 1, which is odd, so
        // 220.
        p[2] = static_cast<uint8_t>((r / 8 + c / 8) % 2 ? 220 : 30);
      }
    spherePath_ = (dir_ / "sphere.jpg").string();
    sphere.writeJpeg(spherePath_, 95);
  }
  // GoogleTest calls this even after a failed ASSERT has ended the test body early.
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string spherePath_;
};

TEST_F(SynthRunTest, WritesViewsAndTruth) {
  // Neither level of this folder exists yet, so the run has to create both.
  const std::string out = (dir_ / "made" / "here").string();
  SynthOptions o = parseSynthArguments({spherePath_, out, "--ring", "3", "--size", "20x30"});
  std::ostringstream log;
  runSynthesis(o, log);
  for (const char* name : {"view_00.jpg", "view_01.jpg", "view_02.jpg"}) {
    Image view;
    view.loadJpeg((fs::path(out) / name).string());
    EXPECT_EQ(view.size(), (ImageSize{20, 30, 3})) << name;
  }
  // The truth is read back through the description reader, which ties the written layout to what
  // that reader accepts.
  std::ifstream truth(fs::path(out) / "truth.txt");
  ImageSet back;
  readDescription(truth, back);
  EXPECT_EQ(back.imageNames, (std::vector<std::string>{"view_00.jpg", "view_01.jpg", "view_02.jpg"}));
  EXPECT_EQ(back.panoramaImages, (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(back.imageSizes.size(), 3u);
  EXPECT_EQ(back.imageSizes[2].rows, 20);
  EXPECT_EQ(back.imageSizes[2].cols, 30);
  // No partial file may remain beside the finished one.
  EXPECT_FALSE(fs::exists(fs::path(out) / "truth.txt.part"));
}

// Exposure factors scale each view's samples, cycling over the views: a
// darkened and a brightened view of the same camera keep their ratio.
TEST_F(SynthRunTest, ExposureFactorsScaleTheViewsInTurn) {
  const std::string out = (dir_ / "exposed").string();
  std::ostringstream log;
  runSynthesis(parseSynthArguments({spherePath_, out, "--view", "0,0", "--view", "0,0", "--view", "0,0", "--size",
                                    "16x16", "--exposure", "0.5,1"}),
               log);
  std::vector<double> means;
  for (const char* name : {"view_00.jpg", "view_01.jpg", "view_02.jpg"}) {
    Image view;
    view.loadJpeg((fs::path(out) / name).string());
    double sum = 0;
    for (float v : view.data) sum += v;
    means.push_back(sum / static_cast<double>(view.data.size()));
  }
  // Two factors for three views are used as 0.5, 1, 0.5. The cameras are identical, so the factors
  // alone set the ratios.
  EXPECT_NEAR(means[0] / means[1], 0.5, 0.03);
  EXPECT_NEAR(means[2] / means[1], 0.5, 0.03);
}

// Vignetting darkens a view towards its corners: the corners keep 1 - V of
// the brightness of the same view without it, the centre all of it.
TEST_F(SynthRunTest, VignettingDarkensTheCorners) {
  std::ostringstream log;
  Image plain, dark;
  // The second character tells the runs apart below: "0" has only its terminating zero there,
  // which selects plain, while "0.4" has the point, which selects dark.
  for (const char* v : {"0", "0.4"}) {
    const std::string out = (dir_ / (std::string("vignetting") + v)).string();
    runSynthesis(parseSynthArguments({spherePath_, out, "--view", "0,0", "--size", "33x33", "--vignetting", v}),
                 log);
    (v[1] ? dark : plain).loadJpeg((fs::path(out) / "view_00.jpg").string());
  }
  // Gives the sum over a 3 by 3 block and all channels. Only blocks of equal size are divided by
  // each other, so the sample count cancels.
  auto mean = [](const Image& image, int r0, int c0) {
    double sum = 0;
    for (int r = r0; r < r0 + 3; ++r)
      for (int c = c0; c < c0 + 3; ++c)
        for (int ch = 0; ch < image.channels; ++ch) sum += *image.pixel(r, c, ch);
    return sum;
  };
  EXPECT_NEAR(mean(dark, 15, 15) / mean(plain, 15, 15), 1.0, 0.03);
  // The corner blocks' mean squared distance is 0.88 of the corners'.
  EXPECT_NEAR(mean(dark, 0, 0) / mean(plain, 0, 0), 1.0 - 0.4 * 0.88, 0.04);
  EXPECT_NEAR(mean(dark, 30, 30) / mean(plain, 30, 30), 1.0 - 0.4 * 0.88, 0.04);
}

TEST_F(SynthRunTest, FailuresNameTheFile) {
  const std::string missing = (dir_ / "missing.jpg").string();
  std::ostringstream log;
  try {
    runSynthesis(parseSynthArguments({missing, (dir_ / "out").string()}), log);
    ADD_FAILURE() << "no error";
  } catch (const JpegError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
  }

  // An output folder that cannot be made because a file is in the way.
  const std::string blocked = (dir_ / "file" / "sub").string();
  // The temporary stream closes at the end of this statement, so a regular file already stands
  // where a parent folder is needed when the run starts.
  std::ofstream(dir_ / "file") << "x";
  try {
    runSynthesis(parseSynthArguments({spherePath_, blocked, "--ring", "1", "--size", "8x8"}), log);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(blocked), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace sw
