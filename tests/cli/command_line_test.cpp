/*
 * Checks how arguments turn into the inputs, settings and stitching options of a CommandLine,
 * which messages refuse bad ones, and what the terminal shows as stages pass. The parsing tests
 * call the parser in this process, so a refusal arrives as a thrown UsageError and not as an exit
 * status. The progress tests send updates through a ProgressReporter to a TerminalProgress that
 * writes into a string. There begin() has to attach the display before the first update, and
 * finish() comes before the text is read.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/terminal_progress.h"
#include "pipeline/option_conversions.h"

namespace sw {
namespace {

// The list holds the arguments alone, without the program's name in front. Taking it by value lets
// a test pass a braced list directly.
CommandLine parse(std::vector<std::string> args) { return parseCommandLine(args); }

TEST(CommandLine, DefaultsAndInputsInOrder) {
  // The names are deliberately out of alphabetical order, so a parser that sorted its inputs would
  // fail here.
  const CommandLine line = parse({"c.jpg", "a.jpg", "b.jpg"});
  EXPECT_EQ(line.inputs, (std::vector<std::string>{"c.jpg", "a.jpg", "b.jpg"}));
  EXPECT_EQ(line.settings.logDestination, LogDestination::Nowhere);
  EXPECT_EQ(line.settings.outputDir, ".");
  EXPECT_FALSE(line.camerasOnly || line.rerender || line.open || line.help || line.version);
  EXPECT_FALSE(line.settings.strict);
  EXPECT_TRUE(line.options.featureOptions.applyExifOrientation);
  const StitchOptions defaults;
  EXPECT_EQ(line.options.renderOptions.outputWidth, defaults.renderOptions.outputWidth);
  EXPECT_EQ(line.options.maxMemory, defaults.maxMemory);
  // Parsing plain file names must not disturb any option that would force a full run; a freshly
  // built StitchOptions is the yardstick.
  EXPECT_FALSE(changeRequiresFullRun(defaults, line.options));
}

TEST(CommandLine, OptionsInDialogUnits) {
  // Values are given in the units a user types: degrees, percent and gigabytes. Both ways of
  // attaching a value occur, as --theta 90 and as --phi=-45, where the minus sign must not be read
  // as the start of another option.
  const CommandLine line =
      parse({"--height", "900", "--blend", "linear", "--gain", "--no-auto-crop", "--no-straighten", "--theta", "90",
             "--phi=-45", "--psi", "180", "--rotate", "ccw", "--feature-scale", "50%", "--alpha", "12.5", "--beta",
             "0.3", "--iterations", "800", "--memory", "2.0", "--quality", "90", "--log", "file", "--output-dir",
             "out", "--cameras-only", "--rerender", "--open", "--refine", "--no-pair-neighbours", "--no-turn-check",
             "--no-loop-check", "--ignore-exif", "--strict", "--one-focal-length", "x.jpg", "y.jpg"});
  const RenderOptions& r = line.options.renderOptions;
  EXPECT_EQ(r.outputSizeMode, OutputSizeMode::Height);
  EXPECT_EQ(r.outputHeight, 900);
  EXPECT_EQ(r.blendMode, BlendMode::Linear);
  EXPECT_TRUE(r.gainCompensation);
  EXPECT_FALSE(r.autoCrop);
  EXPECT_FALSE(r.autoStraighten);
  // Degrees are stored as radians in single precision, 90 becoming 1.5707964. The comparison is
  // exact, so a conversion that rounds differently by one float step fails.
  EXPECT_EQ(r.theta, 1.5707964f);
  EXPECT_EQ(r.phi, -0.78539819f);
  EXPECT_EQ(r.psi, 3.1415927f);
  EXPECT_EQ(r.imageRotation, ImageRotation::Anticlockwise);
  EXPECT_EQ(r.jpegQuality, 90);
  EXPECT_EQ(line.options.featureOptions.siftSizeMode, SiftSizeMode::Scale);
  EXPECT_FLOAT_EQ(line.options.featureOptions.siftScale, 0.5f);
  EXPECT_FLOAT_EQ(line.options.ransacOptions.ransacAlpha, 12.5f);
  EXPECT_FLOAT_EQ(line.options.ransacOptions.ransacBeta, 0.3f);
  EXPECT_EQ(line.options.ransacOptions.ransacMaxIterations, 800);
  EXPECT_FALSE(line.options.featureOptions.pairwiseCandidates);
  EXPECT_FALSE(line.options.ransacOptions.turnCheck);
  EXPECT_FALSE(line.options.ransacOptions.loopCheck);
  // A gigabyte is 1024 * 1024 * 1024 bytes, so 2.0 gives 2147483648. That is one more than a
  // signed 32-bit integer holds, hence the unsigned literal.
  EXPECT_EQ(line.options.maxMemory, 2147483648u);
  EXPECT_EQ(line.settings.logDestination, LogDestination::File);
  EXPECT_EQ(line.settings.outputDir, "out");
  EXPECT_TRUE(line.camerasOnly && line.rerender && line.open);
  EXPECT_TRUE(line.settings.strict);
  EXPECT_TRUE(line.options.bundleOptions.refine);
  EXPECT_TRUE(line.options.bundleOptions.sharedFocal);
  EXPECT_FALSE(line.options.featureOptions.applyExifOrientation);
  EXPECT_TRUE(parse({"--version"}).version);
  // Of two opposite switches the later one wins: --refine turns refinement on and --no-refine
  // after it turns it off again.
  EXPECT_FALSE(parse({"--refine", "--no-refine", "x.jpg"}).options.bundleOptions.refine);
  EXPECT_FALSE(parse({"--one-focal-length", "--no-one-focal-length", "x.jpg"}).options.bundleOptions.sharedFocal);
  EXPECT_EQ(line.inputs, (std::vector<std::string>{"x.jpg", "y.jpg"}));
}

TEST(CommandLine, ValuesSelectTheirChoiceAsInTheDialog) {
  // The modes are held as the integer values of their enumerators, so reordering one of those
  // enums changes what these rows mean.
  struct Case {
    std::vector<std::string> args;
    int sizeMode, blendMode, siftSizeMode;
    bool gain, autoCrop;
  };
  // The last option of a competing pair decides: --width after --scale goes back to mode 0, and
  // --auto-crop after --crop restores automatic cropping. A detail option does not override an
  // explicit choice: --bands leaves --blend none in force in either order, and --gain-sigma leaves
  // --no-gain in force. Without such a choice, --gain-mean switches gain compensation on by
  // itself.
  const Case cases[] = {
      {{"--scale", "25%"}, 2, 2, 0, false, true},
      {{"--scale", "25", "--width", "800"}, 0, 2, 0, false, true},
      {{"--blend", "none", "--bands", "4"}, 0, 0, 0, false, true},
      {{"--bands", "4", "--blend", "none"}, 0, 0, 0, false, true},
      {{"--blend", "linear"}, 0, 1, 0, false, true},
      {{"--blend", "linear", "--blend-sigma", "3"}, 0, 1, 0, false, true},
      {{"--gain-mean", "1.2"}, 0, 2, 0, true, true},
      {{"--no-gain", "--gain-sigma", "0.2"}, 0, 2, 0, false, true},
      {{"--feature-scale", "25%", "--feature-min-dim", "300"}, 0, 2, 0, false, true},
      {{"--crop", "-90", "90", "-45", "45"}, 0, 2, 0, false, false},
      {{"--crop", "-90", "90", "-45", "45", "--auto-crop"}, 0, 2, 0, false, true},
  };
  for (const Case& c : cases) {
    // These rows name no photograph, and parsing still succeeds. Requiring inputs is therefore not
    // the parser's job, and the tests of the built program cover it.
    const CommandLine line = parse(c.args);
    const RenderOptions& r = line.options.renderOptions;
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    EXPECT_EQ(static_cast<int>(r.outputSizeMode), c.sizeMode) << what;
    EXPECT_EQ(static_cast<int>(r.blendMode), c.blendMode) << what;
    EXPECT_EQ(static_cast<int>(line.options.featureOptions.siftSizeMode), c.siftSizeMode) << what;
    EXPECT_EQ(r.gainCompensation, c.gain) << what;
    EXPECT_EQ(r.autoCrop, c.autoCrop) << what;
  }
  // The four crop values are theta min, theta max, phi min and phi max in degrees, stored as
  // radians: -90 becomes -1.5707964 and 45 becomes 0.78539819.
  const RenderOptions crop = parse({"--crop", "-90", "90", "-45", "45"}).options.renderOptions;
  EXPECT_EQ(crop.thetaMin, -1.5707964f);
  EXPECT_EQ(crop.thetaMax, 1.5707964f);
  EXPECT_EQ(crop.phiMax, 0.78539819f);
  // A scale without a percent sign is still a percentage, so 5 means 0.05 of full size and not
  // five times.
  EXPECT_FLOAT_EQ(parse({"--scale", "5"}).options.renderOptions.outputScale, 0.05f);
}

TEST(CommandLine, BadUsageNamesOptionAndValue) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> mentions;
  };
  // Each row lists fragments that must all appear in one message, so the wording around them may
  // change freely. The value 1e39 is a valid number but exceeds the largest float, about 3.4e38,
  // which is why its message says inf. Tile numbers run from 1 to N, so both 0/4 and 5/4 are
  // refused. Asking for 16 bits alone fails because the default format is not TIFF.
  const Case cases[] = {
      {{"--width", "abc"}, {"--width", "abc"}},
      {{"--width", "100001"}, {"--width", "2", "100000"}},
      {{"--bands", "1"}, {"--bands", "2", "100000"}},
      {{"--quality", "101"}, {"--quality", "0", "100"}},
      {{"--iterations", "-5"}, {"--iterations", "100000"}},
      {{"--feature-min-dim", "1.5"}, {"--feature-min-dim", "1.5"}},
      {{"--blend", "fancy"}, {"--blend", "fancy", "multiband"}},
      {{"--rotate", "90"}, {"--rotate", "90", "ccw"}},
      {{"--log", "syslog"}, {"--log", "syslog"}},
      {{"--scale", "0%"}, {"--scale", "0%"}},
      {{"--scale", "big"}, {"--scale", "big"}},
      {{"--memory", "8"}, {"--memory", "8"}},
      {{"--memory", "0"}, {"--memory", "0"}},
      {{"--theta", "north"}, {"--theta", "north"}},
      {{"--crop", "1", "2", "3"}, {"--crop"}},
      {{"--gain-sigma"}, {"--gain-sigma"}},
      {{"--frobnicate"}, {"--frobnicate"}},
      {{"--ignore-exif=yes"}, {"--ignore-exif"}},
      {{"--gain=yes"}, {"--gain"}},
      {{"--blend-sigma", "-5"}, {"Blending sigma: -5 must be greater than 0 (--blend-sigma)"}},
      {{"--crop", "10", "-10", "-5", "5"}, {"Theta min: 10 degrees must be less than Theta max", "(--crop)"}},
      {{"--gain-mean", "1e39"}, {"Gain mean: inf must be a finite number (--gain-mean)"}},
      {{"--format", "png"}, {"--format", "png", "jpeg|tiff"}},
      {{"--bits", "12"}, {"--bits", "12", "8|16"}},
      {{"--bits", "16"}, {"Bits per sample: 16 bits per sample need the TIFF format", "(--bits)"}},
      {{"--tile", "5/4"}, {"--tile", "5/4", "tile I of N"}},
      {{"--tile", "0/4"}, {"--tile", "0/4"}},
      {{"--tile", "2"}, {"--tile", "\"2\""}},
      {{"--tile", "1/x"}, {"--tile", "1/x"}},
      {{"--tile", "1/2", "--format", "jpeg"}, {"tiles are written as TIFF files", "(--format)"}},
  };
  for (const Case& c : cases) {
    // Accepting the arguments is recorded as a failure without ending the loop, so the remaining
    // rows still run. An exception of another type is not caught here and fails the test.
    try {
      parse(c.args);
      ADD_FAILURE() << c.args[0] << " was accepted";
    } catch (const UsageError& e) {
      const std::string message = e.what();
      for (const std::string& m : c.mentions) EXPECT_NE(message.find(m), std::string::npos) << message;
    }
  }
}

TEST(CommandLine, TilesAndAssembly) {
  // The tile number is stored as typed, counting from 1, so 2/4 gives index 2 of 4. A count of 0
  // stands for a render that is not split.
  const CommandLine tile = parse({"--tile", "2/4", "pano.txt"});
  EXPECT_EQ(tile.options.renderOptions.tileIndex, 2);
  EXPECT_EQ(tile.options.renderOptions.tileCount, 4);
  // Tiles are TIFF files without being told.
  EXPECT_EQ(tile.options.renderOptions.outputFormat, OutputFormat::Tiff);
  EXPECT_FALSE(tile.assemble);
  const CommandLine whole = parse({"--format", "tiff", "--bits", "16", "pano.txt"});
  EXPECT_EQ(whole.options.renderOptions.tileCount, 0);
  EXPECT_EQ(whole.options.renderOptions.sampleBits, SampleBits::Sixteen);
  const CommandLine join = parse({"--assemble", "pano.tile-2.tif", "pano.tile-1.tif"});
  EXPECT_TRUE(join.assemble);
  // Tiles to join keep the order they were given in, even with the second before the first.
  EXPECT_EQ(join.inputs, (std::vector<std::string>{"pano.tile-2.tif", "pano.tile-1.tif"}));
  // The gains step is an action of its own: it renders no tile.
  const CommandLine gains = parse({"--gain", "--tile-gains", "pano.txt"});
  EXPECT_TRUE(gains.tileGains);
  EXPECT_TRUE(gains.options.renderOptions.gainCompensation);
  EXPECT_EQ(gains.options.renderOptions.tileCount, 0);
  EXPECT_FALSE(tile.tileGains);
  const std::string help = usageText();
  for (const char* option : {"--format", "--bits", "--tile I/N", "--assemble", "--tile-gains"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(CommandLine, DoubleDashEndsOptions) {
  // After the double dash a name that starts with dashes is an input and not an unknown option.
  // The separator itself is dropped, and a lone dash is kept as a name.
  const CommandLine line = parse({"--", "--odd name.jpg", "-"});
  EXPECT_EQ(line.inputs, (std::vector<std::string>{"--odd name.jpg", "-"}));
}

TEST(CommandLine, HelpListsEveryOptionWithDefaults) {
  // The names are written out by hand, so a new option is checked only after it has been added to
  // this list.
  const std::string help = usageText();
  for (const char* option :
       {"--width", "--height", "--scale", "--blend", "--bands", "--blend-sigma", "--gain", "--no-gain", "--gain-sigma",
        "--gain-mean", "--auto-crop", "--no-auto-crop", "--crop", "--straighten", "--no-straighten", "--theta",
        "--phi", "--psi", "--rotate", "--feature-min-dim", "--feature-scale", "--alpha", "--beta", "--iterations",
        "--memory", "--quality", "--log", "--output-dir", "--cameras-only", "--rerender", "--strict", "--open",
        "--refine", "--no-refine", "--pair-neighbours", "--no-pair-neighbours", "--turn-check", "--no-turn-check",
        "--loop-check", "--no-loop-check", "--one-focal-length", "--no-one-focal-length", "--help"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  for (const char* value : {"1400", "10%", "25%", "0.25", "-180 180 -90 90", "500", "75", "multiband"})
    EXPECT_NE(help.find(value), std::string::npos) << value;
}

TEST(TerminalProgress, LinesModePrintsEachNewStageOnce) {
  std::ostringstream out;
  // False selects one line per message, and true in the next test selects redrawing in place.
  TerminalProgress display(out, false);
  ProgressReporter reporter;
  reporter.begin(&display);
  reporter.update(kStageLoading, 0, 1);
  reporter.update(kStageLoading, 0, 1);
  reporter.update(kStageLoading, 1, 1);
  reporter.update(kStageMatching, 0, 1);
  reporter.update(kStageMatching, 1, 1);
  display.finish();
  // Steps count from 0 up to the given last step, so 0 of 1 reads as image 1 of 2. The repeated
  // update prints nothing, and matching appears once because its text does not change between its
  // steps. The first line comes before any stage is reported.
  EXPECT_EQ(out.str(), "Initialising...\nLoading image 1 of 2\nLoading image 2 of 2\nMatching SIFT features\n");
}

TEST(TerminalProgress, InPlaceModeRedrawsOneLineWithPercent) {
  std::ostringstream out;
  TerminalProgress display(out, true);
  ProgressReporter reporter;
  reporter.begin(&display);
  reporter.update(kStageRansac, 0, 3);
  // The percentage is 120 of 345 units in whole numbers: 12000 / 345 is 34.78, cut to 34.
  EXPECT_EQ(display.percent(), 120 * 100 / 345);
  reporter.update(kStageFinalBundle, 1, 3);
  reporter.update(kStageGain, 0, 3);
  display.finish();
  const std::string text = out.str();
  // Redrawing relies on carriage returns, so the single newline is the one that ends the display.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  EXPECT_NE(text.find("\rPerforming RANSAC  34%"), std::string::npos) << text;
  // The shorter line that follows blanks out the rest of the longer one.
  EXPECT_NE(text.find("\rFinal Bundle Adjustment  42%"), std::string::npos) << text;
  // The earlier line is 28 characters long and this one 22, so six spaces must follow to wipe the
  // leftover tail.
  EXPECT_NE(text.find("\rGain Compensation  50%      \n"), std::string::npos) << text;
}

}  // namespace
}  // namespace sw
