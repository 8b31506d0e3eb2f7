#include "render/block_sources.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "image/jpeg_io.h"
#include "numerics/ordered_work.h"
#include "render/warping.h"

namespace sw {

namespace {

// The source depends on the image's whole footprint (its projected size),
// not on the block, so every block may share one.
PreparedSource prepareSource(const BlockContext& context, int k, const ImageFootprint& footprint,
                             const PixelWindow* window) {
  const ImageSet& images = context.images;
  PreparedSource prepared;
  Camera camera = images.cameras[k];
  // An exposure field changes every pixel differently, so only then is
  // the kept feature image copied for the gains.
  prepared.spacing = prepareSourceImage(prepared.image, camera, k, footprint, images, context.options, window,
                                        context.exposure ? nullptr : &prepared.borrowed,
                                        context.exposure ? nullptr : &prepared.borrowedBytes);
  const bool lent = prepared.borrowed || prepared.borrowedBytes;
  int level = 0;
  prepared.madeFromMemory = !window && !lent && keptSource(k, footprint, images, &level);
  if (lent) {
    if (context.options.gainCompensation && static_cast<size_t>(k) < context.gains.size())
      prepared.gains = context.gains[k];
  } else if (context.exposure) {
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
}

// A photograph needed at its own scale that the budget cannot keep for the
// next blocks is read for this block alone, and then only the part the
// block samples: the whole of it would be decoded again for every block
// anyway, and as floats it can be larger than the whole budget. One the
// feature stage kept as decoded is always read so: a window of it costs a
// copy of its part, where the whole source would hold four times the
// photograph's bytes as floats through the whole render.
bool readByWindow(BlockContext& context, int k, const ImageFootprint& footprint) {
  if (!context.sources) return false;
  const int64_t preparing = ownScaleSourceBytes(k, footprint, context.images, context.options);
  if (preparing > 0 && context.images.keptPhotograph(k)) return true;
  return preparing > 0 && !context.sources->wouldKeep(k, preparing);
}

// Warnings of a decode on another thread, held for the calling thread.
struct HeldWarnings : JpegWarningSink {
  std::vector<std::pair<std::string, std::string>> held;
  void warn(const std::string& path, const std::string& message) override { held.emplace_back(path, message); }
};

}  // namespace

void forEachBlockSource(BlockContext& context, std::vector<ImageFootprint>& blockFootprints, const char* logIndent,
                        const std::function<void(const PreparedSource& source, FootprintPiece& piece, int position)>& visit) {
  const ImageSet& images = context.images;
  const std::vector<int>& panorama = images.panoramaImages;
  const int n = static_cast<int>(panorama.size());
  std::vector<int> active;
  for (int i = 0; i < n && i < static_cast<int>(blockFootprints.size()); ++i)
    if (blockFootprints[i].active) active.push_back(i);

  auto visitPieces = [&](int i, const PreparedSource& source) {
    context.log << logIndent << "Image " << panorama[i] << std::endl;
    for (FootprintPiece& piece : blockFootprints[i].pieces)
      if (piece.active) visit(source, piece, i);
  };

  // Sources may be prepared side by side. Whether each is kept for later
  // blocks or read by a window is the cache's decision in list order, as
  // in the plain loop, and only known once the sources before it are
  // settled; so it is guessed beforehand, taking each source kept to use
  // up what the first picture it holds takes (never less than it keeps)
  // and each kept one used for the last time to give back what it took.
  // The sources held at once beyond the plain loop's one come out of what
  // the budget leaves once the guessed ones are kept, so side by side is
  // chosen only where that leaves room for a whole preparation, and then
  // every guess is the plain loop's decision. It is still checked at each
  // source's turn, and a source guessed wrong is prepared again, the plain
  // loop's way, on the calling thread: every source comes out as the plain
  // loop makes it, on any thread. Those kept from earlier blocks are only
  // looked up.
  int together = 1;
  const int threads = std::max(1, context.options.threads);
  const int count = static_cast<int>(active.size());
  std::vector<char> windowed(count, 0), held(count, 0);
  if (context.sources && threads > 1 && count > 1) {
    // left follows the cache's budget through the plain loop; room leaves
    // out what is given back, since that comes only at its source's turn,
    // while the sources after it may already be prepared.
    int64_t left = context.sources->freeBytes(), room = left;
    int64_t largest = 1;
    for (int a = 0; a < count; ++a) {
      const int i = active[a], k = panorama[i];
      held[a] = context.sources->holds(k) ? 1 : 0;
      if (held[a]) {
        // Let go at its last use, before the sources after it are kept.
        if (context.sources->lastUse(k)) left += context.sources->heldBytes(k);
        continue;
      }
      const int64_t preparing = sourcePreparationBytes(k, blockFootprints[i], images, context.options);
      largest = std::max(largest, preparing);
      const bool later = !context.sources->lastUse(k);
      const int64_t ownScale = ownScaleSourceBytes(k, blockFootprints[i], images, context.options);
      windowed[a] = ownScale > 0 && !(later && ownScale <= left) ? 1 : 0;
      if (!windowed[a] && later && preparing / 2 <= left) {
        left -= preparing / 2;
        room -= preparing / 2;
      }
    }
    together = static_cast<int>(std::clamp<int64_t>(1 + std::max<int64_t>(0, room) / largest, 1, threads));
  }

  if (together == 1) {
    for (int i = 0; i < n; ++i) {
      context.progress.update(kStageRenderBlock, i, n - 1);
      if (i >= static_cast<int>(blockFootprints.size()) || !blockFootprints[i].active) continue;
      const int k = panorama[i];
      const ImageFootprint& footprint = blockFootprints[i];
      std::shared_ptr<const PreparedSource> source;
      if (readByWindow(context, k, footprint)) {
        const PixelWindow window =
            blockReadWindow(k, footprint, images, context.options, context.thetaStep, context.phiStep);
        context.sources->passOver(k);
        ++context.sourceWindows;
        source = std::make_shared<const PreparedSource>(prepareSource(context, k, footprint, &window));
      } else if (context.sources) {
        source = context.sources->get(k, [&] { return prepareSource(context, k, footprint, nullptr); });
      } else {
        source = std::make_shared<const PreparedSource>(prepareSource(context, k, footprint, nullptr));
      }
      visitPieces(i, *source);
    }
    return;
  }

  std::vector<std::optional<PreparedSource>> prepared(count);
  std::vector<HeldWarnings> warnings(count);
  std::vector<std::exception_ptr> failures(count);
  int progressed = 0;
  // Active image a's source, read by a window or whole as windowed[a] says.
  auto prepareActive = [&](int a) {
    const int i = active[a], k = panorama[i];
    if (windowed[a]) {
      const PixelWindow window =
          blockReadWindow(k, blockFootprints[i], images, context.options, context.thetaStep, context.phiStep);
      prepared[a] = prepareSource(context, k, blockFootprints[i], &window);
    } else {
      prepared[a] = prepareSource(context, k, blockFootprints[i], nullptr);
    }
  };
  runOrdered(
      count, together, together,
      [&](int a, int) {
        if (held[a]) return;
        const JpegWarningScope scope(warnings[a]);
        try {
          prepareActive(a);
        } catch (...) {
          failures[a] = std::current_exception();
        }
      },
      [&](int a) {
        const int i = active[a], k = panorama[i];
        for (; progressed <= i; ++progressed) context.progress.update(kStageRenderBlock, progressed, n - 1);
        if (!held[a] && readByWindow(context, k, blockFootprints[i]) != (windowed[a] != 0)) {
          // Guessed wrong (see above for why it should not happen): what
          // was prepared, and what its decoding said, is not the plain
          // loop's.
          windowed[a] = !windowed[a];
          prepared[a].reset();
          warnings[a].held.clear();
          failures[a] = nullptr;
          prepareActive(a);
        }
        for (const auto& [path, message] : warnings[a].held) reportJpegWarning(path, message);
        if (failures[a]) std::rethrow_exception(failures[a]);
        std::shared_ptr<const PreparedSource> source;
        if (windowed[a]) {
          context.sources->passOver(k);
          ++context.sourceWindows;
          source = std::make_shared<const PreparedSource>(std::move(*prepared[a]));
        } else if (held[a]) {
          source = context.sources->get(k, [&] { return prepareSource(context, k, blockFootprints[i], nullptr); });
        } else {
          source = context.sources->get(k, [&] { return std::move(*prepared[a]); });
        }
        prepared[a].reset();
        visitPieces(i, *source);
      });
  for (; progressed < n; ++progressed) context.progress.update(kStageRenderBlock, progressed, n - 1);
}

}  // namespace sw
