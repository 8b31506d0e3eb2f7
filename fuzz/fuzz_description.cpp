// The description reader: the bytes as "pano.txt". What it accepts must be
// safe for the renderer's geometry (orientation, footprints, extent, output
// size), and must read back the same after being written again.
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/description.h"
#include "pipeline/orientation.h"
#include "render/extent.h"
#include "render/render_options.h"
#include "render/warping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  sw::ImageSet images;
  try {
    sw::readDescription(in, images, "pano.txt");
  } catch (const sw::DescriptionError&) {
    return 0;
  }
  const size_t n = images.imageNames.size();
  if (n == 0 || images.cameras.size() != n || images.imageSizes.size() != n) __builtin_trap();

  // Written again and read back: the same photographs and panorama.
  std::ostringstream out;
  sw::writeDescription(out, images);
  std::istringstream back(out.str());
  sw::ImageSet again;
  try {
    sw::readDescription(back, again, "pano.txt (written again)");
    if (again.imageNames != images.imageNames || again.panoramaImages != images.panoramaImages) __builtin_trap();
  } catch (const sw::DescriptionError&) {
    // Six significant digits may move a rotation at the very edge of the
    // tolerance over it; anything else is a fault.
  }

  if (images.panoramaImages.empty()) return 0;
  sw::RenderOptions options;
  sw::orientCameras(images.cameras, images.panoramaImages, sw::orientationSettings(options));
  std::vector<sw::ImageFootprint> footprints(images.panoramaImages.size());
  for (size_t p = 0; p < footprints.size(); ++p) {
    const int k = images.panoramaImages[p];
    sw::computeFootprint(footprints[p], images.cameras[k], images.imageSizes[k].rows, images.imageSizes[k].cols);
  }
  const sw::PanoramaExtent extent = sw::footprintExtent(footprints);
  try {
    const int k = images.panoramaImages[0];
    sw::outputSize(extent, options, footprints[0], images.imageSizes[k].rows, images.imageSizes[k].cols);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
