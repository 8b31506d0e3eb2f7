#include "render/block_sources.h"

#include <memory>
#include <ostream>

#include "render/warping.h"

namespace sw {

void forEachBlockSource(BlockContext& context, std::vector<ImageFootprint>& blockFootprints, const char* logIndent,
                        const std::function<void(const PreparedSource& source, FootprintPiece& piece, int position)>& visit) {
  const ImageSet& images = context.images;
  const std::vector<int>& panorama = images.panoramaImages;
  const int n = static_cast<int>(panorama.size());
  for (int i = 0; i < n; ++i) {
    context.progress.update(kStageRenderBlock, i, n - 1);
    if (i >= static_cast<int>(blockFootprints.size()) || !blockFootprints[i].active) continue;
    const int k = panorama[i];
    ImageFootprint& footprint = blockFootprints[i];
    // The source depends on the image's whole footprint (its projected
    // size), not on the block, so every block may share one.
    auto prepare = [&] {
      PreparedSource prepared;
      Camera camera = images.cameras[k];
      prepared.spacing = prepareSourceImage(prepared.image, camera, k, footprint, images, context.options);
      if (context.exposure) {
        if (static_cast<size_t>(k) < context.exposure->size())
          applyExposureField(prepared.image, camera.pixelTransform, images.cameras[k].pixelTransform,
                             (*context.exposure)[k]);
      } else if (context.options.gainCompensation && static_cast<size_t>(k) < context.gains.size()) {
        applyChannelGains(prepared.image, context.gains[k]);
      }
      prepared.projection = projectionMatrix(camera);
      return prepared;
    };
    const std::shared_ptr<const PreparedSource> source =
        context.sources ? context.sources->get(k, prepare) : std::make_shared<const PreparedSource>(prepare());
    context.log << logIndent << "Image " << k << std::endl;
    for (FootprintPiece& piece : footprint.pieces)
      if (piece.active) visit(*source, piece, i);
  }
}

}  // namespace sw
