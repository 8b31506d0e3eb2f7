// The XMP description that tells photo services and viewers that a JPEG is
// an equirectangular panorama, so that they show it as a sphere: the GPano
// properties, written into the file with exiv2.
#pragma once

#include <string>

namespace sw {

struct PanoramaXmp {
  // "equirectangular" for every panorama written here.
  std::string projectionType;
  // The whole sphere at the picture's pixel pitch.
  int fullWidth = 0;
  int fullHeight = 0;
  // The picture itself and where its top-left pixel lies in the whole.
  int croppedWidth = 0;
  int croppedHeight = 0;
  int croppedLeft = 0;
  int croppedTop = 0;

  bool operator==(const PanoramaXmp&) const = default;
};

// The GPano numbers of a cols x rows picture whose first and last columns
// are centred on longitudes thetaMin and thetaMax and whose first and last
// rows on latitudes phiMax and phiMin (radians). The whole sphere is sized
// by the picture's pixel pitch, never smaller than the picture.
PanoramaXmp panoramaXmpFor(int cols, int rows, double thetaMin, double thetaMax, double phiMin, double phiMax);

// Adds the GPano properties to the JPEG file, keeping its other metadata.
// Throws std::runtime_error naming the file when it cannot be written.
void writePanoramaXmp(const std::string& path, const PanoramaXmp& xmp);

// The contents of the APP1 segment that carries the GPano properties in a
// JPEG file which has no other XMP: the XMP namespace, a zero byte and the
// packet, exactly as writePanoramaXmp would put them there, so that an
// encoder can write the segment itself instead of rewriting the file
// afterwards. Throws std::runtime_error when the packet cannot be made.
std::string panoramaXmpSegment(const PanoramaXmp& xmp);

// The GPano properties of the file, all 0 when it has none. Throws
// std::runtime_error naming the file when it cannot be read.
PanoramaXmp readPanoramaXmp(const std::string& path);

}  // namespace sw
