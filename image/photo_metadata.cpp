#include "image/photo_metadata.h"

#include <cmath>
#include <mutex>
#include <exiv2/exiv2.hpp>

namespace sw {
namespace {

// exiv2 prints its warnings about odd maker notes and the like on standard
// error; photographs from ordinary cameras are full of them.
void muteLibrary() {
  static const bool muted = [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    return true;
  }();
  (void)muted;
}

float positiveValue(const Exiv2::ExifData& exif, Exiv2::ExifData::const_iterator it) {
  if (it == exif.end() || it->count() == 0) return 0.0f;
  const float value = it->toFloat();
  return std::isfinite(value) && value > 0.0f ? value : 0.0f;
}

}  // namespace

PhotoMetadata readPhotoMetadata(const std::string& path) {
  // Photographs may be read on several threads; exiv2 sets up its XMP
  // parser and shared tables on first use, which is not safe to race.
  static std::mutex exiv2Mutex;
  std::lock_guard<std::mutex> lock(exiv2Mutex);
  muteLibrary();
  PhotoMetadata metadata;
  try {
    auto image = Exiv2::ImageFactory::open(path, false);
    if (!image.get()) return metadata;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    if (exif.empty()) return metadata;
    const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (orientation != exif.end() && orientation->count() > 0) {
      const long value = orientation->toLong();
      if (value >= 1 && value <= 8) metadata.orientation = static_cast<int>(value);
    }
    metadata.focalLengthMm = positiveValue(exif, exif.findKey(Exiv2::ExifKey("Exif.Photo.FocalLength")));
    metadata.focalLength35mm =
        positiveValue(exif, exif.findKey(Exiv2::ExifKey("Exif.Photo.FocalLengthIn35mmFilm")));
  } catch (const std::exception&) {
    return PhotoMetadata{};
  }
  return metadata;
}

float focalLengthInPixels(const PhotoMetadata& metadata, int rows, int cols) {
  if (!(metadata.focalLength35mm > 0.0f)) return 0.0f;
  const double diagonal = std::hypot(static_cast<double>(rows), static_cast<double>(cols));
  return static_cast<float>(metadata.focalLength35mm * diagonal / std::hypot(36.0, 24.0));
}

void uprightPosition(int orientation, int rows, int cols, int row, int col, int& uprightRow, int& uprightCol) {
  switch (orientation) {
    case 2:  // mirrored left to right
      uprightRow = row, uprightCol = cols - 1 - col;
      break;
    case 3:  // upside down
      uprightRow = rows - 1 - row, uprightCol = cols - 1 - col;
      break;
    case 4:  // mirrored top to bottom
      uprightRow = rows - 1 - row, uprightCol = col;
      break;
    case 5:  // transposed
      uprightRow = col, uprightCol = row;
      break;
    case 6:  // shown turned a quarter clockwise
      uprightRow = col, uprightCol = rows - 1 - row;
      break;
    case 7:  // transposed across the other diagonal
      uprightRow = cols - 1 - col, uprightCol = rows - 1 - row;
      break;
    case 8:  // shown turned a quarter anticlockwise
      uprightRow = cols - 1 - col, uprightCol = row;
      break;
    default:
      uprightRow = row, uprightCol = col;
      break;
  }
}

}  // namespace sw
