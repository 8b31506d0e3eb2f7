#include "render/renderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "camera/camera.h"
#include "render/block_context.h"
#include "render/blocks.h"
#include "render/content_crop.h"
#include "render/exposure_field.h"
#include "render/extent.h"
#include "render/footprint.h"
#include "render/gain_compensation.h"
#include "render/multiband.h"
#include "render/row_sink.h"
#include "render/seam_finder.h"
#include "render/simple_blend.h"
#include "render/source_cache.h"
#include "render/tiles.h"
#include "render/warping.h"

namespace sw {

namespace {

std::vector<ImageFootprint> computeFootprints(const ImageSet& images) {
  std::vector<ImageFootprint> footprints(images.panoramaImages.size());
  for (size_t i = 0; i < footprints.size(); ++i) {
    const int k = images.panoramaImages[i];
    computeFootprint(footprints[i], images.cameras[k], images.imageSizes[k].rows, images.imageSizes[k].cols);
  }
  return footprints;
}

void checkPanoramaCameras(const ImageSet& images) {
  if (images.panoramaImages.empty())
    throw std::runtime_error("There is no panorama to render: no image has a camera; stitch the images first");
  for (int k : images.panoramaImages)
    if (k < 0 || static_cast<size_t>(k) >= images.cameras.size() ||
        static_cast<size_t>(k) >= images.imageSizes.size() || images.cameras[k].R.rows() != 3 ||
        images.cameras[k].pixelTransform.rows() != 3)
      throw std::runtime_error("Image " + std::to_string(k) + " of the panorama has no camera to render with");
}

// The most any block of side b (margin m) holds while it is blended, over
// every block of the whole picture, so that the side never depends on the
// tile or where the rows go.
int64_t worstBlockWork(const std::vector<ImageFootprint>& footprints, const RenderOptions& options, int b, int m,
                       int W, int H, float thetaStep, float phiStep) {
  int64_t worst = 0;
  for (int rowStart = 0; rowStart < H; rowStart += b)
    for (int colStart = 0; colStart < W; colStart += b) {
      const int rowEnd = std::min(H - 1, rowStart + b - 1), colEnd = std::min(W - 1, colStart + b - 1);
      int64_t pieces = 0, largest = 0;
      for (const ImageFootprint& footprint : footprints) {
        const ImageFootprint clipped =
            clipFootprintToBlock(footprint, rowStart, rowEnd, colStart, colEnd, thetaStep, phiStep, m);
        if (!clipped.active) continue;
        for (const FootprintPiece& piece : clipped.pieces) {
          if (!piece.active) continue;
          const int64_t area = static_cast<int64_t>(piece.rows()) * piece.cols();
          pieces += area;
          largest = std::max(largest, area);
        }
      }
      worst = std::max(worst, blockWorkBytes(options, rowEnd - rowStart + 1 + 2 * m, colEnd - colStart + 1 + 2 * m,
                                             pieces, largest));
    }
  return worst;
}

struct BlockFit {
  int side = 0;
  // What the worst block of that side holds while it is blended.
  int64_t work = 0;
};

// The side the budget gives, halved while the blending of the worst block
// and one row of blocks of the output would not fit the budget: where many
// photographs overlap, or with multi-band blending of wide blocks, their
// pieces take more than the fixed charge per pixel the side was chosen by.
BlockFit fitBlockSide(int b, const std::vector<ImageFootprint>& footprints, const RenderOptions& options, int m,
                      int W, int H, float thetaStep, float phiStep) {
  const int64_t budget = options.renderMemoryBudget;
  BlockFit fit{b, worstBlockWork(footprints, options, b, m, W, H, thetaStep, phiStep)};
  while (fit.side > options.minBlockSize &&
         fit.work + static_cast<int64_t>(W) * std::min(fit.side, H) * 3 > budget) {
    fit.side = std::max(options.minBlockSize, fit.side / 2);
    fit.work = worstBlockWork(footprints, options, fit.side, m, W, H, thetaStep, phiStep);
  }
  return fit;
}

}  // namespace

ChannelGains renderGains(ImageSet& images, const RenderOptions& options, ProgressReporter& progress,
                         std::ostream& log) {
  checkPanoramaCameras(images);
  // The same copy of the options and the same point of the render's
  // preparation as render(): before the seam turn, which the gains do not
  // see anyway (it turns every camera alike).
  return computeGains(images, withBestQuality(options), progress, log);
}

RenderSummary Renderer::render(ByteImage& output, ImageSet& images, ProgressReporter& progress, std::ostream& log) {
  WholePictureSink sink(output);
  return render(sink, images, progress, log);
}

RenderSummary Renderer::render(RowSink& sink, ImageSet& images, ProgressReporter& progress, std::ostream& log) {
  // One copy for the run: --best fills in the methods left at their default.
  const RenderOptions options = withBestQuality(*options_);
  summary_ = RenderSummary{};
  const std::vector<int>& panorama = images.panoramaImages;
  checkPanoramaCameras(images);

  ChannelGains gains;
  ExposureFields exposure;
  if (options.smoothExposure) {
    exposure = computeExposureFields(images, options, progress, log);
  } else if (options.gainCompensation) {
    if (givenGains_) {
      if (givenGains_->size() != images.cameras.size())
        throw std::runtime_error("The gains given are not those of this panorama's images");
      gains = *givenGains_;
    } else {
      gains = renderGains(images, *options_, progress, log);
    }
  }

  std::vector<ImageFootprint> footprints = computeFootprints(images);
  if (const std::optional<double> turn = seamTurn(footprints, log)) {
    // Turning the world about the vertical moves the middle of the empty
    // longitudes onto the seam, so no image is cut in two. The turn stays
    // in the cameras: later outputs describe the panorama as rendered.
    const Matrix m = rotationX(static_cast<float>(-*turn));
    for (int k : panorama) images.cameras[k].R = multiply(images.cameras[k].R, m);
    footprints = computeFootprints(images);
  }

  PanoramaExtent extent;
  if (options.autoCrop) {
    extent = footprintExtent(footprints);
  } else {
    extent = {options.thetaMin, options.thetaMax, options.phiMin, options.phiMax};
  }

  // The reference image of the scale is the smallest image index.
  const size_t p = static_cast<size_t>(std::min_element(panorama.begin(), panorama.end()) - panorama.begin());
  const ImageSize& reference = images.imageSizes[panorama[p]];
  OutputSize size = outputSize(extent, options, footprints[p], reference.rows, reference.cols);
  summary_.settledExtent = extent;
  summary_.settledWidth = size.width;
  summary_.settledHeight = size.height;
  if (options.cropToContent) {
    const RenderGrid cut = cropToContent(images, footprints, {extent, size}, options);
    extent = cut.extent;
    size = cut.size;
  }
  const int W = size.width, H = size.height;
  const float thetaStep = (extent.thetaMax - extent.thetaMin) / static_cast<float>(W - 1);
  const float phiStep = (extent.phiMin - extent.phiMax) / static_cast<float>(H - 1);

  for (ImageFootprint& footprint : footprints)
    snapFootprint(footprint, extent.thetaMax, extent.thetaMin, extent.phiMax, extent.phiMin, H, W, thetaStep,
                  phiStep);

  summary_.extent = extent;
  summary_.width = W;
  summary_.height = H;
  summary_.outputScale = std::min(footprints[p].projectedRows / static_cast<float>(reference.rows),
                                  footprints[p].projectedCols / static_cast<float>(reference.cols));
  summary_.thetaStep = thetaStep;
  summary_.phiStep = phiStep;

  // The block grid depends on the whole picture only, never on the sink or
  // the tile: a tile reproduces exactly the blocks of the full render.
  const int m = blockMargin(options);
  const int side = renderBlockSide(options.renderMemoryBudget, W, H, options.minBlockSize, options.maxBlockSize);
  const BlockFit fit = fitBlockSide(side, footprints, options, m, W, H, thetaStep, phiStep);
  const int b = fit.side;
  log << "Max memory = " << options.renderMemoryBudget << std::endl;
  log << " Render Block Size = " << b << std::endl;

  const int rowsOfBlocks = static_cast<int>(std::ceil(static_cast<float>(H) / static_cast<float>(b)));
  const int colsOfBlocks = static_cast<int>(std::ceil(static_cast<float>(W) / static_cast<float>(b)));
  const BlockRowRange rows = options.tileCount > 0 ? tileBlockRows(rowsOfBlocks, options.tileIndex, options.tileCount)
                                                   : BlockRowRange{0, rowsOfBlocks};
  const int firstRow = rows.first * b;
  const int endRow = std::min(H, rows.end * b);
  const int total = (rows.end - rows.first) * colsOfBlocks;
  summary_.memoryBudget = options.renderMemoryBudget;
  summary_.blockSide = b;
  summary_.blockCount = total;
  summary_.firstRow = firstRow;
  summary_.rows = endRow - firstRow;
  sink.place(extent);
  sink.begin(W, H, firstRow, endRow - firstRow);
  progress.setBlock(0, total);

  const int bits = sink.bitsPerSample();
  // What the output and one block (the fixed charge its side was chosen
  // by, or what its blending really holds where that is more) leave of the
  // budget keeps prepared sources for the next blocks. A sink
  // that writes the rows out holds one row of blocks instead of the whole
  // picture.
  const int64_t blockBytes = std::max(
      static_cast<int64_t>(std::min(b, H) + 2 * m) * (std::min(b, W) + 2 * m) * kBytesPerBlockPixel, fit.work);
  const int64_t outputBytes = sink.holdsWholePicture() ? static_cast<int64_t>(W) * H * 3
                                                       : static_cast<int64_t>(W) * std::min(b, H) * 3 * (bits / 8);
  // How many blocks each image reaches, so that its source is let go after
  // the last of them.
  std::vector<int> uses(images.cameras.size(), 0);
  for (int rowStart = firstRow; rowStart < endRow; rowStart += b)
    for (int colStart = 0; colStart < W; colStart += b)
      for (size_t i = 0; i < footprints.size(); ++i)
        if (clipFootprintToBlock(footprints[i], rowStart, std::min(H - 1, rowStart + b - 1), colStart,
                                 std::min(W - 1, colStart + b - 1), thetaStep, phiStep, m)
                .active)
          ++uses[panorama[i]];
  // The photographs the feature stage kept as decoded are held through the
  // render: what they take is not there for keeping sources.
  SourceCache sources(std::move(uses), std::max<int64_t>(0, static_cast<int64_t>(options.renderMemoryBudget) -
                                                                outputBytes - blockBytes -
                                                                images.keptPhotographBytes()));
  BlockContext context{images, options, progress, log, thetaStep, phiStep, gains, &sources};
  if (options.smoothExposure) context.exposure = &exposure;
  SeamLabels seams;
  if (options.seams == SeamMethod::GraphCut && options.blendMode != BlendMode::None) {
    seams = findSeams(images, footprints, extent, W, H, options, gains,
                      options.smoothExposure ? &exposure : nullptr);
    context.seams = &seams;
  }
  int k = 1;
  // One block image and one set of blending images for all blocks: their
  // storage is kept from one to the next.
  Image block;
  BlendWorkspace workspace;
  // The row of blocks being finished, handed to the sink when complete.
  PictureBand band;
  band.cols = W;
  band.bitsPerSample = bits;
  for (int rowStart = firstRow; rowStart < endRow; rowStart += b) {
    const int rowEnd = std::min(H - 1, rowStart + b - 1);
    band.firstRow = rowStart;
    const int bandRows = rowEnd - rowStart + 1;
    for (int colStart = 0; colStart < W; colStart += b, ++k) {
      const int colEnd = std::min(W - 1, colStart + b - 1);
      log << "[ Block " << k << " of " << total << " ]" << std::endl;
      progress.setBlock(k, total);

      std::vector<ImageFootprint> blockFootprints;
      blockFootprints.reserve(footprints.size());
      for (const ImageFootprint& footprint : footprints)
        blockFootprints.push_back(
            clipFootprintToBlock(footprint, rowStart, rowEnd, colStart, colEnd, thetaStep, phiStep, m));

      context.blockRow = rowStart - m;
      context.blockCol = colStart - m;
      const int blockRows = rowEnd - rowStart + 1 + 2 * m;
      const int blockCols = colEnd - colStart + 1 + 2 * m;
      if (options.blendMode == BlendMode::None)
        blendNone(block, context, blockFootprints, blockRows, blockCols);
      else if (options.blendMode == BlendMode::Linear)
        blendLinear(block, context, blockFootprints, blockRows, blockCols);
      else
        blendMultiBand(block, context, blockFootprints, blockRows, blockCols, &workspace);
      block.clampTo255(options.threads);
      // The row's picture is made once its first block is blended, not
      // before: while that block's pieces are blended it would only add to
      // the render's peak.
      if (band.rows != bandRows) {
        band.rows = bandRows;
        if (bits == 16) {
          band.words.assign(static_cast<size_t>(band.rows) * W * 3, 0);
        } else {
          band.bytes.resize(band.rows, W, 3);
        }
      }
      if (bits == 16) {
        copyRegionToWords(band, 0, colStart, block, m, m, blockRows - m - 1, blockCols - m - 1);
      } else {
        copyRegionToBytes(band.bytes, 0, colStart, block, m, m, blockRows - m - 1, blockCols - m - 1,
                          options.threads);
      }
    }
    sink.put(band);
  }
  sink.end();
  summary_.sourceWindows = context.sourceWindows;
  return summary_;
}

}  // namespace sw
