// The gains file: the gain compensation of a description's panorama,
// computed once and kept beside the description ("pano.gains.txt" beside
// "pano.txt"), so that every tile of a tiled render applies the same gains
// without reading every photograph again. The description itself is left
// as it is.
//
// Plain text: the first line names the format and its version, the second
// the cameras the gains were computed for (a 64-bit FNV-1a digest of the
// oriented panorama cameras and sizes, so that gains left from an earlier
// description of the same photographs are refused, not applied), then one
// line per panorama photograph, in the description's panorama order, with
// its three channel gains as hex floats (exact: reading them back gives the
// same bits) followed by its name as the description gives it:
//
//   seamwright-gains 1
//   cameras 5a0c3f1e9b27d486
//   0x1.0c4f3ap+0 0x1.02e1c8p+0 0x1.fb3a2cp-1 weir_1.jpg
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "camera/image_set.h"
#include "render/footprint.h"

namespace sw {

// The first line of every gains file this program writes.
inline constexpr const char* kGainsFileHeader = "seamwright-gains 1";
// What the second line starts with, before the cameras' digest.
inline constexpr const char* kGainsCamerasTag = "cameras ";

struct PhotographGains {
  // The photograph's name as the description gives it.
  std::string name;
  std::array<float, 3> gains = {0.0f, 0.0f, 0.0f};
};

struct GainsFile {
  // panoramaCamerasDigest of the images the gains were computed for.
  uint64_t cameras = 0;
  // The panorama's photographs in the description's panorama order.
  std::vector<PhotographGains> photographs;
  // Where it was read from, for the messages; empty for one not read.
  std::string path;
};

// "pano.gains.txt" beside "pano.txt": the description's name without its
// extension, then ".gains.txt".
std::string gainsFileName(const std::string& descriptionPath);

// A digest of the panorama's cameras as the renderer uses them (after
// orientation): the panorama's image indices, sizes, focal lengths,
// rotations and pixel transforms, bit for bit.
uint64_t panoramaCamerasDigest(const ImageSet& images);

// The gains of the images' panorama, as the renderer computed them (one
// entry per image index).
GainsFile gainsOfPanorama(const ImageSet& images, const ChannelGains& gains);
// The renderer's gains (one entry per image index, 0 outside the panorama)
// from a file read for these images. Throws std::runtime_error naming the
// file and what does not match when it does not list exactly the panorama's
// photographs in their order, or was computed for other cameras.
ChannelGains gainsForPanorama(const GainsFile& file, const ImageSet& images);

void writeGains(std::ostream& out, const GainsFile& file);
// Throws std::runtime_error naming path and the line at fault for a text
// that is no complete gains file of the known version.
GainsFile readGains(std::istream& in, const std::string& path);

// Writes the file beside its final name (path + ".part", created
// exclusively and never through a link) and renames it into place; an
// earlier file stays as it was when this throws (std::runtime_error naming
// path).
void writeGainsFile(const std::string& path, const GainsFile& file);
// Reads the gains file at path. Throws std::runtime_error naming path when
// it is no regular file or no sound gains file.
GainsFile readGainsFile(const std::string& path);

}  // namespace sw
