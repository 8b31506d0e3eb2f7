// Runs the built seamwright-cli as a user would and reads back its exit
// status, its messages and the files it leaves.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cli_test {

namespace fs = std::filesystem;

inline const fs::path kData = SW_SHARED_DATA;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(SW_BINARY_DIR) / "spine_cli_test" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // The program with args, its output captured; launcher, when given,
  // goes in front of it (as "timeout 60" does for a time limit).
  RunResult run(const std::vector<std::string>& args, const std::string& launcher = "") const {
    std::string command = launcher.empty() ? quote(SW_CLI_PATH) : launcher + ' ' + quote(SW_CLI_PATH);
    for (const std::string& a : args) {
      command += ' ';
      command += quote(a);
    }
    command += " >";
    command += quote((dir_ / "stdout.txt").string());
    command += " 2>";
    command += quote((dir_ / "stderr.txt").string());
    command += " </dev/null";
    RunResult result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(dir_ / "stdout.txt");
    result.err = readFile(dir_ / "stderr.txt");
    fs::remove(dir_ / "stdout.txt");
    fs::remove(dir_ / "stderr.txt");
    return result;
  }

  fs::path write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }

  fs::path dir_;
};

}  // namespace cli_test
