#include "render/block_sources.h"

#include <ostream>

#include "render/warping.h"

namespace sw {

void forEachBlockSource(BlockContext& context, std::vector<ImageFootprint>& blockFootprints, const char* logIndent,
                        const std::function<void(const Image& source, FootprintPiece& piece,
                                                 const Matrix& projection)>& visit) {
  const ImageSet& images = context.images;
  const std::vector<int>& panorama = images.panoramaImages;
  const int n = static_cast<int>(panorama.size());
  for (int i = 0; i < n; ++i) {
    context.progress.update(kStageRenderBlock, i, n - 1);
    if (i >= static_cast<int>(blockFootprints.size()) || !blockFootprints[i].active) continue;
    const int k = panorama[i];
    ImageFootprint& footprint = blockFootprints[i];
    Camera camera = images.cameras[k];
    Image source;
    prepareSourceImage(source, camera, k, footprint, images, context.options);
    if (context.options.gainCompensation && static_cast<size_t>(k) < context.gains.size())
      applyChannelGains(source, context.gains[k]);
    const Matrix projection = projectionMatrix(camera);
    context.log << logIndent << "Image " << k << std::endl;
    for (FootprintPiece& piece : footprint.pieces)
      if (piece.active) visit(source, piece, projection);
  }
}

}  // namespace sw
