/*
 * Turns file names into open descriptors, file contents or a message saying why not. For reading,
 * a name is opened first and judged by kindProblem on the descriptor, then read under a size
 * limit. For writing, a ".part" file is checked, created, filled, synced and closed before it is
 * renamed over the final name. The helpers report failure by return value and message, where an
 * empty message means no objection; only writePartFile and replaceFile throw. No state is kept
 * between calls.
 */
#include "image/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <stdexcept>
#include <filesystem>
#include <cstdio>

namespace sw {
namespace {

// Empty means a regular file. Symbolic links have no wording of their own here: stat and fstat
// report the target, and inPlaceOutputProblem deals with links before calling this.
std::string kindProblem(const std::string& path, mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return path + " is a folder, not a file";
  if (S_ISFIFO(mode)) return path + " is a named pipe, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return path + " is a device, not a file";
  if (S_ISSOCK(mode)) return path + " is a socket, not a file";
  return path + " is not a regular file";
}

// The error number is passed in by value, so later library calls cannot change it. ENOTDIR arises
// when a file is used as a folder, as in "a.jpg/b".
std::string errnoProblem(const std::string& path, int error) {
  // The wording the program has always used for a name that is not there.
  if (error == ENOENT || error == ENOTDIR) return "File does not exist: " + path;
  return "Cannot open " + path + ": " + std::strerror(error);
}

}  // namespace

std::string regularFileProblem(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a regular file is accepted. The answer holds only for the
  // moment of the call.
  if (::stat(path.c_str(), &info) != 0) return errnoProblem(path, errno);
  return kindProblem(path, info.st_mode);
}

// On success the caller owns the descriptor and must close it. *wrongKind stays false when the
// open or fstat fails, and becomes true for a folder, which opens read-only without error and is
// refused by its type.
int openRegularFile(const std::string& path, std::string* problem, bool* wrongKind) {
  if (wrongKind) *wrongKind = false;
  // O_NONBLOCK makes the open of a FIFO without a writer return at once;
  // the type is then judged on what was really opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (problem) *problem = errnoProblem(path, errno);
    return -1;
  }
  struct stat info {};
  std::string why;
  if (::fstat(fd, &info) != 0) {
    why = errnoProblem(path, errno);
  } else {
    why = kindProblem(path, info.st_mode);
    if (wrongKind) *wrongKind = !why.empty();
  }
  if (why.empty()) {
    // The flags are read first so that only O_NONBLOCK is cleared and the others stay as they
    // were.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) why = errnoProblem(path, errno);
  }
  if (!why.empty()) {
    ::close(fd);
    if (problem) *problem = why;
    return -1;
  }
  return fd;
}

// *text is untouched when the open fails, but after a later failure it holds whatever was read up
// to then.
bool readRegularFile(const std::string& path, size_t maxBytes, std::string* text, std::string* problem) {
  const int fd = openRegularFile(path, problem);
  if (fd < 0) return false;
  text->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (problem) *problem = "Cannot read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    // The limit counts bytes actually read, so a file that grows meanwhile is still caught.
    // Exactly maxBytes passes: with 100000, a first read of 65536 leaves room for 34464 more.
    if (text->size() + static_cast<size_t>(got) > maxBytes) {
      if (problem) *problem = path + " is too large (more than " + std::to_string(maxBytes) + " bytes)";
      ::close(fd);
      return false;
    }
    text->append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return true;
}

// A failed lstat counts as nothing in the way; if the cause is more than a free name, creating the
// file reports it.
std::string partFileProblem(const std::string& path) {
  const std::string part = path + ".part";
  struct stat info {};
  // lstat: the name itself, never what a link points to.
  if (::lstat(part.c_str(), &info) != 0) return {};
  if (S_ISREG(info.st_mode)) return {};
  if (S_ISLNK(info.st_mode)) return "Cannot write " + path + ": " + part + " is a symbolic link; remove it first";
  return "Cannot write " + path + ": " + part + " is in the way and is not a regular file";
}

std::string inPlaceOutputProblem(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  if (S_ISLNK(info.st_mode)) return path + " is a symbolic link";
  return kindProblem(path, info.st_mode);
}

int createPartFile(const std::string& path, std::string* problem) {
  const std::string part = path + ".part";
  if (std::string why = partFileProblem(path); !why.empty()) {
    if (problem) *problem = why;
    return -1;
  }
  // A regular leftover: unlink removes the name only, it never follows a
  // link, and O_EXCL below fails should anything reappear in between.
  if (::unlink(part.c_str()) != 0 && errno != ENOENT) {
    if (problem) *problem = "Cannot write " + path + ": " + std::strerror(errno);
    return -1;
  }
  // The umask may narrow mode 0644. The caller closes the descriptor.
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && problem) *problem = "Cannot write " + path + ": " + std::strerror(errno);
  return fd;
}

bool writeAllAndSync(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    // write may store fewer bytes than asked, hence the loop; a result of 0 counts as failure, as
    // retrying it could loop forever.
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<size_t>(put);
  }
  return ::fsync(fd) == 0;
}

bool syncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  // close stands first in the condition so that it runs even when the sync failed.
  return ::close(fd) == 0 && synced;
}

std::string writePartFile(const std::string& path, const std::string& bytes) {
  // Checked here although createPartFile checks again: this message already begins with "Cannot
  // write", and the throw below would add that a second time.
  if (std::string inTheWay = partFileProblem(path); !inTheWay.empty()) throw std::runtime_error(inTheWay);
  const std::string part = path + ".part";
  std::string problem;
  const int fd = createPartFile(path, &problem);
  if (fd < 0)
    throw std::runtime_error("Cannot write " + path + ": " + (problem.empty() ? "the file cannot be created" : problem));
  const bool written = writeAllAndSync(fd, bytes.data(), bytes.size());
  // close is tested first so the descriptor is released after a failed write too, and an error
  // that appears only at closing also counts.
  if (::close(fd) != 0 || !written) {
    std::remove(part.c_str());
    throw std::runtime_error("Cannot write " + path + ": writing failed (disk full?)");
  }
  return part;
}

void replaceFile(const std::string& path, const std::string& bytes) {
  const std::string part = writePartFile(path, bytes);
  std::error_code error;
  // Both names lie in the same folder, so the rename replaces path in one step. The error_code
  // form does not throw on a failed rename, which leaves the chance to remove the part file first.
  std::filesystem::rename(part, path, error);
  if (error) {
    std::remove(part.c_str());
    throw std::runtime_error("Cannot write " + path + ": " + error.message());
  }
}

}  // namespace sw
