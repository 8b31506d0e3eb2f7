// The log is an ordinary output stream that the job hands to every stage.
// Numbers use the stream's default format (six significant digits) and every
// line ends with std::endl, so a line is on disk as soon as it is complete.
#pragma once

#include <ostream>
#include <streambuf>

namespace sw {

// A stream that discards everything: the log destination "nowhere".
class NullLog : public std::ostream {
 public:
  NullLog();

 private:
  struct Discard : std::streambuf {
    int overflow(int c) override { return c == EOF ? 0 : c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  };
  Discard buffer_;
};

}  // namespace sw
