/*
 * Works out where a picture lies on the full sphere and carries the result to and from JPEG
 * metadata through exiv2. The angles are reduced to whole pixel numbers once; writing into an
 * existing file and building a segment for an encoder then share one routine that sets the
 * properties, so both describe a picture alike. Reading takes the same keys back into the same
 * struct. No state is kept between calls.
 */
#include "image/panorama_xmp.h"

#include <algorithm>
#include <cmath>
#include <exiv2/exiv2.hpp>
#include <stdexcept>
#include <string>

#include "numerics/constants.h"

namespace sw {
namespace {

// Pixels of the whole turn (span) at the pitch of count pixel centres that
// cover extent, at least count.
int wholeSize(int count, double extent, double span) {
  // A single pixel centre has no pitch, and count - 1 would divide by zero; the negated test also
  // catches a NaN extent.
  if (count < 2 || !(extent > 0.0)) return count;
  const double pitch = extent / (count - 1);
  // 5 centres across pi/2 are pi/8 apart, so a span of 2 pi gives 16 pixels.
  return std::max(count, static_cast<int>(std::lround(span / pitch)));
}

int offset(double fromEdge, double extent, int count, int whole) {
  if (count < 2 || !(extent > 0.0)) return 0;
  const long pixels = std::lround(fromEdge * (count - 1) / extent);
  // The upper bound keeps the picture inside the whole and is never negative, because wholeSize
  // returns at least count. With 5 centres across pi/2 starting 3 pi/4 from the edge, the offset
  // is 6, within the limit of 16 - 5 = 11.
  return static_cast<int>(std::clamp<long>(pixels, 0, whole - count));
}

void setNumber(Exiv2::XmpData& xmp, const char* name, int value) {
  xmp[std::string("Xmp.GPano.") + name] = static_cast<int32_t>(value);
}

int number(const Exiv2::XmpData& xmp, const char* name) {
  const auto it = xmp.findKey(Exiv2::XmpKey(std::string("Xmp.GPano.") + name));
  // A missing property and a stored 0 look the same to the caller.
  return it == xmp.end() || it->count() == 0 ? 0 : static_cast<int>(it->toLong());
}

// The GPano properties, in the order they appear in the packet.
void setPanoramaProperties(Exiv2::XmpData& xmp, const PanoramaXmp& panorama) {
  xmp["Xmp.GPano.ProjectionType"] = panorama.projectionType;
  xmp["Xmp.GPano.UsePanoramaViewer"] = "True";
  setNumber(xmp, "FullPanoWidthPixels", panorama.fullWidth);
  setNumber(xmp, "FullPanoHeightPixels", panorama.fullHeight);
  setNumber(xmp, "CroppedAreaImageWidthPixels", panorama.croppedWidth);
  setNumber(xmp, "CroppedAreaImageHeightPixels", panorama.croppedHeight);
  setNumber(xmp, "CroppedAreaLeftPixels", panorama.croppedLeft);
  setNumber(xmp, "CroppedAreaTopPixels", panorama.croppedTop);
}

}  // namespace

PanoramaXmp panoramaXmpFor(int cols, int rows, double thetaMin, double thetaMax, double phiMin, double phiMax) {
  PanoramaXmp xmp;
  xmp.projectionType = "equirectangular";
  xmp.croppedWidth = cols;
  xmp.croppedHeight = rows;
  xmp.fullWidth = wholeSize(cols, thetaMax - thetaMin, 2.0 * kPiDouble);
  xmp.fullHeight = wholeSize(rows, phiMax - phiMin, kPiDouble);
  xmp.croppedLeft = offset(thetaMin + kPiDouble, thetaMax - thetaMin, cols, xmp.fullWidth);
  // Rows run downwards from phiMax, so the distance is measured from the north pole at pi/2.
  xmp.croppedTop = offset(0.5 * kPiDouble - phiMax, phiMax - phiMin, rows, xmp.fullHeight);
  return xmp;
}

void writePanoramaXmp(const std::string& path, const PanoramaXmp& panorama) {
  try {
    auto image = Exiv2::ImageFactory::open(path, false);
    if (!image.get()) throw std::runtime_error("cannot open");
    // Must come before the properties are set: writeMetadata writes what the image object holds,
    // so metadata not loaded here would be lost.
    image->readMetadata();
    setPanoramaProperties(image->xmpData(), panorama);
    image->writeMetadata();
  } catch (const std::exception& e) {
    throw std::runtime_error("could not write the panorama metadata of " + path + ": " + e.what());
  }
}

std::string panoramaXmpSegment(const PanoramaXmp& panorama) {
  Exiv2::XmpData xmp;
  setPanoramaProperties(xmp, panorama);
  std::string packet;
  // The format exiv2 gives the packet it writes into a JPEG file.
  if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitAllFormatting) !=
      0)
    throw std::runtime_error("the panorama XMP could not be encoded");
  // The explicit length of 29 takes in the literal's terminating zero, which separates the
  // 28-character namespace from the packet.
  return std::string("http://ns.adobe.com/xap/1.0/", 29) + packet;
}

PanoramaXmp readPanoramaXmp(const std::string& path) {
  PanoramaXmp panorama;
  try {
    auto image = Exiv2::ImageFactory::open(path, false);
    if (!image.get()) throw std::runtime_error("cannot open");
    image->readMetadata();
    const Exiv2::XmpData& xmp = image->xmpData();
    const auto projection = xmp.findKey(Exiv2::XmpKey("Xmp.GPano.ProjectionType"));
    // Without the property the projection type stays empty.
    if (projection != xmp.end()) panorama.projectionType = projection->toString();
    panorama.fullWidth = number(xmp, "FullPanoWidthPixels");
    panorama.fullHeight = number(xmp, "FullPanoHeightPixels");
    panorama.croppedWidth = number(xmp, "CroppedAreaImageWidthPixels");
    panorama.croppedHeight = number(xmp, "CroppedAreaImageHeightPixels");
    panorama.croppedLeft = number(xmp, "CroppedAreaLeftPixels");
    panorama.croppedTop = number(xmp, "CroppedAreaTopPixels");
  } catch (const std::exception& e) {
    throw std::runtime_error("could not read the panorama metadata of " + path + ": " + e.what());
  }
  return panorama;
}

}  // namespace sw
