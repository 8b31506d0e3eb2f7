// JPEG files through libjpeg (the 6b interface). Photographs are read by
// Image::loadJpeg (image/image.h): greyscale files are expanded to three
// equal channels and CMYK/YCCK files converted to RGB there, so every caller
// sees three channels of 0..255.
//
// The library's default error handler ends the process; here its error exit
// is replaced so that a file that is not a JPEG, is truncated or is corrupt
// reaches the caller as a JpegError carrying the library's message and the
// file name, and the program goes on.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace sw {

struct PanoramaXmp;

class JpegError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most pixels a photograph may have (268 megapixels, 3.2 GB as the
// float image it is decoded into). Checked from the file's header before a
// sample is allocated, so that a few hundred bytes claiming 30000 x 30000
// pixels are refused by name instead of asking for gigabytes.
inline constexpr long long kMaxPhotographPixels = 1LL << 28;

// Where the library's warnings about a file it could still decode go (a file
// cut short decodes with its missing rows grey: "Premature end of JPEG
// file"). A decode that warned calls warn once, after the library object is
// gone, with the file and the first warning; warn may throw to refuse the
// photograph. Without a sink the warning goes to standard error, named.
class JpegWarningSink {
 public:
  virtual ~JpegWarningSink() = default;
  virtual void warn(const std::string& path, const std::string& message) = 0;
};

// Sends the warnings of every decode on this thread to the sink for the
// scope's lifetime (only this thread's: see reportJpegWarning) (a stitch job installs one around its stages, which
// decode photographs in several places). Scopes nest; the inner one wins.
// Hands one warning on as a decode on this thread would: to this thread's
// sink, or named to standard error without one. Work that decodes on other
// threads collects its warnings there and hands them on here, on the
// thread that installed the sink, in the order a plain loop would have met
// them.
void reportJpegWarning(const std::string& path, const std::string& message);

class JpegWarningScope {
 public:
  explicit JpegWarningScope(JpegWarningSink& sink);
  ~JpegWarningScope();
  JpegWarningScope(const JpegWarningScope&) = delete;
  JpegWarningScope& operator=(const JpegWarningScope&) = delete;

 private:
  JpegWarningSink* previous_;
};

// The stored width and height of a JPEG file as its header gives them
// (before any EXIF turn), read without decoding a sample; false when the
// file cannot be opened, is no regular file or its header is not read. For
// planning only: nothing is reported, the decode that follows reports what
// is wrong with the file.
bool readJpegDimensions(const std::string& path, int& width, int& height);

// Encodes width x height RGB bytes at the quality (passed to the library's
// quality scaling unchanged, baseline tables forced). The file is written
// beside its final name and renamed into place only when complete, so a
// failed write never damages an existing file; the partial file is created
// exclusively and never through a link. With panorama given, the
// file carries that panorama XMP. Throws JpegError naming the file when it
// cannot be created or written.
void encodeJpeg(const std::string& path, const uint8_t* rgb, int width, int height, int quality,
                const PanoramaXmp* panorama = nullptr);

// The same encoding fed a few rows at a time, so that the picture never
// has to be whole in memory: the file made is byte for byte the one
// encodeJpeg makes of the same rows. Creation makes path + ".part"
// (exclusively, never through a link); finish() completes and syncs it;
// commit() adds the panorama XMP when given and renames it into place. A
// writer destroyed before commit() removes its partial file, so a failed
// or cancelled render leaves whatever was at path untouched. Every step
// throws JpegError naming the file.
//
// Given the panorama XMP at creation, the writer puts it into the file
// ahead of the picture, where adding it afterwards would put it: the same
// bytes without reading and writing the whole file again. commit() then
// adds it only if it is given other properties.
class JpegStreamWriter {
 public:
  JpegStreamWriter(const std::string& path, int width, int height, int quality,
                   const PanoramaXmp* panorama = nullptr);
  ~JpegStreamWriter();
  JpegStreamWriter(const JpegStreamWriter&) = delete;
  JpegStreamWriter& operator=(const JpegStreamWriter&) = delete;

  // The next count rows, width x 3 bytes each.
  void writeRows(const uint8_t* rgb, int count);
  void finish();
  void commit(const PanoramaXmp* panorama = nullptr);

 private:
  struct State;
  State* state_;
  std::string path_;
};

}  // namespace sw
