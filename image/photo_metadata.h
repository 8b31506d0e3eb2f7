// What a photograph's EXIF data says about reading and modelling it: the
// orientation the camera recorded and the focal length. Read with exiv2.
#pragma once

#include <string>

namespace sw {

struct PhotoMetadata {
  // EXIF orientation 1..8; 1 means the pixels are stored upright.
  int orientation = 1;
  // Focal length in millimetres as recorded; 0 when absent.
  float focalLengthMm = 0.0f;
  // The 35 mm film equivalent the camera recorded; 0 when absent.
  float focalLength35mm = 0.0f;
};

// Never throws: a file without EXIF data, with a broken EXIF block or with
// values out of range gives the defaults for what is missing, because the
// pixels are still worth stitching.
PhotoMetadata readPhotoMetadata(const std::string& path);

// The focal length in pixels of the upright photograph (rows x cols) from
// its 35 mm equivalent, which relates to the 43.27 mm diagonal of the film
// frame; 0 when the equivalent is unknown.
float focalLengthInPixels(const PhotoMetadata& metadata, int rows, int cols);

// Where stored pixel (row, col) of a rows x cols picture lands once the
// picture is turned upright by the orientation; values outside 1..8 leave it
// in place.
void uprightPosition(int orientation, int rows, int cols, int row, int col, int& uprightRow, int& uprightCol);

// True when turning the picture upright swaps its rows and columns.
inline bool orientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace sw
