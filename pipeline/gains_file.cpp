/*
 * Stores a panorama's gains as text and gives them back for the same panorama. On the way out,
 * gainsOfPanorama gathers the gains with a digest of the cameras, and writeGainsFile builds the
 * text and passes it to replaceFile. On the way in, readGainsFile and readGains check only the
 * form of the text; gainsForPanorama then compares names, count and digest with the images. Gains
 * read from a file should therefore pass through gainsForPanorama before they are applied.
 */
#include "pipeline/gains_file.h"

#include <unistd.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "image/file_access.h"

namespace sw {
namespace {

// Larger than any gains file of a panorama this program can render.
constexpr size_t kMaxGainsFileBytes = 64u << 20;

// A float as a hex float with the usual "0x" prefix; std::to_chars is
// exact and, unlike printf's %a, never depends on the locale.
std::string hexFloat(float value) {
  char digits[64];
  // signbit also sees the sign of -0.0, which a comparison with 0 would miss. The digits are made
  // from the magnitude because the sign must stand before the "0x": -0.75 becomes "-0x1.8p-1".
  const bool negative = std::signbit(value);
  const std::to_chars_result done =
      std::to_chars(digits, digits + sizeof digits, negative ? -value : value, std::chars_format::hex);
  return (negative ? "-0x" : "0x") + std::string(digits, done.ptr);
}

// Reads the hex float at the front of text, as hexFloat writes it; false
// for anything else, and for values that are not finite.
bool readHexFloat(std::string_view text, float& value) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // std::from_chars takes hex digits without a prefix, so "0x" is checked and removed by hand; at
  // least one character must follow it.
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  text.remove_prefix(2);
  const std::from_chars_result done = std::from_chars(text.data(), text.data() + text.size(), value,
                                                      std::chars_format::hex);
  // The parse must use up the text, so trailing characters make it fail. "inf" would parse, hence
  // the test for a finite value.
  if (done.ec != std::errc() || done.ptr != text.data() + text.size() || !std::isfinite(value)) return false;
  if (negative) value = -value;
  return true;
}

std::runtime_error damaged(const std::string& path, size_t line, const std::string& what) {
  return std::runtime_error("The gains file " + path + " is damaged: line " + std::to_string(line) + " " + what);
}

}  // namespace

std::string gainsFileName(const std::string& descriptionPath) {
  std::filesystem::path path(descriptionPath);
  // Only the last extension goes: "pano.v2.txt" gives "pano.v2.gains.txt", and a plain "pano"
  // gives "pano.gains.txt".
  path.replace_extension();
  return path.string() + ".gains.txt";
}

uint64_t panoramaCamerasDigest(const ImageSet& images) {
  // The 64-bit FNV-1a start value; each byte is xored in before the multiplication. A change to
  // this scheme or to the order of the words below makes existing gains files be refused.
  uint64_t digest = 14695981039346656037ull;
  auto add = [&digest](uint32_t word) {
    for (int i = 0; i < 4; ++i) {
      // Shifts take the low byte first, so the digest doesn't depend on the machine's byte order.
      digest ^= (word >> (8 * i)) & 0xffu;
      digest *= 1099511628211ull;
    }
  };
  auto addMatrix = [&add](const Matrix& m) {
    // The shape goes in before the elements, so that the same numbers in another shape give
    // another input.
    add(static_cast<uint32_t>(m.rows()));
    add(static_cast<uint32_t>(m.cols()));
    // Bits are compared, not values: 0.0 and -0.0 count as different.
    for (int i = 0; i < m.rows() * m.cols(); ++i) add(std::bit_cast<uint32_t>(m.data()[i]));
  };
  for (int k : images.panoramaImages) {
    add(static_cast<uint32_t>(k));
    const ImageSize& size = images.imageSizes.at(k);
    add(static_cast<uint32_t>(size.rows));
    add(static_cast<uint32_t>(size.cols));
    const Camera& camera = images.cameras.at(k);
    add(std::bit_cast<uint32_t>(camera.f));
    addMatrix(camera.R);
    addMatrix(camera.pixelTransform);
  }
  return digest;
}

GainsFile gainsOfPanorama(const ImageSet& images, const ChannelGains& gains) {
  GainsFile file;
  file.cameras = panoramaCamerasDigest(images);
  for (int k : images.panoramaImages) {
    PhotographGains entry;
    entry.name = images.imageNames.at(k);
    // gains is indexed by image, while the file's entries follow panorama order. at() throws
    // std::out_of_range if an image has no entry or fewer than three gains.
    const std::vector<float>& g = gains.at(k);
    for (size_t c = 0; c < 3; ++c) entry.gains[c] = g.at(c);
    file.photographs.push_back(std::move(entry));
  }
  return file;
}

ChannelGains gainsForPanorama(const GainsFile& file, const ImageSet& images) {
  const std::vector<int>& panorama = images.panoramaImages;
  const std::string mismatch = "The gains file " + file.path + " does not match the description: ";
  // Names are compared before the counts, so the message can point at the first difference: a file
  // listing a, c against a panorama of a, b, c is reported at photograph 2.
  for (size_t i = 0; i < std::min(panorama.size(), file.photographs.size()); ++i) {
    const std::string& named = file.photographs[i].name;
    const std::string& described = images.imageNames.at(panorama[i]);
    if (named != described)
      throw std::runtime_error(mismatch + "its photograph " + std::to_string(i + 1) + " is " + named +
                               " where the description's panorama has " + described +
                               "; compute the gains again");
  }
  if (file.photographs.size() != panorama.size())
    throw std::runtime_error(mismatch + "it lists " + std::to_string(file.photographs.size()) +
                             " photographs where the description's panorama has " +
                             std::to_string(panorama.size()) + "; compute the gains again");
  // Equal names don't prove equal cameras, since the same photographs may have been placed anew.
  if (file.cameras != panoramaCamerasDigest(images))
    throw std::runtime_error(mismatch +
                             "it was computed for other cameras (the description changed since, or the "
                             "orientation options differ); compute the gains again");
  // Turns panorama order back into image order; images outside the panorama keep their zeros.
  ChannelGains gains(images.cameras.size(), std::vector<float>(3, 0.0f));
  for (size_t i = 0; i < panorama.size(); ++i)
    gains.at(panorama[i]).assign(file.photographs[i].gains.begin(), file.photographs[i].gains.end());
  return gains;
}

void writeGains(std::ostream& out, const GainsFile& file) {
  out << kGainsFileHeader << '\n';
  char cameras[32];
  // Padded with zeros to 16 digits, because readGains accepts no other length.
  std::snprintf(cameras, sizeof cameras, "%016llx", static_cast<unsigned long long>(file.cameras));
  out << kGainsCamerasTag << cameras << '\n';
  // The name comes last so that it may contain blanks: the reader splits only at the first three
  // spaces.
  for (const PhotographGains& entry : file.photographs)
    out << hexFloat(entry.gains[0]) << ' ' << hexFloat(entry.gains[1]) << ' ' << hexFloat(entry.gains[2]) << ' '
        << entry.name << '\n';
}

GainsFile readGains(std::istream& in, const std::string& path) {
  GainsFile file;
  file.path = path;
  std::string line;
  if (!std::getline(in, line) || line != kGainsFileHeader) {
    // A known first word with a different rest is reported as another version. An empty input
    // leaves line empty and gets the message below.
    if (line.rfind("seamwright-gains ", 0) == 0)
      throw std::runtime_error("The gains file " + path + " is of another version (" + line +
                               "); this program reads \"" + kGainsFileHeader + "\"");
    throw std::runtime_error("The file " + path + " is no gains file: its first line is not \"" +
                             kGainsFileHeader + "\"");
  }
  size_t number = 2;
  {
    const std::string_view tag = kGainsCamerasTag;
    const bool named = std::getline(in, line) && line.size() == tag.size() + 16 && line.compare(0, tag.size(), tag) == 0;
    const char* digits = line.data() + tag.size();
    // The digits are read only if the line has the exact length and tag. Ending at digits + 16
    // means that all sixteen were hex digits.
    if (!named || std::from_chars(digits, digits + 16, file.cameras, 16).ptr != digits + 16)
      throw damaged(path, number, "does not name the cameras (\"cameras\" and 16 hex digits)");
  }
  while (std::getline(in, line)) {
    ++number;
    PhotographGains entry;
    size_t at = 0;
    for (size_t c = 0; c < 3; ++c) {
      const size_t space = line.find(' ', at);
      if (space == std::string::npos || !readHexFloat(std::string_view(line).substr(at, space - at), entry.gains[c]))
        throw damaged(path, number, "does not start with three hex float gains and a photograph's name");
      // Steps past the space, so after the third gain at is where the name starts.
      at = space + 1;
    }
    entry.name = line.substr(at);
    if (entry.name.empty()) throw damaged(path, number, "names no photograph");
    file.photographs.push_back(std::move(entry));
  }
  // No photograph line was read, so number is still 2, the line of the cameras.
  if (file.photographs.empty()) throw damaged(path, number, "is its last: it lists no photograph");
  return file;
}

void writeGainsFile(const std::string& path, const GainsFile& file) {
  std::ostringstream text;
  // The whole text is built in memory first, so an existing file isn't touched while the gains are
  // being formatted.
  writeGains(text, file);
  replaceFile(path, text.str());
}

GainsFile readGainsFile(const std::string& path) {
  std::string text;
  std::string problem;
  if (!readRegularFile(path, kMaxGainsFileBytes, &text, &problem))
    throw std::runtime_error("The gains file " + path + " cannot be read: " + problem);
  std::istringstream in(text);
  return readGains(in, path);
}

}  // namespace sw
