/*
 * Directs a job's log through one stream pointer to standard output, an owned file or a discarding
 * stream. The discarding stream is made first, whatever the destination, because close() falls
 * back on it.
 */
#include "pipeline/log_destination.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "image/file_access.h"
#include "progress/log_stream.h"

namespace sw {

std::string logFilePath(const std::string& outputDir) {
  return (std::filesystem::path(outputDir.empty() ? "." : outputDir) / "log.txt").string();
}

JobLog::JobLog(LogDestination destination, const std::string& outputDir, bool append) {
  discard_ = std::make_unique<NullLog>();
  switch (destination) {
    case LogDestination::Console:
      stream_ = &std::cout;
      break;
    case LogDestination::File: {
      path_ = logFilePath(outputDir);
      // The check must come before the open, since trunc empties an existing file as soon as it is
      // opened.
      if (std::string problem = inPlaceOutputProblem(path_); !problem.empty())
        throw std::runtime_error("Cannot open the log file " + path_ + " for writing: " + problem);
      const auto mode = std::ios::out | (append ? std::ios::app : std::ios::trunc);
      file_ = std::make_unique<std::ofstream>(path_, mode);
      if (!file_->is_open()) throw std::runtime_error("Cannot open the log file " + path_ + " for writing");
      stream_ = file_.get();
      break;
    }
    case LogDestination::Nowhere:
    default:
      stream_ = discard_.get();
      break;
  }
}

JobLog::~JobLog() { close(); }

bool JobLog::close() {
  bool ok = true;
  if (stream_ == &std::cout) std::cout.flush();
  if (file_) {
    file_->close();
    // Error bits from earlier writes survive close(), which adds its own if the last flush fails,
    // so fail() covers both. It has to be read before reset() destroys the stream.
    ok = !file_->fail();
    file_.reset();
  }
  stream_ = discard_.get();
  return ok;
}

}  // namespace sw
