/*
 * Checks how the desktop opener is found on PATH and how a picture's path is handed to it. The
 * fixture points PATH at an empty directory of its own, so no real viewer can start, and a test
 * that needs an opener puts a script there. An empty string from openInViewer means the opener was
 * started; other text is the message for the user.
 */
#include "cli/open_viewer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace sw {
namespace {

namespace fs = std::filesystem;

class OpenViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(SW_BINARY_DIR) / "spine_open_viewer_test" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const char* path = std::getenv("PATH");
    // The value is copied before setenv, which may invalidate the pointer from getenv.
    savedPath_ = path ? path : "";
    setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::string savedPath_;
};

TEST_F(OpenViewerTest, MissingOpenerIsSaidAndNothingStarts) {
  EXPECT_EQ(findInPath("xdg-open"), "");
  const std::string message = openInViewer("/tmp/pano.jpg");
  EXPECT_NE(message.find("/tmp/pano.jpg"), std::string::npos) << message;
  EXPECT_NE(message.find("xdg-open"), std::string::npos) << message;
}

TEST_F(OpenViewerTest, PathReachesTheOpenerUntouchedByAnyShell) {
  // A stand-in opener that records the argument it was given.
  const fs::path opener = dir_ / "xdg-open";
  // The script writes under a temporary name and then renames, so opened.txt never appears half
  // written. /bin/mv is spelled out because PATH no longer leads to it.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (dir_ / "opened.part").string() << "\"\n/bin/mv \""
                        << (dir_ / "opened.part").string() << "\" \"" << (dir_ / "opened.txt").string() << "\"\n";
  fs::permissions(opener, fs::perms::owner_all);
  EXPECT_EQ(findInPath("xdg-open"), opener.string());

  // A shell would split this name at its spaces and run the touch inside it.
  const std::string tricky = (dir_ / "my pano; $(touch pwned) 'x'.jpg").string();
  EXPECT_EQ(openInViewer(tricky), "");
  // The opener runs on its own; wait for its record.
  for (int k = 0; k < 500 && !fs::exists(dir_ / "opened.txt"); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The wait ends after about ten seconds, 500 times 20 ms; without a record the text stays empty
  // and the comparison fails.
  std::ifstream in(dir_ / "opened.txt");
  std::stringstream opened;
  opened << in.rdbuf();
  EXPECT_EQ(opened.str(), tricky);
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

}  // namespace
}  // namespace sw
