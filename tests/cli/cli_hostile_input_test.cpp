// Damaged and hostile inputs given to seamwright-cli: descriptions with bad
// values, cut photographs, FIFOs, folders and links where files belong. Each
// must end in a clear message and its documented exit status, never in a
// hang or a crash, and must leave what was there untouched.
#include <sys/stat.h>
#include <unistd.h>

#include "cli_runner.h"
#include "image/image.h"

namespace cli_test {
namespace {

constexpr int kRows = 120;
constexpr int kCols = 160;

// Two views of one scene: b is turned by asin(0.28) about the first axis.
// The first row's offset is (rows - 1) / 2, the second's (cols - 1) / 2.
const std::string kRecordA =
    "a.jpg\n160 120\n\n1 0 59.5 \n0 1 79.5 \n0 0 1 \n\n1 0 0 \n0 1 0 \n0 0 1 \n\n150\n\n";
const std::string kRecordB =
    "b.jpg\n160 120\n\n1 0 59.5 \n0 1 79.5 \n0 0 1 \n\n1 0 0 \n0 0.96 -0.28 \n0 0.28 0.96 \n\n150\n\n";

void writePhotograph(const fs::path& path, int seed) {
  sw::ByteImage image(kRows, kCols, 3);
  uint32_t state = 12345u + static_cast<uint32_t>(seed);
  for (uint8_t& sample : image.data) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<uint8_t>(state >> 24);
  }
  image.writeJpeg(path.string(), 95);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class HostileInputTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    writePhotograph(dir_ / "a.jpg", 1);
    writePhotograph(dir_ / "b.jpg", 2);
  }

  // The program under a time limit: a hang shows as status 124.
  RunResult runLimited(const std::vector<std::string>& args) const { return run(args, "timeout 60"); }

  // Names in the description are absolute, so that it does not depend on
  // the folder the test runs in.
  std::string absolute(const std::string& text) const {
    std::string out = replaced(text, "a.jpg\n", (dir_ / "a.jpg").string() + "\n");
    return replaced(out, "b.jpg\n", (dir_ / "b.jpg").string() + "\n");
  }
};

TEST_F(HostileInputTest, DamagedDescriptionsAreRefusedNamingLineAndValueAndLeftAsTheyWere) {
  const std::string good = absolute(kRecordA + kRecordB);
  // Line numbers: the first record's focal length 12; in the second record
  // name 14, size 15, pixel transform 17-19, rotation 21-23, focal length 25.
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"NaN", replaced(good, "\n150\n\n" + (dir_ / "b").string(), "\nnan\n\n" + (dir_ / "b").string()),
       "line 12: focal length \"nan\" is not a finite number"},
      {"inf focal length", replaced(good, "0.28 0.96 \n\n150", "0.28 0.96 \n\ninf"),
       "line 25: focal length \"inf\" is not a finite number"},
      {"1e40 in the rotation", replaced(good, "0 0.96 -0.28", "0 1e40 -0.28"),
       "line 22: rotation element \"1e40\" is larger than 1e7"},
      {"3e38 in the pixel transform", replaced(good, "0 1 79.5 \n0 0 1 \n\n1 0 0 \n0 0.96", "0 1 3e38 \n0 0 1 \n\n1 0 0 \n0 0.96"),
       "line 18: pixel transform element \"3e38\" is larger than 1e7"},
      {"missing focal line", replaced(good, "0.28 0.96 \n\n150\n", "0.28 0.96 \n\n"),
       "the record of \"" + (dir_ / "b.jpg").string() + "\" ends early: its focal length is missing"},
      {"size 1e9", replaced(good, "b.jpg\n160 120", "b.jpg\n1e9 120"), "line 15: width \"1e9\" is outside 1..65500"},
      {"negative size", replaced(good, "b.jpg\n160 120", "b.jpg\n160 -120"),
       "line 15: height \"-120\" is outside 1..65500"},
      {"negative focal length", replaced(good, "0.28 0.96 \n\n150", "0.28 0.96 \n\n-150"),
       "line 25: focal length \"-150\" is negative"},
      {"non-orthogonal rotation", replaced(good, "0 0.96 -0.28", "0 0.96 -0.5"),
       "line 21: the rotation of \"" + (dir_ / "b.jpg").string() + "\" is not a rotation"},
      {"mirrored rotation", replaced(good, "0 0.96 -0.28 \n0 0.28 0.96", "0 0.96 -0.28 \n0 -0.28 -0.96"),
       "its determinant is -1"},
      {"empty", "\n", "holds no photographs"},
  };
  const fs::path description = dir_ / "pano.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("pano.txt", c.text);
    const RunResult r = runLimited({"--output-dir", dir_.string(), description.string()});
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_EQ(1u, occurrences(r.err, description.string() + ", line ") + occurrences(r.err, "holds no"))
        << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_EQ(c.text, readFile(description));
    EXPECT_FALSE(fs::exists(dir_ / "pano.jpg"));
    EXPECT_TRUE(r.out.empty()) << r.out;
  }

  // The sound file renders and is written again.
  write("pano.txt", good);
  const RunResult r = runLimited({"--output-dir", dir_.string(), description.string()});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "pano.jpg"));
}

TEST_F(HostileInputTest, PhotographsNamedInADescriptionMustBeRegularFilesReportedOnce) {
  const fs::path description = dir_ / "pano.txt";
  fs::create_directory(dir_ / "folder.jpg");
  ASSERT_EQ(0, ::mkfifo((dir_ / "pipe.jpg").c_str(), 0600));
  struct Case {
    const char* photograph;
    std::string message;
  };
  const Case cases[] = {
      {"gone.jpg", "File does not exist: " + (dir_ / "gone.jpg").string()},
      {"folder.jpg", (dir_ / "folder.jpg").string() + " is a folder, not a file"},
      {"pipe.jpg", (dir_ / "pipe.jpg").string() + " is a named pipe, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photograph);
    write("pano.txt", replaced(absolute(kRecordA + kRecordB), (dir_ / "b.jpg").string(),
                               (dir_ / c.photograph).string()));
    const std::string before = readFile(description);
    const RunResult r = runLimited({"--output-dir", dir_.string(), description.string()});
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_EQ(1u, occurrences(r.err, (dir_ / c.photograph).string())) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_EQ(before, readFile(description));
    EXPECT_FALSE(fs::exists(dir_ / "pano.jpg"));
  }
}

TEST_F(HostileInputTest, FifosAndFoldersAreNeverOpenedAsInputs) {
  ASSERT_EQ(0, ::mkfifo((dir_ / "x.jpg").c_str(), 0600));
  ASSERT_EQ(0, ::mkfifo((dir_ / "x.txt").c_str(), 0600));
  fs::create_directory(dir_ / "folder.txt");

  // Among photographs on the command line: skipped, saying what it is.
  const RunResult photographs = runLimited({"--output-dir", dir_.string(), (dir_ / "x.jpg").string(),
                                            (dir_ / "a.jpg").string()});
  EXPECT_EQ(2, photographs.status) << photographs.err;
  EXPECT_NE(std::string::npos,
            photographs.err.find("skipping " + (dir_ / "x.jpg").string() + ": " + (dir_ / "x.jpg").string() +
                                 " is a named pipe, not a file"))
      << photographs.err;

  // As the description.
  const std::pair<const char*, const char*> descriptions[] = {{"x.txt", " is a named pipe, not a file"},
                                                              {"folder.txt", " is a folder, not a file"}};
  for (const auto& [name, why] : descriptions) {
    SCOPED_TRACE(name);
    const RunResult r = runLimited({"--output-dir", dir_.string(), (dir_ / name).string()});
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find((dir_ / name).string() + why)) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "pano.jpg"));
}

TEST_F(HostileInputTest, ACutPhotographIsNamedAndStrictMakesItAnError) {
  // b.jpg cut in the middle of its image data.
  std::string bytes = readFile(dir_ / "b.jpg");
  bytes.resize(bytes.size() / 2);
  write("b.jpg", bytes);
  const fs::path description = write("pano.txt", absolute(kRecordA + kRecordB));
  const std::string warning = (dir_ / "b.jpg").string() + ": Premature end of JPEG file";

  const RunResult tolerant = runLimited({"--output-dir", dir_.string(), "--log", "file", description.string()});
  EXPECT_EQ(0, tolerant.status) << tolerant.err;
  EXPECT_NE(std::string::npos, readFile(dir_ / "log.txt").find("Warning: " + warning + "\n"));
  EXPECT_EQ(1u, occurrences(tolerant.err, warning)) << tolerant.err;
  // The photograph is in the picture, and the summary after the paths says
  // so.
  EXPECT_NE(std::string::npos, tolerant.out.find("Damaged: " + warning + "\n")) << tolerant.out;
  ASSERT_TRUE(fs::exists(dir_ / "pano.jpg"));
  fs::remove(dir_ / "pano.jpg");

  const std::string before = readFile(description);
  const RunResult strict = runLimited({"--output-dir", dir_.string(), "--strict", description.string()});
  EXPECT_EQ(2, strict.status) << strict.err;
  EXPECT_NE(std::string::npos, strict.err.find(warning)) << strict.err;
  EXPECT_FALSE(fs::exists(dir_ / "pano.jpg"));
  EXPECT_EQ(before, readFile(description));
}

TEST_F(HostileInputTest, OutputsAreNeverWrittenThroughLinks) {
  const fs::path description = write("pano.txt", absolute(kRecordA + kRecordB));
  const fs::path out = dir_ / "out";
  fs::create_directory(out);
  const fs::path victim = write("victim.dat", "precious");

  // A link where a partial output goes: refused before the run, by name.
  for (const char* part : {"pano.jpg.part", "pano.txt.part"}) {
    SCOPED_TRACE(part);
    fs::create_symlink(victim, out / part);
    const RunResult r = runLimited({"--output-dir", out.string(), description.string()});
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find((out / part).string() + " is a symbolic link")) << r.err;
    EXPECT_EQ("precious", readFile(victim));
    EXPECT_FALSE(fs::exists(out / "pano.jpg"));
    fs::remove(out / part);
  }

  // The log is written in place: a link there is refused, before the run.
  fs::create_symlink(victim, out / "log.txt");
  const RunResult logLink = runLimited({"--output-dir", out.string(), "--log", "file", description.string()});
  EXPECT_EQ(2, logLink.status) << logLink.err;
  EXPECT_NE(std::string::npos, logLink.err.find((out / "log.txt").string() + " is a symbolic link")) << logLink.err;
  EXPECT_EQ("precious", readFile(victim));
  EXPECT_FALSE(fs::exists(out / "pano.jpg"));
  fs::remove(out / "log.txt");

  // Links at the final names are replaced, their targets untouched.
  fs::create_symlink(victim, out / "pano.jpg");
  fs::create_symlink(victim, out / "pano.txt");
  const RunResult r = runLimited({"--output-dir", out.string(), description.string()});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("precious", readFile(victim));
  for (const char* name : {"pano.jpg", "pano.txt"}) {
    EXPECT_FALSE(fs::is_symlink(out / name)) << name;
    EXPECT_TRUE(fs::is_regular_file(out / name)) << name;
  }
}

TEST_F(HostileInputTest, AnUnwritableOutputFolderIsRefusedBeforeTheRun) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const fs::path description = write("pano.txt", absolute(kRecordA + kRecordB));
  const fs::path out = dir_ / "locked";
  fs::create_directory(out);
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
  const RunResult r = runLimited({"--output-dir", out.string(), description.string()});
  fs::permissions(out, fs::perms::owner_all);
  EXPECT_EQ(2, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("The output folder " + out.string() + " cannot be written")) << r.err;
  // Refused before anything ran: no progress of a render.
  EXPECT_EQ(std::string::npos, r.err.find("Rendering")) << r.err;
}

TEST_F(HostileInputTest, RelativeNamesAreFoundBesideTheDescriptionWhenNotInTheCurrentFolder) {
  // The test runs in the build folder, where no a.jpg or b.jpg is.
  ASSERT_FALSE(fs::exists("a.jpg"));
  const fs::path description = write("pano.txt", kRecordA + kRecordB);
  const RunResult r = runLimited({"--output-dir", dir_.string(), description.string()});
  EXPECT_EQ(0, r.status) << r.err;
  // The description written again names them so that they are found from
  // here too.
  const std::string rewritten = readFile(description);
  EXPECT_NE(std::string::npos, rewritten.find((dir_ / "a.jpg").string() + "\n")) << rewritten;
  EXPECT_NE(std::string::npos, rewritten.find((dir_ / "b.jpg").string() + "\n")) << rewritten;
}

// Values that would break a stage are refused before any photograph is
// read: the two random photographs never match, so a run that got as far
// as matching would end in "No image matches found" instead.
TEST_F(HostileInputTest, OptionsThatBreakAStageAreRefusedBeforeTheRun) {
  const struct {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"--width", "0"}, "Output width: 0 must be between 2 and 100000"},
      {{"--height", "1"}, "Output height: 1 must be between 2 and 100000"},
      {{"--blend-sigma", "-5"}, "Blending sigma: -5 must be greater than 0"},
      {{"--gain-mean", "0"}, "Gain mean: 0 must be greater than 0"},
      {{"--feature-min-dim", "0"}, "Feature image min dim: 0 must be between 16 and 100000"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--output-dir", dir_.string(), (dir_ / "a.jpg").string(), (dir_ / "b.jpg").string()});
    const RunResult r = runLimited(args);
    EXPECT_EQ(2, r.status) << c.options[0] << ": " << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("No image matches found")) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "pano.txt")) << c.options[0];
  }
}

}  // namespace
}  // namespace cli_test
