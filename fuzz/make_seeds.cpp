// Writes the fuzzers' seed corpora into FOLDER/jpeg, FOLDER/description and
// FOLDER/command_line: tiny photographs made with the image library,
// descriptions made with the description writer, typical command lines.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "image/image.h"
#include "pipeline/description.h"

namespace fs = std::filesystem;

namespace {

// Makes noise that repeats from run to run: the generator starts from the shape alone, so 12 x 16
// starts at 12 * 131 + 16 = 1588 and the same shape gives the same samples each time.
sw::ByteImage picture(int rows, int cols) {
  sw::ByteImage image(rows, cols, 3);
  uint32_t state = static_cast<uint32_t>(rows * 131 + cols);
  for (uint8_t& sample : image.data) {
    // Unsigned arithmetic wraps modulo 2^32. The sample is the top byte because the low bits of
    // such a generator repeat after short cycles.
    state = state * 1664525u + 1013904223u;
    sample = static_cast<uint8_t>(state >> 24);
  }
  return image;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeAll(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void jpegSeeds(const fs::path& folder) {
  picture(12, 16).writeJpeg((folder / "colour.jpg").string(), 90);
  picture(1, 1).writeJpeg((folder / "pixel.jpg").string(), 50);
  picture(48, 64).writeJpeg((folder / "full.jpg").string(), 75);
  const std::string full = readAll(folder / "full.jpg");
  writeAll(folder / "cut.jpg", full.substr(0, full.size() / 2));
}

// Three images, of which panoramaImages names only the first two, so the description also covers
// an image left out of the panorama. The third camera keeps its default R and f.
sw::ImageSet twoPhotographs() {
  sw::ImageSet set;
  set.imageNames = {"./a.jpg", "b photo.jpg", "c.jpg"};
  set.imageSizes = {{120, 160, 3}, {120, 160, 3}, {30, 40, 3}};
  set.cameras.resize(3);
  // The offsets are the centre of a 120 x 160 image counted from pixel 0: (120 - 1) / 2 = 59.5 and
  // (160 - 1) / 2 = 79.5.
  for (sw::Camera& camera : set.cameras)
    camera.pixelTransform = sw::Matrix::fromRows({{1, 0, 59.5f}, {0, 1, 79.5f}, {0, 0, 1}});
  set.cameras[0].R = sw::Matrix::identity(3);
  set.cameras[0].f = 150.0f;
  // 0.96 and 0.28 are a cosine and sine pair (0.9216 + 0.0784 = 1), so this is a proper rotation
  // about the first axis.
  set.cameras[1].R = sw::Matrix::fromRows({{1, 0, 0}, {0, 0.96f, -0.28f}, {0, 0.28f, 0.96f}});
  set.cameras[1].f = 152.5f;
  set.panoramaImages = {0, 1};
  return set;
}

void descriptionSeeds(const fs::path& folder) {
  std::ostringstream text;
  sw::writeDescription(text, twoPhotographs());
  writeAll(folder / "pano.txt", text.str());
  std::string crlf;
  for (char c : text.str()) {
    // Only the line ends differ from pano.txt: "a\n" becomes "a\r\n".
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  writeAll(folder / "crlf.txt", crlf);
  sw::ImageSet one = twoPhotographs();
  // The three lists run in parallel and are cut together; panoramaImages must then drop index 1,
  // which would point past their end.
  one.imageNames.resize(1);
  one.imageSizes.resize(1);
  one.cameras.resize(1);
  one.panoramaImages = {0};
  std::ostringstream single;
  sw::writeDescription(single, one);
  writeAll(folder / "single.txt", single.str());
}

void commandLineSeeds(const fs::path& folder) {
  const std::vector<std::vector<std::string>> lines = {
      {"a.jpg", "b.jpg"},
      {"--width", "800", "--blend", "linear", "--gain", "a.jpg", "b.jpg"},
      {"--scale=20%", "--quality", "90", "--no-straighten", "--strict", "pano.txt"},
      {"--crop", "-90", "90", "-45", "45", "--theta", "10", "--log", "file", "--", "-a.jpg", "b.jpg"},
      {"--memory", "0.5", "--bands", "4", "--blend-sigma", "2.5", "--rotate", "cw", "x.jpg", "y.JPG"},
      {"--help"},
  };
  int index = 0;
  for (const auto& args : lines) {
    std::string bytes;
    for (size_t i = 0; i < args.size(); ++i) {
      // A zero byte separates arguments, as none can contain one; nothing follows the last, so
      // "--help" is stored as its six characters alone.
      if (i > 0) bytes += '\0';
      bytes += args[i];
    }
    writeAll(folder / ("line" + std::to_string(index++)), bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds FOLDER" << std::endl;
    return 2;
  }
  const fs::path root = argv[1];
  // The folders come first, because opening an output stream does not create them. Folders already
  // there are kept.
  for (const char* name : {"jpeg", "description", "command_line"}) fs::create_directories(root / name);
  jpegSeeds(root / "jpeg");
  descriptionSeeds(root / "description");
  commandLineSeeds(root / "command_line");
  return 0;
}
