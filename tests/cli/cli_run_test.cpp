// Runs the built seamwright-cli as a user would and checks exit status,
// messages and the files it leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// SW_SHARED_DATA is a macro set by the build; the photographs are read from its weir and budapest
// folders.
const fs::path kData = SW_SHARED_DATA;

// What one finished program run left behind. The status stays -1 unless a normal exit replaces it,
// so it cannot be mistaken for an exit status, which is 0 to 255.
struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

// Binary mode keeps JPEG bytes as they are. A file that cannot be opened gives an empty string,
// not an error, so a missing log shows up as a failed search in it.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Makes one shell word of any text. Within single quotes only the quote itself is special, so it
// closes the quoting, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Gives each test its own folder and runs the program through the shell, with both output streams
// caught in files there.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(SW_BINARY_DIR) / "spine_cli_test" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A failed test leaves its folder behind, so an earlier run's pano.jpg could otherwise satisfy
    // or upset the checks of this one.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // After a failure the outputs stay on disk for inspection.
    if (!HasFailure()) fs::remove_all(dir_);
  }

  Run run(const std::vector<std::string>& args) const {
    std::string command = quote(SW_CLI_PATH);
    for (const std::string& a : args) command += " " + quote(a);
    // Standard input is empty, so a read from it ends at once instead of waiting for a terminal.
    // Both streams go to files, which also means the program sees no terminal on them.
    command += " >" + quote((dir_ / "stdout.txt").string()) + " 2>" + quote((dir_ / "stderr.txt").string()) +
               " </dev/null";
    Run result;
    const int raw = std::system(command.c_str());
    // system() returns a wait status, not an exit status: an exit with 2 arrives as 512 on Linux.
    // A crash of the program gives -1 here, or 128 plus the signal number if the shell reports it.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(dir_ / "stdout.txt");
    result.err = readFile(dir_ / "stderr.txt");
    // The captures share the folder with the program's outputs, so they go once read.
    fs::remove(dir_ / "stdout.txt");
    fs::remove(dir_ / "stderr.txt");
    return result;
  }

  fs::path write(const std::string& name, const std::string& bytes) const {
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // a run reads them.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }

  fs::path dir_;
};

TEST_F(CliTest, BadUsageExitsWithTwoAndOneClearMessage) {
  // One byte is enough, as the expected messages are about the arguments and not about picture
  // content.
  const std::string a = write("a.jpg", "x").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "no photographs given"},
      {{"--width", "abc", a, a}, "--width: \"abc\""},
      {{"--bands", "1", a, a}, "between 2 and 100000"},
      {{"--quality", "200", a, a}, "between 0 and 100"},
      {{"--no-such-option", a, a}, "unknown option --no-such-option"},
      {{a}, "Please select 2 or more images"},
      {{(dir_ / "missing.txt").string()}, "File does not exist: " + (dir_ / "missing.txt").string()},
      {{(dir_ / "x.png").string(), (dir_ / "y.jpg").string()}, "Please select 2 or more images"},
      {{"--output-dir", (dir_ / "nowhere").string(), a, a}, (dir_ / "nowhere").string()},
  };
  for (const Case& c : cases) {
    const Run r = run(c.args);
    std::string what;
    // The joined arguments tell in a failure message which case it was.
    for (const auto& x : c.args) what += x + " ";
    EXPECT_EQ(r.status, 2) << what << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << what << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_FALSE(fs::exists(dir_ / "pano.jpg"));
}

TEST_F(CliTest, DroppedNamesAreReportedEach) {
  // None of these files is created. All three names must be reported in one run, so the program
  // may not stop at the first.
  const Run r = run({(dir_ / "pano.jpg").string(), (dir_ / "photo.Jpg").string(), (dir_ / "gone.jpg").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("skipping " + (dir_ / "pano.jpg").string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("skipping " + (dir_ / "photo.Jpg").string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("skipping " + (dir_ / "gone.jpg").string() + ": it cannot be read"), std::string::npos)
      << r.err;
}

TEST_F(CliTest, HelpListsOptionsAndSucceeds) {
  const Run r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--feature-min-dim"), std::string::npos);
  EXPECT_NE(r.out.find("--cameras-only"), std::string::npos);
}

TEST_F(CliTest, CorruptPhotographFailsNamingItAndWritesNothing) {
  const fs::path good = kData / "weir" / "weir_1.jpg";
  // Starts with a JPEG's start and APP0 markers, so a look at the first bytes accepts it. The two
  // z that follow read as a segment length of 0x7A7A, 31354 bytes, far past the end of this
  // 204-byte file.
  const fs::path bad = write("broken.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(200, 'z'));
  const Run r = run({"--output-dir", dir_.string(), good.string(), bad.string()});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find(bad.string()), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "pano.jpg"));
  EXPECT_FALSE(fs::exists(dir_ / "pano.txt"));
}

TEST_F(CliTest, StitchesWeirWithTheUnrelatedPictureLeftOut) {
  // One end-to-end run covers the panorama, the description, the file log
  // and a second, render-only job in the same process.
  const fs::path weir = kData / "weir";
  // The unrelated picture comes first, so that leaving it out would shift the later indices if
  // they were not kept.
  const Run r = run({"--log", "file", "--output-dir", dir_.string(), "--rerender", "--width", "800",
                     (weir / "weir_noise.jpg").string(), (weir / "weir_1.jpg").string(),
                     (weir / "weir_2.jpg").string(), (weir / "weir_3.jpg").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Wrote " + (dir_ / "pano.jpg").string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Wrote " + (dir_ / "pano.txt").string()), std::string::npos) << r.out;
  // Not a terminal: every stage passed through is on its own line.
  for (const char* stage : {"Loading image 1 of 4", "Matching SIFT features", "Performing RANSAC",
                            "Final Bundle Adjustment", "Rendering block 1 of"})
    EXPECT_NE(r.err.find(stage), std::string::npos) << stage << "\n" << r.err;

  const std::string jpeg = readFile(dir_ / "pano.jpg");
  ASSERT_GT(jpeg.size(), 1000u);
  // FF D8 is the marker every JPEG starts with.
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");

  // Four records, in the order given; the unrelated picture has no camera.
  std::istringstream description(readFile(dir_ / "pano.txt"));
  // Only the name line of a record contains .jpg, so collecting those lines counts the records and
  // keeps their order.
  std::vector<std::string> names;
  std::string line;
  while (std::getline(description, line))
    if (line.find(".jpg") != std::string::npos) names.push_back(line);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], (weir / "weir_noise.jpg").string());
  EXPECT_EQ(names[3], (weir / "weir_3.jpg").string());

  // The log holds the feature stage's and the driver's lines, of the first
  // job and, appended, of the render-only one.
  const std::string log = readFile(dir_ / "log.txt");
  for (const char* text : {"[ Load images and extract SIFT features ]", "  Image 0\n", " SIFT Image memory = ",
                           "[ Render Panorama ]"})
    EXPECT_NE(log.find(text), std::string::npos) << text;
  // First and last occurrence at the same place means exactly one; the loop above has already
  // ruled out that both are npos.
  EXPECT_EQ(log.find("[ Load images and extract SIFT features ]"),
            log.rfind("[ Load images and extract SIFT features ]"))
      << "the render-only job must not extract features again";
  EXPECT_EQ(log.find("No image matches found"), std::string::npos);
}

TEST_F(CliTest, UnrelatedPairFindsNoMatchesAndWritesNothing) {
  const fs::path weir = kData / "weir";
  const Run r = run({"--output-dir", dir_.string(), "--log", "file", (weir / "weir_noise.jpg").string(),
                     (kData / "budapest" / "budapest1.jpg").string()});
  // Status 1 tells a job that ran without finding a panorama from the refused input that ends with
  // 2 in the tests above.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("No image matches found"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "pano.jpg"));
  EXPECT_FALSE(fs::exists(dir_ / "pano.txt"));
  const std::string log = readFile(dir_ / "log.txt");
  // The log has to survive a run that writes no panorama, and the line break shows that the
  // message ends its line.
  EXPECT_NE(log.find(" No image matches found\n"), std::string::npos) << log;
}

}  // namespace
