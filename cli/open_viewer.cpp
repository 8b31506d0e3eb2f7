#include "cli/open_viewer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sw {

std::string findInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return std::string();
  std::string folders = path;
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (folder.empty()) folder.assign(1, '.');
    std::string candidate = folder;
    candidate += '/';
    candidate += program;
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return std::string();
}

std::string openInViewer(const std::string& path) {
  const std::string opener = findInPath("xdg-open");
  if (opener.empty()) return "cannot open " + path + ": xdg-open is not installed (package xdg-utils)";
  // The viewer may outlive this process. The intermediate child starts it
  // and ends at once, so the viewer is adopted by the system and nothing
  // here has to reap it or change how child processes are handled.
  const pid_t child = fork();
  if (child < 0) return "cannot open " + path + ": " + std::strerror(errno);
  if (child == 0) {
    const pid_t viewer = fork();
    if (viewer == 0) {
      char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(path.c_str()), nullptr};
      execvp("xdg-open", argv);
      _exit(127);
    }
    _exit(viewer < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "cannot open " + path + ": xdg-open could not be started";
  return std::string();
}

}  // namespace sw
