// Usage errors and help of seamwright-cli: no photograph is processed.
#include "cli_runner.h"

namespace cli_test {
namespace {

// The file a.jpg exists but holds the single byte x, so no case can depend on decoding a picture.
// A new case belongs here only if the program can refuse it from the arguments and file names.
TEST_F(CliTest, BadUsageExitsWithTwoAndOneClearMessage) {
  const std::string a = write("a.jpg", "x").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Passing a twice meets the minimum of two images, which leaves the option as the thing to
  // refuse. With a alone, or with a .png beside one .jpg, the count itself is the error.
  const std::vector<Case> cases = {
      {{}, "no photographs given"},
      {{"--width", "abc", a, a}, "--width: \"abc\""},
      {{"--bands", "1", a, a}, "between 2 and 100000"},
      {{"--quality", "200", a, a}, "between 0 and 100"},
      // The render's block margin would be negative: refused before any
      // photograph is read.
      {{"--blend-sigma", "-5", a, a}, "Blending sigma: -5 must be greater than 0 (--blend-sigma)"},
      {{"--no-such-option", a, a}, "unknown option --no-such-option"},
      {{a}, "Please select 2 or more images"},
      {{(dir_ / "missing.txt").string()}, "File does not exist: " + (dir_ / "missing.txt").string()},
      {{(dir_ / "x.png").string(), (dir_ / "y.jpg").string()}, "Please select 2 or more images"},
      {{"--output-dir", (dir_ / "nowhere").string(), a, a}, (dir_ / "nowhere").string()},
      // The gains step computes the gains of --gain, of one description.
      {{"--tile-gains", "pano.txt"}, "--tile-gains computes the gains of gain compensation: give --gain too"},
      {{"--gain", "--tile-gains", a, a}, "--tile-gains computes the gains of a description: give one pano.txt"},
      {{"--gain", "--tile-gains", "--tile", "1/2", "pano.txt"}, "--tile-gains computes the gains of a description"},
  };
  for (const Case& c : cases) {
    // run() reports -1 when the command did not exit normally, so a crash cannot pass for the
    // usage status 2. The message is looked for inside stderr, which may hold more text, while
    // stdout has to stay empty.
    const RunResult r = run(c.args);
    std::string what;
    for (const auto& x : c.args) what += x + " ";
    EXPECT_EQ(r.status, 2) << what << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << what << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_FALSE(fs::exists(dir_ / "pano.jpg"));
}

TEST_F(CliTest, DroppedNamesAreReportedEach) {
  // None of the three files exists, and each must get its own skipping line instead of the first
  // one ending the run. The reason is compared for gone.jpg alone.
  const RunResult r = run({(dir_ / "pano.jpg").string(), (dir_ / "photo.Jpg").string(), (dir_ / "gone.jpg").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("skipping " + (dir_ / "pano.jpg").string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("skipping " + (dir_ / "photo.Jpg").string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("skipping " + (dir_ / "gone.jpg").string() + ": it cannot be read"), std::string::npos)
      << r.err;
}

TEST_F(CliTest, HelpListsOptionsAndSucceeds) {
  // Help that was asked for goes to stdout with status 0, unlike a usage error.
  const RunResult r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--feature-min-dim"), std::string::npos);
  EXPECT_NE(r.out.find("--cameras-only"), std::string::npos);
  EXPECT_NE(r.out.find("--ignore-exif"), std::string::npos);
}

TEST_F(CliTest, VersionNamesTheProgramAndItsVersion) {
  const RunResult r = run({"--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole output is compared, so one extra line would fail. Starting from a std::string makes
  // + join text.
  EXPECT_EQ(r.out, std::string("seamwright-cli ") + SW_VERSION + "\n");
}

}  // namespace
}  // namespace cli_test
