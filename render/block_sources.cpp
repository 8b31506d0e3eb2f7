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
    auto prepare = [&](const PixelWindow* window) {
      PreparedSource prepared;
      Camera camera = images.cameras[k];
      prepared.spacing = prepareSourceImage(prepared.image, camera, k, footprint, images, context.options, window);
      if (context.exposure) {
        // A window's first pixel is the whole source's (firstRow, firstCol).
        if (static_cast<size_t>(k) < context.exposure->size())
          applyExposureField(prepared.image, camera.pixelTransform, images.cameras[k].pixelTransform,
                             (*context.exposure)[k], window ? window->firstRow : 0, window ? window->firstCol : 0);
      } else if (context.options.gainCompensation && static_cast<size_t>(k) < context.gains.size()) {
        applyChannelGains(prepared.image, context.gains[k]);
      }
      prepared.projection = projectionMatrix(camera);
      if (window) {
        prepared.window = *window;
        prepared.wholeRows = images.imageSizes[k].rows;
        prepared.wholeCols = images.imageSizes[k].cols;
      }
      return prepared;
    };
    std::shared_ptr<const PreparedSource> source;
    // A photograph needed at its own scale that the budget cannot keep for
    // the next blocks is read for this block alone, and then only the part
    // the block samples: the whole of it would be decoded again for every
    // block anyway, and as floats it can be larger than the whole budget.
    const int64_t preparing = context.sources ? ownScaleSourceBytes(k, footprint, images, context.options) : 0;
    if (preparing > 0 && !context.sources->wouldKeep(k, preparing)) {
      const PixelWindow window =
          blockReadWindow(k, footprint, images, context.options, context.thetaStep, context.phiStep);
      context.sources->passOver(k);
      ++context.sourceWindows;
      source = std::make_shared<const PreparedSource>(prepare(&window));
    } else if (context.sources) {
      source = context.sources->get(k, [&] { return prepare(nullptr); });
    } else {
      source = std::make_shared<const PreparedSource>(prepare(nullptr));
    }
    context.log << logIndent << "Image " << k << std::endl;
    for (FootprintPiece& piece : footprint.pieces)
      if (piece.active) visit(*source, piece, i);
  }
}

}  // namespace sw
