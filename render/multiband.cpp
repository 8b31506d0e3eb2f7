#include "render/multiband.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "numerics/ordered_work.h"
#include "render/block_sources.h"
#include "render/multiband_parts.h"
#include "render/row_sampling.h"
#include "render/tent_weight.h"
#include "render/warping.h"

namespace sw {
namespace {

// Added to every sampling weight so that a sample taken on the outermost row
// or column of a photograph (tent weight 0) still counts.
constexpr float kWeightFloor = 0.000001f;

constexpr int kBlockChannels = 3;

// Row ranges for a pass over rows x cols pixels that writes only its own
// rows: a thread costs about as much as a pass over some tens of thousands
// of pixels. The rows go out in short runs, since their cost is uneven: a
// piece's rows cover the photograph unevenly, and a block-sized image is
// often touched for the first time in the pass.
void splitRows(int rows, int cols, int threads, const std::function<void(int begin, int end)>& work) {
  const int useful = usefulThreads(static_cast<int64_t>(rows) * std::max(cols, 0), 65536, threads);
  runChunked(rows, useful, std::max(8, rows / (8 * useful)), work);
}

// Row pi of the piece: bandSum += (colour - low) x weight and weightSum +=
// weight, for weights above 0. Computing the difference here gives the same
// numbers as a separate difference image without allocating one per band.
void accumulateDifferenceRow(Image& bandSum, Image& weightSum, const FootprintPiece& piece, int pi, int k,
                             const float* colour, const float* low, const float* weight) {
  const int cols = piece.cols();
  float* sum = bandSum.pixel(pi + piece.firstRow, piece.firstCol);
  float* ws = weightSum.pixel(pi + piece.firstRow, piece.firstCol);
  for (int pj = 0; pj < cols; ++pj, colour += k, low += k, sum += kBlockChannels) {
    const float w = weight[pj];
    if (!(w > 0.0f)) continue;
    for (int c = 0; c < kBlockChannels; ++c) {
      const int s = std::min(c, k - 1);
      sum[c] += (colour[s] - low[s]) * w;
    }
    ws[pj] += w;
  }
}

// Every block sample whose weight sum is above 0 becomes combine(sample,
// sum sample / weight sum); sum may be the block's own samples. Row ranges
// run on up to threads threads.
template <typename Combine>
void normalizeInto(Image& block, const float* sum, const Image& weightSum, int threads, Combine combine) {
  float* out = block.data.data();
  const float* ws = weightSum.data.data();
  const size_t cols = static_cast<size_t>(block.cols);
  splitRows(block.rows, block.cols, threads, [&](int firstRow, int endRow) {
    for (size_t p = firstRow * cols; p < endRow * cols; ++p) {
      const float w = ws[p];
      if (!(w > 0.0f)) continue;
      for (int c = 0; c < kBlockChannels; ++c)
        out[p * kBlockChannels + c] = combine(out[p * kBlockChannels + c], sum[p * kBlockChannels + c] / w);
    }
  });
}

}  // namespace

void samplePiece(Image& maxWeight, const WindowedImage& source, FootprintPiece& piece, const Matrix& projection,
                 float thetaStep, float phiStep, const KernelSampler* kernel, int threads) {
  const int rows = piece.rows(), cols = piece.cols();
  const int k = source.channels;
  piece.colour.resize(rows, cols, k);
  piece.weight.resize(rows, cols, 1);
  const int nRows = source.rows, nCols = source.cols;
  const int firstRow = piece.firstRow, firstCol = piece.firstCol;
  if (!kernel && rowSamplingApplies(source)) {
    // A row at a time: the positions of the row first, then its samples.
    const RowSource rowSource = rowSourceOf(source);
    splitRows(rows, cols, threads, [&](int begin, int end) {
      walkPieceRowPositions(piece, projection, thetaStep, phiStep, firstRow + begin, firstRow + end,
                            [&](int i, const float* rowAt, const float* colAt) {
                              sampleRow(rowSource, rowAt, colAt, cols, kWeightFloor,
                                        piece.colour.pixel(i - firstRow, 0), piece.weight.pixel(i - firstRow, 0),
                                        maxWeight.pixel(i, firstCol));
                            });
    });
    return;
  }
  auto sample = [&](int i, int j, float row, float col) {
    float* out = piece.colour.pixel(i - firstRow, j - firstCol);
    // Without a sample the colour and the weight stay 0.
    if (!sampleBilinear(source, row, col, out)) return;
    if (kernel) kernel->sample(source, row, col, out);
    const int r = static_cast<int>(std::floor(row));
    const int c = static_cast<int>(std::floor(col));
    const float w = tentWeight(r, c, nRows, nCols) + kWeightFloor;
    *piece.weight.pixel(i - firstRow, j - firstCol) = w;
    float& best = *maxWeight.pixel(i, j);
    if (w > best) best = w;
  };
  // Each row range writes its own rows of the piece and of maxWeight.
  splitRows(rows, cols, threads, [&](int begin, int end) {
    walkPieceRows(piece, projection, thetaStep, phiStep, firstRow + begin, firstRow + end, sample);
  });
}

void computeValidSpans(FootprintPiece& piece, int threads) {
  const Image& weight = piece.weight;
  const int rows = weight.rows, cols = weight.cols;
  ValidSpans& spans = piece.spans;
  spans.left.assign(rows, cols - 1);
  spans.right.assign(rows, cols - 1);
  spans.top.assign(cols, rows - 1);
  spans.bottom.assign(cols, rows - 1);
  if (rows <= 0 || cols <= 0) return;
  // Each row range finds its rows' spans and, in the same row-major pass,
  // the first and last of its rows that reach each column (-1: none); the
  // ranges are joined in row order, so the first range to reach a column
  // gives its top and the last its bottom, as one pass over all rows would.
  const int ranges = std::min(rows, usefulThreads(static_cast<int64_t>(rows) * cols, 65536, threads));
  std::vector<std::vector<int>> tops(static_cast<size_t>(ranges)), bottoms(static_cast<size_t>(ranges));
  runSplit(ranges, ranges, [&](int firstRange, int endRange) {
    for (int range = firstRange; range < endRange; ++range) {
      std::vector<int>& top = tops[static_cast<size_t>(range)];
      std::vector<int>& bottom = bottoms[static_cast<size_t>(range)];
      top.assign(cols, -1);
      bottom.assign(cols, -1);
      const int firstRow = static_cast<int>(static_cast<int64_t>(rows) * range / ranges);
      const int endRow = static_cast<int>(static_cast<int64_t>(rows) * (range + 1) / ranges);
      for (int r = firstRow; r < endRow; ++r) {
        const float* w = weight.pixel(r, 0);
        int left = 0;
        while (left < cols && !(w[left] > 0.0f)) ++left;
        if (left == cols) continue;
        int right = cols - 1;
        while (right > left && !(w[right] > 0.0f)) --right;
        spans.left[r] = left;
        spans.right[r] = right;
        for (int c = left; c <= right; ++c) {
          if (!(w[c] > 0.0f)) continue;
          if (top[c] < 0) top[c] = r;
          bottom[c] = r;
        }
      }
    }
  });
  std::vector<char> seen(cols, 0);
  for (int range = 0; range < ranges; ++range) {
    const std::vector<int>& top = tops[static_cast<size_t>(range)];
    const std::vector<int>& bottom = bottoms[static_cast<size_t>(range)];
    for (int c = 0; c < cols; ++c) {
      if (top[c] < 0) continue;
      if (!seen[c]) {
        seen[c] = 1;
        spans.top[c] = top[c];
      }
      spans.bottom[c] = bottom[c];
    }
  }
}

void selectMaxWeight(const Image& maxWeight, FootprintPiece& piece, int threads) {
  const int rows = piece.rows(), cols = piece.cols();
  piece.mask.resize(rows, cols, 1);
  splitRows(rows, cols, threads, [&](int firstRow, int endRow) {
    for (int pi = firstRow; pi < endRow; ++pi) {
      const float* w = piece.weight.pixel(pi, 0);
      const float* best = maxWeight.pixel(pi + piece.firstRow, piece.firstCol);
      float* m = piece.mask.pixel(pi, 0);
      for (int pj = 0; pj < cols; ++pj) m[pj] = (w[pj] >= best[pj] && best[pj] > 0.0f) ? 1.0f : 0.0f;
    }
  });
}

void selectSeamShare(const SeamLabels& seams, int position, int blockRow, int blockCol, FootprintPiece& piece,
                     Image& covered) {
  const int rows = piece.rows(), cols = piece.cols();
  piece.mask.resize(rows, cols, 1);
  for (int pi = 0; pi < rows; ++pi) {
    const float* w = piece.weight.pixel(pi, 0);
    float* m = piece.mask.pixel(pi, 0);
    float* count = covered.pixel(pi + piece.firstRow, piece.firstCol);
    const int row = blockRow + piece.firstRow + pi;
    for (int pj = 0; pj < cols; ++pj) {
      if (!(w[pj] > 0.0f)) continue;
      if (seams.share(position, row, blockCol + piece.firstCol + pj) >= 0.5f) {
        m[pj] = 1.0f;
        count[pj] += 1.0f;
      }
    }
  }
}

void fillUncovered(const Image& maxWeight, const Image& covered, FootprintPiece& piece) {
  const int rows = piece.rows(), cols = piece.cols();
  for (int pi = 0; pi < rows; ++pi) {
    const float* w = piece.weight.pixel(pi, 0);
    const float* best = maxWeight.pixel(pi + piece.firstRow, piece.firstCol);
    const float* count = covered.pixel(pi + piece.firstRow, piece.firstCol);
    float* m = piece.mask.pixel(pi, 0);
    for (int pj = 0; pj < cols; ++pj)
      if (count[pj] == 0.0f && w[pj] >= best[pj] && best[pj] > 0.0f) m[pj] = 1.0f;
  }
}

void addLastBandByRows(Image& block, const std::vector<const FootprintPiece*>& pieces, bool seamMasks,
                       bool firstBand, int threads) {
  const int cols = block.cols;
  splitRows(block.rows, cols, threads, [&](int firstRow, int endRow) {
    std::vector<float> sums(static_cast<size_t>(cols) * kBlockChannels), weights(static_cast<size_t>(cols));
    std::vector<float> seamWeights;
    for (int r = firstRow; r < endRow; ++r) {
      std::fill(sums.begin(), sums.end(), 0.0f);
      std::fill(weights.begin(), weights.end(), 0.0f);
      for (const FootprintPiece* piece : pieces) {
        const int pi = r - piece->firstRow;
        if (pi < 0 || pi >= piece->rows()) continue;
        const int pieceCols = piece->cols(), k = piece->colour.channels;
        const float* w = piece->weight.pixel(pi, 0);
        if (seamMasks) {
          // The blurred seam mask where the piece has samples.
          seamWeights.resize(static_cast<size_t>(pieceCols));
          const float* m = piece->mask.pixel(pi, 0);
          for (int pj = 0; pj < pieceCols; ++pj) seamWeights[pj] = w[pj] > 0.0f ? m[pj] : 0.0f;
          w = seamWeights.data();
        }
        const float* a = piece->colour.pixel(pi, 0);
        float* sum = sums.data() + static_cast<size_t>(piece->firstCol) * kBlockChannels;
        float* ws = weights.data() + piece->firstCol;
        for (int pj = 0; pj < pieceCols; ++pj, a += k, sum += kBlockChannels) {
          const float weight = w[pj];
          if (!(weight > 0.0f)) continue;
          for (int c = 0; c < kBlockChannels; ++c) sum[c] += a[std::min(c, k - 1)] * weight;
          ws[pj] += weight;
        }
      }
      float* out = block.pixel(r, 0);
      for (int c = 0; c < cols; ++c) {
        const float w = weights[c];
        if (!(w > 0.0f)) continue;
        for (int ch = 0; ch < kBlockChannels; ++ch) {
          const size_t p = static_cast<size_t>(c) * kBlockChannels + ch;
          out[p] = firstBand ? 0.0f + sums[p] / w : out[p] + sums[p] / w;
        }
      }
    }
  });
}

void addNormalizedBand(Image& block, const Image& bandSum, const Image& weightSum, int threads) {
  normalizeInto(block, bandSum.data.data(), weightSum, threads, [](float sample, float band) { return sample + band; });
}

void normalizeBand(Image& block, const Image& weightSum, int threads) {
  // Added to 0 as addNormalizedBand adds to a block still 0 (-0 + 0 is +0).
  normalizeInto(block, block.data.data(), weightSum, threads, [](float, float band) { return 0.0f + band; });
}

void blendSampledPieces(Image& block, BlockContext& context, std::vector<ImageFootprint>& blockFootprints,
                        Image& maxWeight, int blockRows, int blockCols, BlendWorkspace* workspace) {
  BlendWorkspace own;
  BlendWorkspace& spare = workspace ? *workspace : own;
  const std::vector<int>& pano = context.images.panoramaImages;
  const int n = static_cast<int>(pano.size());
  const RenderOptions& options = context.options;
  std::ostream& log = context.log;

  if (context.seams) {
    Image& covered = spare.covered;
    covered.resize(blockRows, blockCols, 1);
    for (size_t i = 0; i < blockFootprints.size(); ++i) {
      if (!blockFootprints[i].active) continue;
      for (FootprintPiece& piece : blockFootprints[i].pieces)
        if (piece.active)
          selectSeamShare(*context.seams, static_cast<int>(i), context.blockRow, context.blockCol, piece, covered);
    }
    for (ImageFootprint& footprint : blockFootprints) {
      if (!footprint.active) continue;
      for (FootprintPiece& piece : footprint.pieces)
        if (piece.active) fillUncovered(maxWeight, covered, piece);
    }
  } else {
    for (ImageFootprint& footprint : blockFootprints) {
      if (!footprint.active) continue;
      for (FootprintPiece& piece : footprint.pieces)
        if (piece.active) selectMaxWeight(maxWeight, piece, options.threads);
    }
  }

  log << "  Multi-band blending  " << std::endl;
  block.resize(blockRows, blockCols, kBlockChannels);
  const int bands = std::max(options.blendBands, 1);
  const int lastStep = bands * n - 1;
  const float sigma = options.blendSigma;
  int step = 0;
  Image& bandSum = spare.bandSum;
  // The largest weights are no longer needed once the masks are chosen.
  Image& weightSum = maxWeight;
  weightSum.resize(blockRows, blockCols, 1);

  // Every band visits the positions in list order, one progress step each,
  // hands the active pieces to addPiece with the image to add the band
  // into, and adds its normalised sum to the block. The first band, while
  // the block is still 0, is summed in the block itself and normalised
  // there, which gives the same samples and spares a block-sized image
  // while the pieces are blurred. Later bands clear their sums first.
  auto blendBand = [&](int number, auto&& addPiece) {
    log << "   Band " << number << std::endl;
    const bool intoBlock = number == 1;
    if (!intoBlock) {
      bandSum.resize(blockRows, blockCols, kBlockChannels);
      std::fill(weightSum.data.begin(), weightSum.data.end(), 0.0f);
    }
    Image& sums = intoBlock ? block : bandSum;
    for (int i = 0; i < n; ++i) {
      context.progress.update(kStageBlendBlock, step, lastStep);
      ++step;
      if (i >= static_cast<int>(blockFootprints.size()) || !blockFootprints[i].active) continue;
      log << "    Image " << pano[i] << std::endl;
      for (FootprintPiece& piece : blockFootprints[i].pieces)
        if (piece.active) addPiece(piece, sums);
    }
    if (intoBlock) {
      normalizeBand(block, weightSum, options.threads);
    } else {
      addNormalizedBand(block, bandSum, weightSum, options.threads);
    }
  };

  // The blurs of all pieces and bands share their working storage.
  Image& work = spare.work;
  for (int b = 1; b < bands; ++b) {
    blendBand(b, [&](FootprintPiece& piece, Image& sums) {
      // The mask and the colour are blurred in place, and each row of the
      // colour's low-pass is taken from the colour as it is made: no
      // second image of either is held.
      gaussianBlurInPlace(piece.mask, sigma, work, options.threads);
      const int k = piece.colour.channels;
      const RowVisitor addRow = [&](int pi, float* lowRow) {
        accumulateDifferenceRow(sums, weightSum, piece, pi, k, piece.colour.pixel(pi, 0), lowRow,
                                piece.mask.pixel(pi, 0));
      };
      // Outside its spans the colour is 0 (nothing was sampled there, and
      // every low-pass image is zeroed there), so the masked blur leaves
      // each row as it was until its low-pass row is added.
      if (options.maskedBandBlur) {
        maskedGaussianBlurInPlace(piece.colour, sigma, piece.spans, work, options.threads, addRow);
      } else {
        gaussianBlurInPlace(piece.colour, sigma, work, options.threads, addRow);
      }
      // Without seams the last band blends by the weights: the mask has
      // served.
      if (b == bands - 1 && !context.seams) piece.mask.release();
    });
  }
  // What the blurs held is garbage now; the last band needs room for its
  // sums rather than for them.
  work.release();

  // The last band blends the remaining low-pass images with the sampling
  // weights themselves (with seams, the blurred masks where the pieces
  // have samples, or what moved would come back in its coarse content).
  // Nothing is blurred, so it is summed a row of the block at a time.
  log << "   Band " << bands << std::endl;
  std::vector<const FootprintPiece*> pieces;
  for (int i = 0; i < n; ++i) {
    context.progress.update(kStageBlendBlock, step, lastStep);
    ++step;
    if (i >= static_cast<int>(blockFootprints.size()) || !blockFootprints[i].active) continue;
    log << "    Image " << pano[i] << std::endl;
    for (const FootprintPiece& piece : blockFootprints[i].pieces)
      if (piece.active) pieces.push_back(&piece);
  }
  // The weight sums of the band-pass bands have served, and the last band
  // needs no image of sums.
  weightSum.release();
  bandSum.release();
  addLastBandByRows(block, pieces, context.seams != nullptr, bands == 1, options.threads);
  for (ImageFootprint& footprint : blockFootprints)
    for (FootprintPiece& piece : footprint.pieces) {
      piece.colour.release();
      piece.mask.release();
    }
}

void blendMultiBand(Image& block, BlockContext& context, std::vector<ImageFootprint>& blockFootprints, int blockRows,
                    int blockCols, BlendWorkspace* workspace) {
  context.log << "  Sample images  " << std::endl;
  BlendWorkspace own;
  BlendWorkspace& spare = workspace ? *workspace : own;
  Image& maxWeight = spare.maxWeight;
  maxWeight.resize(blockRows, blockCols, 1);
  forEachBlockSource(context, blockFootprints, "   ", [&](const PreparedSource& source, FootprintPiece& piece, int) {
    const KernelSampler kernel(context.options.resample, source.spacing);
    samplePiece(maxWeight, source.view(), piece, source.projection, context.thetaStep, context.phiStep,
                context.options.resample == ResampleMethod::Bilinear ? nullptr : &kernel, context.options.threads);
    computeValidSpans(piece, context.options.threads);
  });
  blendSampledPieces(block, context, blockFootprints, maxWeight, blockRows, blockCols, &spare);
}

}  // namespace sw
