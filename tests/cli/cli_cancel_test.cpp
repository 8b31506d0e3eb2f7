// Ctrl-C (SIGINT) and SIGTERM during a job: seamwright-cli stops at the next
// progress step, says so, writes nothing, leaves earlier outputs alone and
// ends with the shell's status for the signal. The program is started
// directly (no shell) so that the signal reaches it and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shared_data.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Stopped {
  int exitStatus = -1;  // -1 when the program did not exit on its own
  std::string err;      // everything it wrote on standard error
};

// Starts the program on args, reads its standard error until the line
// `when` has been written, sends signal and waits for its end.
Stopped signalDuringRun(const std::vector<std::string>& args, const std::string& when, int signal) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<std::string> all = {SW_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, SW_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  Stopped result;
  if (spawned != 0) {
    close(pipeEnds[0]);
    return result;
  }
  bool sent = false;
  char buffer[512];
  for (;;) {
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.err.append(buffer, static_cast<size_t>(got));
    if (!sent && result.err.find(when + "\n") != std::string::npos) {
      kill(child, signal);
      sent = true;
    }
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}

TEST(CliCancel, SignalsStopTheJobAndWriteNothing) {
  SW_REQUIRE_SHARED_DATA();
  const struct {
    int signal;
    const char* when;
    int exitStatus;
  } cases[] = {{SIGINT, "Loading image 2 of 2", 130}, {SIGTERM, "Matching SIFT features", 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    const fs::path dir = fs::path(SW_BINARY_DIR) / "cli_cancel_test" / std::to_string(c.signal);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "pano.jpg", std::ios::binary) << "an earlier panorama";
    const fs::path data = fs::path(SW_SHARED_DATA) / "exposure";
    const Stopped stopped =
        signalDuringRun({"--output-dir", dir.string(), "--log", "file", (data / "exposure_error_1.jpg").string(),
                         (data / "exposure_error_2.jpg").string()},
                        c.when, c.signal);
    EXPECT_EQ(stopped.exitStatus, c.exitStatus) << stopped.err;
    EXPECT_NE(stopped.err.find("seamwright-cli: Stitching cancelled; nothing was written\n"), std::string::npos)
        << stopped.err;
    EXPECT_EQ(readFile(dir / "pano.jpg"), "an earlier panorama");
    EXPECT_FALSE(fs::exists(dir / "pano.txt"));
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    // The log says why it ends early.
    EXPECT_NE(readFile(dir / "log.txt").find("Stitching cancelled; nothing was written\n"), std::string::npos);
    if (!HasFailure()) fs::remove_all(dir);
  }
}

}  // namespace
