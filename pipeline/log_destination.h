// Where a stitch job's log goes: the process's standard output, the file
// "log.txt" in the output folder, or nowhere.
#pragma once

#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "pipeline/stitch_job.h"

namespace sw {

// The log stream of one job, open from construction to close().
class JobLog {
 public:
  // Console: std::cout. File: "log.txt" in outputDir, appended to when
  // append is set and started afresh otherwise. Nowhere: a stream that
  // discards everything and creates nothing on disk. Throws
  // std::runtime_error naming the file when it cannot be opened.
  JobLog(LogDestination destination, const std::string& outputDir, bool append);
  ~JobLog();
  JobLog(const JobLog&) = delete;
  JobLog& operator=(const JobLog&) = delete;

  std::ostream& stream() { return *stream_; }
  // Flushes and closes the file; the stream discards what comes later.
  // Returns false when the file could not be written completely.
  bool close();
  // Path of the log file; empty for the other destinations.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::unique_ptr<std::ofstream> file_;
  std::unique_ptr<std::ostream> discard_;
  std::ostream* stream_ = nullptr;
};

// Path of "log.txt" in the output folder.
std::string logFilePath(const std::string& outputDir);

}  // namespace sw
