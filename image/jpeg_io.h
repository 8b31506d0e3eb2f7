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

// Encodes width x height RGB bytes at the quality (passed to the library's
// quality scaling unchanged, baseline tables forced). The file is written
// beside its final name and renamed into place only when complete, so a
// failed write never damages an existing file. With panorama given, the
// file carries that panorama XMP. Throws JpegError naming the file when it
// cannot be created or written.
void encodeJpeg(const std::string& path, const uint8_t* rgb, int width, int height, int quality,
                const PanoramaXmp* panorama = nullptr);

}  // namespace sw
