// JPEG loading: the bytes as a photograph file, read as the stages read
// photographs (EXIF orientation applied) and through the byte decoder.
#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "image/image.h"
#include "image/jpeg_io.h"

namespace {

// The warnings of damaged files are expected here; printing each would
// only slow the run down.
struct Quiet : sw::JpegWarningSink {
  void warn(const std::string&, const std::string&) override {}
};

struct HeaderErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void headerError(j_common_ptr info) { std::longjmp(reinterpret_cast<HeaderErrors*>(info->err)->jump, 1); }
void headerMessage(j_common_ptr, int) {}

// Pixels the header asks for; 0 when the library rejects the header. A
// header may claim 65500 x 65500 pixels in a few bytes; holding the decoded
// picture of such a claim is a matter of the memory budget, not of reading
// the file, so the fuzzer leaves those out.
uint64_t claimedPixels(const uint8_t* data, size_t size) {
  jpeg_decompress_struct info;
  HeaderErrors errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = headerError;
  errors.base.emit_message = headerMessage;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return 0;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, const_cast<uint8_t*>(data), static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  const uint64_t pixels = static_cast<uint64_t>(info.image_width) * info.image_height;
  jpeg_destroy_decompress(&info);
  return pixels;
}

// One in-memory file for the whole run, reached by name through /proc.
int memoryFile() {
  static const int fd = memfd_create("seamwright-fuzz.jpg", MFD_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && claimedPixels(data, size) > 4u << 20) return 0;
  const int fd = memoryFile();
  if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
  if (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  Quiet quiet;
  const sw::JpegWarningScope scope(quiet);
  sw::Image image;
  try {
    image.loadJpeg(path);
    // Every sample of a decoded picture is a byte value.
    for (float v : image.data)
      if (!(v >= 0.0f && v <= 255.0f)) __builtin_trap();
  } catch (const sw::JpegError&) {
    if (!image.empty()) __builtin_trap();
  }
  return 0;
}
