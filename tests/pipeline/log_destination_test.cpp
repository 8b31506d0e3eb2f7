/*
 * Runs JobLog through three destinations: text that is thrown away, text written to log.txt in a
 * given folder, and standard output. The fixture gives each test an empty folder, so a test can
 * compare the whole file or assert that nothing was created. Where a test reopens the file, an
 * inner scope ends the earlier JobLog first.
 */
#include "pipeline/log_destination.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace sw {
namespace {

namespace fs = std::filesystem;

class LogDestinationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests running in parallel processes do not delete
    // each other's files.
    dir_ = fs::path(SW_BINARY_DIR) / "spine_log_test" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Leftovers of a broken-off run would upset the is_empty checks; a folder that does not exist
    // is no error here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string readLog() const {
    std::ifstream in(dir_ / "log.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

TEST_F(LogDestinationTest, NowhereDiscardsAndCreatesNothing) {
  {
    JobLog log(LogDestination::Nowhere, dir_.string(), false);
    log.stream() << "a line that goes nowhere " << 42 << std::endl;
    EXPECT_TRUE(log.stream().good());
    EXPECT_TRUE(log.path().empty());
    EXPECT_TRUE(log.close());
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(LogDestinationTest, FileIsStartedAfreshOrAppendedTo) {
  {
    JobLog log(LogDestination::File, dir_.string(), false);
    EXPECT_EQ(fs::path(log.path()), dir_ / "log.txt");
    log.stream() << "first job" << std::endl;
  }
  {
    // The third argument decides: true keeps "first job", while false further down starts the file
    // again.
    JobLog log(LogDestination::File, dir_.string(), true);
    log.stream() << "second job" << std::endl;
    EXPECT_TRUE(log.close());
  }
  EXPECT_EQ(readLog(), "first job\nsecond job\n");
  {
    JobLog log(LogDestination::File, dir_.string(), false);
    log.stream() << "new set" << std::endl;
  }
  EXPECT_EQ(readLog(), "new set\n");
}

TEST_F(LogDestinationTest, LinesReachTheFileBeforeTheJobEnds) {
  // Every line ends with endl, so a log stays useful when a job breaks off.
  JobLog log(LogDestination::File, dir_.string(), false);
  log.stream() << " SIFT Image memory = " << 123 << std::endl;
  // Read while the log is still open, so this holds only if endl has flushed the line.
  EXPECT_EQ(readLog(), " SIFT Image memory = 123\n");
}

TEST_F(LogDestinationTest, ClosedLogDiscardsLaterWrites) {
  JobLog log(LogDestination::File, dir_.string(), false);
  log.stream() << "kept" << std::endl;
  EXPECT_TRUE(log.close());
  log.stream() << "after close" << std::endl;
  EXPECT_EQ(readLog(), "kept\n");
}

TEST_F(LogDestinationTest, ConsoleIsStandardOutput) {
  JobLog log(LogDestination::Console, dir_.string(), false);
  EXPECT_EQ(&log.stream(), &std::cout);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(LogDestinationTest, UnopenableFileIsAnErrorNamingIt) {
  // Two ways to fail: a folder that does not exist, and a path that is a plain file.
  for (const fs::path& folder : {dir_ / "missing", dir_ / "plain.txt"}) {
    if (folder.filename() == "plain.txt") std::ofstream(folder) << "not a folder";
    try {
      JobLog log(LogDestination::File, folder.string(), false);
      ADD_FAILURE() << "opened a log in " << folder;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find((folder / "log.txt").string()), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace sw
