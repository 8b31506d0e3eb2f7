#include "render/multiband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "progress/log_stream.h"
#include "render/multiband_parts.h"
#include "render/renderer.h"
#include "render/tent_weight.h"
#include "render/warping.h"
#include "tests/render/blend_views.h"

namespace sw {
namespace {

using testing::renderView;
using testing::yawCamera;

// Everything a BlockContext refers to, for tests that drive the band stage
// directly.
struct ContextParts {
  ImageSet images;
  RenderOptions options;
  ProgressReporter progress;
  NullLog nullLog;
  ChannelGains gains;
  BlockContext context(std::ostream& log) { return BlockContext{images, options, progress, log, 0.0f, 0.0f, gains}; }
};

// A piece at (firstRow, firstCol) of the block with the given colour and
// weight images, already sampled: spans computed, maxWeight raised.
FootprintPiece sampledPiece(int firstRow, int firstCol, const Image& colour, const Image& weight, Image& maxWeight) {
  FootprintPiece piece;
  piece.active = true;
  piece.firstRow = firstRow;
  piece.lastRow = firstRow + colour.rows - 1;
  piece.firstCol = firstCol;
  piece.lastCol = firstCol + colour.cols - 1;
  piece.colour = colour;
  piece.weight = weight;
  computeValidSpans(piece);
  for (int r = 0; r < colour.rows; ++r)
    for (int c = 0; c < colour.cols; ++c) {
      float& best = *maxWeight.pixel(r + firstRow, c + firstCol);
      best = std::max(best, *weight.pixel(r, c));
    }
  return piece;
}

ImageFootprint activeFootprint(FootprintPiece piece) {
  ImageFootprint footprint;
  footprint.active = true;
  footprint.pieces.push_back(std::move(piece));
  return footprint;
}

// Detailed colour: fine stripes over a slope, different per channel.
Image texturedColour(int rows, int cols, float offset) {
  Image colour(rows, cols, 3);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      for (int ch = 0; ch < 3; ++ch)
        *colour.pixel(r, c, ch) = offset + 2.0f * r + c + 30.0f * ((r * 3 + c * 5 + ch) % 4) + 7.0f * ch;
  return colour;
}

// Tent-like weight that is 0 in the top-left triangle, as a warped
// photograph leaves part of its rectangle unsampled.
Image cutCornerWeight(int rows, int cols) {
  Image weight(rows, cols, 1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (r + c >= 8) *weight.pixel(r, c) = tentWeight(r, c, rows + 2, cols + 2) + 0.000001f;
  return weight;
}

// Colour as sampling leaves it: 0 wherever the weight is 0.
Image sampledOnly(Image colour, const Image& weight) {
  for (int r = 0; r < colour.rows; ++r)
    for (int c = 0; c < colour.cols; ++c)
      if (!(*weight.pixel(r, c) > 0.0f))
        for (int ch = 0; ch < colour.channels; ++ch) *colour.pixel(r, c, ch) = 0.0f;
  return colour;
}

struct PassCase {
  int bands;
  bool masked;
};

class SingleImage : public ::testing::TestWithParam<PassCase> {};

// A block pixel seen by one image only takes that image's value: the bands
// add up to the sampled colour again, and unsampled pixels stay 0.
TEST_P(SingleImage, PassesThroughEveryBand) {
  ContextParts parts;
  parts.images.panoramaImages = {4};
  parts.options.blendBands = GetParam().bands;
  parts.options.maskedBandBlur = GetParam().masked;
  parts.options.blendSigma = 2.0f;
  const int blockRows = 40, blockCols = 50;
  Image maxWeight(blockRows, blockCols, 1);
  const Image weight = cutCornerWeight(30, 36);
  const Image colour = sampledOnly(texturedColour(30, 36, 20.0f), weight);
  std::vector<ImageFootprint> footprints;
  footprints.push_back(activeFootprint(sampledPiece(5, 7, colour, weight, maxWeight)));
  Image block;
  BlockContext context = parts.context(parts.nullLog);
  blendSampledPieces(block, context, footprints, maxWeight, blockRows, blockCols);
  ASSERT_EQ(block.rows, blockRows);
  ASSERT_EQ(block.cols, blockCols);
  ASSERT_EQ(block.channels, 3);
  float worst = 0.0f;
  for (int r = 0; r < blockRows; ++r)
    for (int c = 0; c < blockCols; ++c)
      for (int ch = 0; ch < 3; ++ch) {
        const bool inside = r >= 5 && r < 35 && c >= 7 && c < 43 && *weight.pixel(r - 5, c - 7) > 0.0f;
        const float value = *block.pixel(r, c, ch);
        if (inside)
          worst = std::max(worst, std::fabs(value - *colour.pixel(r - 5, c - 7, ch)));
        else if (GetParam().masked)
          worst = std::max(worst, std::fabs(value));
        else  // the unmasked blur leaks a negative band, black after clamping
          worst = std::max(worst, value);
      }
  EXPECT_LT(worst, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Bands, SingleImage,
                         ::testing::Values(PassCase{1, true}, PassCase{2, true}, PassCase{3, true}, PassCase{5, true},
                                           PassCase{2, false}, PassCase{4, false}),
                         [](const auto& info) {
                           return std::to_string(info.param.bands) + (info.param.masked ? "Masked" : "Unmasked");
                         });

// Two images with the same weight everywhere share every mask pixel, so
// every band, and hence the result, is their plain average.
TEST(MultiBand, EqualWeightsAreAveraged) {
  for (int bands : {1, 2, 3}) {
    ContextParts parts;
    parts.images.panoramaImages = {0, 1};
    parts.options.blendBands = bands;
    parts.options.blendSigma = 2.0f;
    Image maxWeight(24, 24, 1);
    const Image weight = cutCornerWeight(24, 24);
    const Image a = sampledOnly(texturedColour(24, 24, 10.0f), weight);
    Image b = texturedColour(24, 24, 90.0f);
    for (int r = 0; r < 24; ++r)
      for (int c = 0; c < 24; ++c) *b.pixel(r, c, 1) = 200.0f - r * c * 0.2f;
    b = sampledOnly(b, weight);
    std::vector<ImageFootprint> footprints;
    footprints.push_back(activeFootprint(sampledPiece(0, 0, a, weight, maxWeight)));
    footprints.push_back(activeFootprint(sampledPiece(0, 0, b, weight, maxWeight)));
    for (auto& footprint : footprints) {
      selectMaxWeight(maxWeight, footprint.pieces[0]);
      for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 24; ++c)
          EXPECT_EQ(*footprint.pieces[0].mask.pixel(r, c), r + c >= 8 ? 1.0f : 0.0f);
    }
    Image block;
    BlockContext context = parts.context(parts.nullLog);
    blendSampledPieces(block, context, footprints, maxWeight, 24, 24);
    float worst = 0.0f;
    for (int r = 0; r < 24; ++r)
      for (int c = 0; c < 24; ++c)
        if (r + c >= 8)
          for (int ch = 0; ch < 3; ++ch)
            worst = std::max(worst, std::fabs(*block.pixel(r, c, ch) - 0.5f * (*a.pixel(r, c, ch) + *b.pixel(r, c, ch))));
    EXPECT_LT(worst, 1e-3f) << bands << " bands";
  }
}

// Two flat images of different brightness with overlapping tent weights: the
// hard assignment seam at equal weight is smoothed into a gradual
// transition, while far from the seam each image keeps its own value.
TEST(MultiBand, BrightnessStepAcrossTheSeamIsSpread) {
  ContextParts parts;
  parts.images.panoramaImages = {0, 1};
  parts.options.blendSigma = 3.0f;
  const int rows = 8, cols = 100;
  Image maxWeight(rows, cols, 1);
  Image dark(rows, 60, 3), bright(rows, 60, 3), leftWeight(rows, 60, 1), rightWeight(rows, 60, 1);
  for (float& v : dark.data) v = 80.0f;
  for (float& v : bright.data) v = 160.0f;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 60; ++c) {
      *leftWeight.pixel(r, c) = tentWeight(4, c, 9, 60) + 0.000001f;
      *rightWeight.pixel(r, c) = tentWeight(4, c, 9, 60) + 0.000001f;
    }
  std::vector<ImageFootprint> footprints;
  footprints.push_back(activeFootprint(sampledPiece(0, 0, dark, leftWeight, maxWeight)));
  footprints.push_back(activeFootprint(sampledPiece(0, 40, bright, rightWeight, maxWeight)));
  Image block;
  BlockContext context = parts.context(parts.nullLog);
  blendSampledPieces(block, context, footprints, maxWeight, rows, cols);
  float largestStep = 0.0f;
  for (int c = 1; c < cols; ++c) largestStep = std::max(largestStep, *block.pixel(4, c) - *block.pixel(4, c - 1));
  EXPECT_LT(largestStep, 10.0f);
  EXPECT_NEAR(*block.pixel(4, 20), 80.0f, 1e-3f);
  EXPECT_NEAR(*block.pixel(4, 79), 160.0f, 1e-3f);
  for (int c = 1; c < cols; ++c) EXPECT_GE(*block.pixel(4, c), *block.pixel(4, c - 1) - 1e-3f);
}

// The working images a larger block leaves behind (their storage and its
// old samples) change nothing in the next, smaller block: the same samples,
// to the bit, as with images made for it alone.
TEST(MultiBand, WorkspaceLeftByALargerBlockBlendsTheNextAsFreshImages) {
  ContextParts parts;
  parts.images.panoramaImages = {0, 1};
  parts.options.blendBands = 3;
  parts.options.blendSigma = 2.0f;
  NullLog log;
  BlockContext context = parts.context(log);
  // The second block's pieces and their sampling, as blendMultiBand leaves
  // them in the largest weights it is given.
  auto secondBlock = [](Image& maxWeight) {
    maxWeight.resize(24, 30, 1);
    const Image weight = cutCornerWeight(20, 22);
    std::vector<ImageFootprint> footprints;
    footprints.push_back(
        activeFootprint(sampledPiece(1, 0, sampledOnly(texturedColour(20, 22, 5.0f), weight), weight, maxWeight)));
    footprints.push_back(
        activeFootprint(sampledPiece(3, 8, sampledOnly(texturedColour(20, 22, 90.0f), weight), weight, maxWeight)));
    return footprints;
  };

  Image fresh, freshWeights;
  std::vector<ImageFootprint> alone = secondBlock(freshWeights);
  blendSampledPieces(fresh, context, alone, freshWeights, 24, 30);

  BlendWorkspace workspace;
  Image block;
  {
    workspace.maxWeight.resize(40, 50, 1);
    const Image weight = cutCornerWeight(36, 44);
    std::vector<ImageFootprint> first;
    first.push_back(activeFootprint(
        sampledPiece(0, 0, sampledOnly(texturedColour(36, 44, 200.0f), weight), weight, workspace.maxWeight)));
    first.push_back(activeFootprint(
        sampledPiece(4, 6, sampledOnly(texturedColour(36, 44, 150.0f), weight), weight, workspace.maxWeight)));
    blendSampledPieces(block, context, first, workspace.maxWeight, 40, 50, &workspace);
  }
  std::vector<ImageFootprint> after = secondBlock(workspace.maxWeight);
  blendSampledPieces(block, context, after, workspace.maxWeight, 24, 30, &workspace);
  ASSERT_EQ(block.size(), fresh.size());
  for (size_t p = 0; p < block.data.size(); ++p)
    ASSERT_EQ(std::bit_cast<uint32_t>(block.data[p]), std::bit_cast<uint32_t>(fresh.data[p])) << "sample " << p;
}

// A progress display that remembers every stage bar position.
struct RecordingDisplay : ProgressDisplay {
  std::vector<std::pair<int, int>> bars;  // (maximum, position)
  std::vector<std::string> texts;
  void setStageText(const std::string& text) override { texts.push_back(text); }
  void setStageBar(int maximum, int position) override { bars.emplace_back(maximum, position); }
  void setOverallBar(int, int) override {}
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Two bands over three positions, the middle one missing the block: band 1
// then band 2 in the log, the inactive image not logged, and the blending
// step counter running 0..5 of 5 including the inactive image's steps.
TEST(MultiBand, LogsBandsAndCountsStepsForTwoBands) {
  ContextParts parts;
  parts.images.panoramaImages = {2, 5, 7};
  parts.options.blendBands = 2;
  parts.options.blendSigma = 1.0f;
  RecordingDisplay display;
  parts.progress.begin(&display);
  parts.progress.setBlock(1, 1);
  display.bars.clear();
  display.texts.clear();
  Image maxWeight(10, 10, 1);
  const Image weight = cutCornerWeight(6, 6);
  const Image colour = sampledOnly(texturedColour(6, 6, 0.0f), weight);
  std::vector<ImageFootprint> footprints;
  footprints.push_back(activeFootprint(sampledPiece(0, 0, colour, weight, maxWeight)));
  footprints.push_back(ImageFootprint{});
  footprints.push_back(activeFootprint(sampledPiece(4, 4, colour, weight, maxWeight)));
  std::ostringstream log;
  Image block;
  BlockContext context = parts.context(log);
  blendSampledPieces(block, context, footprints, maxWeight, 10, 10);
  EXPECT_EQ(linesOf(log.str()), std::vector<std::string>({"  Multi-band blending  ", "   Band 1", "    Image 2",
                                                          "    Image 7", "   Band 2", "    Image 2", "    Image 7"}));
  std::vector<std::pair<int, int>> expected;
  for (int t = 0; t < 6; ++t) expected.emplace_back(5, t);
  EXPECT_EQ(display.bars, expected);
  ASSERT_FALSE(display.texts.empty());
  EXPECT_EQ(display.texts.back(), "Blending block 1 of 1");
}

struct SpanCase {
  const char* name;
  int rows, cols;
  std::vector<float> weights;  // row-major
  std::vector<int> left, right, top, bottom;
};

class ValidSpansOf : public ::testing::TestWithParam<SpanCase> {};

TEST_P(ValidSpansOf, BoundsEveryRowAndColumn) {
  const SpanCase& tc = GetParam();
  FootprintPiece piece;
  piece.lastRow = tc.rows - 1;
  piece.lastCol = tc.cols - 1;
  piece.weight.resize(tc.rows, tc.cols, 1);
  piece.weight.data.assign(tc.weights.begin(), tc.weights.end());
  computeValidSpans(piece);
  EXPECT_EQ(piece.spans.left, tc.left) << tc.name;
  EXPECT_EQ(piece.spans.right, tc.right) << tc.name;
  EXPECT_EQ(piece.spans.top, tc.top) << tc.name;
  EXPECT_EQ(piece.spans.bottom, tc.bottom) << tc.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidSpansOf,
    ::testing::Values(
        // Rows and columns without weight are valid in their last pixel.
        SpanCase{"empty", 2, 3, {0, 0, 0, 0, 0, 0}, {2, 2}, {2, 2}, {1, 1, 1}, {1, 1, 1}},
        SpanCase{"full", 2, 2, {1, 1, 1, 1}, {0, 0}, {1, 1}, {0, 0}, {1, 1}},
        // A gap inside a row does not split its span.
        SpanCase{"gap", 3, 4,
                 {0, 0.5f, 0, 0.2f,  //
                  0, 0, 0, 0,        //
                  0.1f, 0, 0, 0},
                 {1, 3, 0}, {3, 3, 0}, {2, 0, 2, 0}, {2, 0, 2, 0}},
        // A single valid pixel.
        SpanCase{"single", 3, 3, {0, 0, 0, 0, 0.000001f, 0, 0, 0, 0}, {2, 1, 2}, {2, 1, 2}, {2, 1, 2},
                 {2, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// Spans and masks found in row ranges on several threads are those of one
// pass: a piece large enough to be cut, with empty rows and columns, gaps,
// and columns first reached in a later range.
TEST(ValidSpansAndMasks, SeveralThreadsGiveWhatOneFinds) {
  const int rows = 300, cols = 420;
  FootprintPiece piece;
  piece.lastRow = rows - 1;
  piece.lastCol = cols - 1;
  piece.weight.resize(rows, cols, 1);
  Image maxWeight(rows, cols, 1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const bool empty = r % 37 == 5 || c % 53 == 7 || (c > 300 && r < 200) || ((r * 31 + c * 17) % 11 == 0);
      *piece.weight.pixel(r, c) = empty ? 0.0f : 0.001f * static_cast<float>((r * 13 + c * 29) % 97 + 1);
      *maxWeight.pixel(r, c) = 0.001f * static_cast<float>((r * 7 + c * 3) % 97 + 1);
    }
  FootprintPiece one = piece;
  computeValidSpans(one, 1);
  selectMaxWeight(maxWeight, one, 1);
  for (const int threads : {2, 3, 8}) {
    SCOPED_TRACE(threads);
    FootprintPiece several = piece;
    computeValidSpans(several, threads);
    selectMaxWeight(maxWeight, several, threads);
    EXPECT_EQ(several.spans.left, one.spans.left);
    EXPECT_EQ(several.spans.right, one.spans.right);
    EXPECT_EQ(several.spans.top, one.spans.top);
    EXPECT_EQ(several.spans.bottom, one.spans.bottom);
    EXPECT_TRUE(several.mask.data == std::vector<float>(one.mask.data.begin(), one.mask.data.end()));
  }
}

// Ties give both pieces the mask; pixels no piece samples belong to none.
TEST(SelectMaxWeight, TiesShareAndUnsampledPixelsAreUnassigned) {
  Image maxWeight(1, 4, 1);
  maxWeight.data = {0.5f, 0.3f, 0.0f, 0.2f};
  FootprintPiece piece;
  piece.firstCol = 1;
  piece.lastCol = 3;
  piece.lastRow = 0;
  piece.weight.resize(1, 3, 1);
  piece.weight.data = {0.3f, 0.0f, 0.1f};
  selectMaxWeight(maxWeight, piece);
  EXPECT_EQ(piece.mask.data, std::vector<float>({1.0f, 0.0f, 0.0f}));
}

// A rendered view of rows x cols pixels, turned by yaw, and its projection.
struct ViewSource {
  ViewSource(float yaw, float f, int rows, int cols, const float exposure[3])
      : camera(yawCamera(yaw, f, rows, cols)),
        source(renderView(camera, rows, cols, exposure)),
        projection(projectionMatrix(camera)) {}
  Camera camera;
  Image source;
  Matrix projection;
};

// A piece of rows x cols block pixels from (firstRow, firstCol), its first
// row at latitude phiMax and its first column at longitude thetaMin.
FootprintPiece pieceAt(int firstRow, int rows, int firstCol, int cols, float phiMax, float thetaMin) {
  FootprintPiece piece;
  piece.firstRow = firstRow;
  piece.lastRow = firstRow + rows - 1;
  piece.firstCol = firstCol;
  piece.lastCol = firstCol + cols - 1;
  piece.phiMax = phiMax;
  piece.thetaMin = thetaMin;
  return piece;
}

// Sampling through a camera: the centre of the view gets its full weight,
// the last pixel of the view a weight of 0.000001, pixels beyond the view
// nothing, and maxWeight only grows.
TEST(SamplePiece, WeightsFollowTheSourcePosition) {
  const float f = 50.0f;
  const float exposure[3] = {1.0f, 1.0f, 1.0f};
  const ViewSource view(0.0f, f, 41, 61, exposure);
  const Image& source = view.source;
  const Matrix& projection = view.projection;
  // One block row along the horizon, one output column per source column
  // near the centre, half-way between source columns; columns 0..99 reach
  // beyond the view on both sides.
  const float thetaStep = 1.0f / f;
  FootprintPiece piece;
  piece.firstRow = piece.lastRow = 0;
  piece.firstCol = 0;
  piece.lastCol = 99;
  piece.phiMax = piece.phiMin = 0.0f;
  piece.thetaMin = -49.5f * thetaStep;
  Image maxWeight(1, 100, 1);
  for (float& v : maxWeight.data) v = 0.01f;
  samplePiece(maxWeight, source, piece, projection, thetaStep, -thetaStep);
  ASSERT_EQ(piece.colour.cols, 100);
  EXPECT_NEAR(*piece.weight.pixel(0, 50), 1.000001f, 1e-6f);
  for (int ch = 0; ch < 3; ++ch)
    EXPECT_NEAR(*piece.colour.pixel(0, 50, ch), 0.5f * (*source.pixel(20, 30, ch) + *source.pixel(20, 31, ch)), 0.05f);
  for (int j : {0, 5, 95, 99}) {
    EXPECT_EQ(*piece.weight.pixel(0, j), 0.0f) << j;
    EXPECT_EQ(*piece.colour.pixel(0, j, 0), 0.0f) << j;
    EXPECT_EQ(*maxWeight.pixel(0, j), 0.01f) << j;
  }
  int borderSamples = 0;
  for (int j = 0; j < 100; ++j) {
    const float w = *piece.weight.pixel(0, j);
    if (w == 0.000001f) ++borderSamples;
    EXPECT_GE(*maxWeight.pixel(0, j), std::max(w, 0.01f));
    if (w > 0.0f) {
      EXPECT_LE(w, 1.000001f);
      EXPECT_EQ(*maxWeight.pixel(0, j), std::max(w, 0.01f));
    }
  }
  EXPECT_GE(borderSamples, 1);
}

// Sampling and adding up a piece cut into row ranges for several threads
// gives the samples, weights, maximum weights and sums of one thread, to
// the bit: every range starts at the latitude the rows before it reach
// (a piece that does not start on the block's first row, with a step that
// does not add up exactly), and each writes only its own rows.
TEST(SamplePiece, RowRangesOnSeveralThreadsGiveTheOneThreadSamples) {
  const float f = 300.0f;
  const float exposure[3] = {1.0f, 0.8f, 1.2f};
  const ViewSource view(0.1f, f, 300, 400, exposure);
  const float thetaStep = 0.9f / f, phiStep = -0.93f / f;
  const FootprintPiece first = pieceAt(7, 380, 3, 420, 190 * -phiStep, 0.1f - 210 * thetaStep);
  const int blockRows = first.lastRow + 5, blockCols = first.lastCol + 5;
  struct Result {
    FootprintPiece piece;
    Image maxWeight, block;
  };
  auto run = [&](int threads) {
    Result result{first, Image(blockRows, blockCols, 1), Image(blockRows, blockCols, 3)};
    samplePiece(result.maxWeight, view.source, result.piece, view.projection, thetaStep, phiStep, nullptr, threads);
    addLastBandByRows(result.block, {&result.piece}, false, false, threads);
    return result;
  };
  auto sameBits = [](const Image& a, const Image& b) {
    return a.size() == b.size() &&
           std::equal(a.data.begin(), a.data.end(), b.data.begin(),
                      [](float x, float y) { return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y); });
  };
  const Result one = run(1);
  // Most of the piece sees the view.
  int sampled = 0;
  for (float w : one.piece.weight.data) sampled += w > 0.0f;
  EXPECT_GT(sampled, 100000);
  for (int threads : {2, 3, 7}) {
    SCOPED_TRACE(threads);
    const Result many = run(threads);
    EXPECT_TRUE(sameBits(many.piece.colour, one.piece.colour));
    EXPECT_TRUE(sameBits(many.piece.weight, one.piece.weight));
    EXPECT_TRUE(sameBits(many.maxWeight, one.maxWeight));
    EXPECT_TRUE(sameBits(many.block, one.block));
  }
}

// However the source is held (floats or bytes, whole or a window of rows
// and columns, with channel gains or without, three channels or one),
// every piece pixel gets the bits sampleBilinear gives at its position,
// the tent weight of the pixel it falls in (plus the floor) and maxWeight
// the larger of its old value and that weight; pixels outside the view
// keep zeros.
TEST(SamplePiece, EveryFormOfSourceGivesTheBilinearSamplesAndTentWeights) {
  const float f = 120.0f;
  const float exposure[3] = {1.0f, 0.9f, 1.1f};
  const ViewSource view(0.05f, f, 90, 130, exposure);
  // Whole numbers from 0 to 255, so that the picture can be held as bytes.
  Image whole = view.source;
  for (float& v : whole.data) v = std::clamp(std::round(v), 0.0f, 255.0f);
  ByteImage bytes;
  ASSERT_TRUE(packWholeSamples(whole, bytes));
  // Rows 10.. and columns 7.. of the picture: enough for the piece below.
  const int firstRow = 10, firstCol = 7;
  Image part(whole.rows - firstRow, whole.cols - firstCol, 3);
  for (int r = 0; r < part.rows; ++r)
    std::copy(whole.pixel(r + firstRow, firstCol), whole.pixel(r + firstRow, firstCol) + part.rowStride(),
              part.pixel(r, 0));
  Image grey(whole.rows, whole.cols, 1);
  for (int r = 0; r < grey.rows; ++r)
    for (int c = 0; c < grey.cols; ++c) *grey.pixel(r, c) = *whole.pixel(r, c, 1);
  const float gains[3] = {1.25f, 0.75f, 1.5f};

  // A piece larger than the view on the left and right, walked at a step
  // that does not fall on source columns.
  const float thetaStep = 0.87f / f, phiStep = -0.91f / f;
  const FootprintPiece shape = pieceAt(2, 61, 1, 191, 30 * -phiStep, 0.05f - 95 * thetaStep);

  struct Form {
    const char* name;
    WindowedImage source;
  };
  std::vector<Form> forms = {{"floats", WindowedImage(whole)},
                             {"bytes", WindowedImage(bytes)},
                             {"window", WindowedImage(part, firstRow, firstCol, whole.rows, whole.cols)},
                             {"grey", WindowedImage(grey)}};
  for (const bool withGains : {false, true})
    for (Form form : forms) {
      SCOPED_TRACE(::testing::Message() << form.name << (withGains ? " with gains" : ""));
      if (withGains) form.source.gains = gains;
      const WindowedImage& source = form.source;
      const int blockRows = shape.lastRow + 3, blockCols = shape.lastCol + 3;
      FootprintPiece piece = shape;
      Image maxWeight(blockRows, blockCols, 1);
      for (int r = 0; r < blockRows; ++r)
        for (int c = 0; c < blockCols; ++c) *maxWeight.pixel(r, c) = 0.2f * static_cast<float>((r + c) % 7);
      const Image before = maxWeight;
      samplePiece(maxWeight, source, piece, view.projection, thetaStep, phiStep, nullptr, 2);
      int sampled = 0, outside = 0;
      walkPiece(piece, view.projection, thetaStep, phiStep, [&](int i, int j, float row, float col) {
        const int pi = i - piece.firstRow, pj = j - piece.firstCol;
        float expected[3] = {0.0f, 0.0f, 0.0f};
        float weight = 0.0f;
        if (sampleBilinear(source, row, col, expected)) {
          weight = tentWeight(static_cast<int>(std::floor(row)), static_cast<int>(std::floor(col)), source.rows,
                              source.cols) +
                   0.000001f;
          ++sampled;
        } else {
          ++outside;
        }
        for (int ch = 0; ch < source.channels; ++ch)
          ASSERT_EQ(std::bit_cast<uint32_t>(*piece.colour.pixel(pi, pj, ch)), std::bit_cast<uint32_t>(expected[ch]))
              << i << ", " << j << " channel " << ch;
        ASSERT_EQ(*piece.weight.pixel(pi, pj), weight) << i << ", " << j;
        ASSERT_EQ(*maxWeight.pixel(i, j), std::max(*before.pixel(i, j), weight)) << i << ", " << j;
      });
      EXPECT_GT(sampled, 5000);
      EXPECT_GT(outside, 500);
    }
}

// The last band, summed a block row at a time, gives every pixel the bits
// of adding up the pieces that reach it in list order (colour x weight and
// weight, for weights above 0) and adding sum / weight sum to the block:
// with pieces that overlap in part, weights of 0 and below, seam masks that
// replace the weights where there are samples, signed zeros, and as the
// only band (into a block of zeros), on any number of threads.
TEST(LastBand, RowsOfSumsGiveTheBitsOfSummingEachPixelInListOrder) {
  const int rows = 41, cols = 37;
  struct Placed {
    int firstRow, firstCol, rows, cols, channels;
  } placed[] = {{0, 0, 30, 25, 3}, {10, 5, 31, 32, 3}, {3, 20, 20, 17, 1}, {38, 0, 3, 37, 3}};
  std::vector<FootprintPiece> pieces;
  uint32_t seed = 1;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>(seed >> 1);
  };
  for (const Placed& p : placed) {
    FootprintPiece piece;
    piece.firstRow = p.firstRow;
    piece.lastRow = p.firstRow + p.rows - 1;
    piece.firstCol = p.firstCol;
    piece.lastCol = p.firstCol + p.cols - 1;
    piece.colour.resize(p.rows, p.cols, p.channels);
    piece.weight.resize(p.rows, p.cols, 1);
    piece.mask.resize(p.rows, p.cols, 1);
    for (float& v : piece.colour.data) v = next() % 9 == 0 ? -0.0f : static_cast<float>(next() % 25600) / 100.0f;
    for (float& w : piece.weight.data) w = next() % 4 == 0 ? (next() % 2 ? 0.0f : -0.5f) : (next() % 1000) * 1e-3f;
    for (float& m : piece.mask.data) m = next() % 5 == 0 ? 0.0f : (next() % 1000) * 1e-3f;
    pieces.push_back(std::move(piece));
  }
  std::vector<const FootprintPiece*> list;
  for (const FootprintPiece& piece : pieces) list.push_back(&piece);
  Image start(rows, cols, 3);
  for (float& v : start.data) v = next() % 7 == 0 ? -0.0f : static_cast<float>(next() % 2000) / 10.0f - 100.0f;
  auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
  for (const bool seamMasks : {false, true})
    for (const bool firstBand : {false, true}) {
      SCOPED_TRACE(std::string(seamMasks ? "seam masks" : "weights") + (firstBand ? ", first band" : ""));
      Image expected = firstBand ? Image(rows, cols, 3) : start;
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
          float sum[3] = {0.0f, 0.0f, 0.0f}, weightSum = 0.0f;
          for (const FootprintPiece& piece : pieces) {
            const int pi = r - piece.firstRow, pj = c - piece.firstCol;
            if (pi < 0 || pi >= piece.rows() || pj < 0 || pj >= piece.cols()) continue;
            float w = *piece.weight.pixel(pi, pj);
            if (seamMasks) w = w > 0.0f ? *piece.mask.pixel(pi, pj) : 0.0f;
            if (!(w > 0.0f)) continue;
            const int k = piece.colour.channels;
            for (int ch = 0; ch < 3; ++ch) sum[ch] += piece.colour.pixel(pi, pj)[std::min(ch, k - 1)] * w;
            weightSum += w;
          }
          if (!(weightSum > 0.0f)) continue;
          float* out = expected.pixel(r, c);
          for (int ch = 0; ch < 3; ++ch) out[ch] = firstBand ? 0.0f + sum[ch] / weightSum : out[ch] + sum[ch] / weightSum;
        }
      for (int threads : {1, 2, 3}) {
        Image block = firstBand ? Image(rows, cols, 3) : start;
        addLastBandByRows(block, list, seamMasks, firstBand, threads);
        for (size_t i = 0; i < block.data.size(); ++i)
          ASSERT_EQ(bits(block.data[i]), bits(expected.data[i])) << "sample " << i << ", " << threads << " threads";
      }
    }
}

// The first band is summed in the block itself and normalised there: the
// samples must be the very bits of adding it to a block of zeros, negative
// zeros and pixels no piece reached included, on any number of threads.
TEST(NormalizeBand, TheFirstBandInTheBlockGivesTheBitsOfAddingItToZeros) {
  const int rows = 37, cols = 23;
  Image sums(rows, cols, 3), weights(rows, cols, 1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      float* s = sums.pixel(r, c);
      const int p = r * cols + c;
      // Every fifth pixel was reached by no piece; others carry sums of
      // both signs, zeros of both signs and tiny weights.
      *weights.pixel(r, c) = p % 5 == 0 ? 0.0f : (p % 7 == 0 ? 1e-6f : 0.37f * static_cast<float>(p % 11 + 1));
      if (p % 5 == 0) continue;
      s[0] = p % 3 == 0 ? -0.0f : 255.0f * std::sin(0.1f * static_cast<float>(p));
      s[1] = p % 4 == 0 ? 0.0f : -3.25f * static_cast<float>(p % 13);
      s[2] = 1e-30f * static_cast<float>(p % 17);
    }
  Image added(rows, cols, 3);
  addNormalizedBand(added, sums, weights);
  auto sameBits = [](const Image& a, const Image& b) {
    return a.size() == b.size() &&
           std::equal(a.data.begin(), a.data.end(), b.data.begin(),
                      [](float x, float y) { return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y); });
  };
  for (int threads : {1, 2, 3}) {
    SCOPED_TRACE(threads);
    Image inPlace = sums;
    normalizeBand(inPlace, weights, threads);
    EXPECT_TRUE(sameBits(inPlace, added));
  }
}

// Renders a small panorama of three exposed views through the renderer.
ByteImage renderPanorama(RenderOptions options, int views) {
  ImageSet set;
  const int rows = 120, cols = 160;
  const float f = 150.0f;
  const std::vector<std::vector<float>> exposures = {{1.0f, 1.0f, 1.0f}, {1.4f, 0.8f, 1.0f}, {0.7f, 1.0f, 1.3f}};
  for (int k = 0; k < views; ++k) {
    set.cameras.push_back(yawCamera(-0.6f + 0.6f * k, f, rows, cols));
    set.imageNames.push_back("synthetic.jpg");
    set.imageSizes.push_back({rows, cols, 3});
    set.featureImages.push_back(renderView(set.cameras.back(), rows, cols, exposures[k].data()));
    set.featureLevels.push_back(0);
    set.panoramaImages.push_back(k);
  }
  set.gainImages.resize(views);
  set.gainLevels.resize(views, 0);
  // A crop inside the photographs: the outermost columns of an automatic crop
  // lie exactly on photograph borders, where whether a bilinear sample exists
  // hangs on the last bit of the accumulated angles.
  options.autoCrop = false;
  options.thetaMin = -0.95f;
  options.thetaMax = 0.95f;
  options.phiMin = -0.3f;
  options.phiMax = 0.3f;
  options.outputSizeMode = OutputSizeMode::Width;
  options.outputWidth = 360;
  ProgressReporter progress;
  NullLog log;
  ByteImage output;
  Renderer(options).render(output, set, progress, log);
  return output;
}

int largestDifference(const ByteImage& a, const ByteImage& b) {
  int worst = 0;
  for (size_t i = 0; i < a.data.size(); ++i) worst = std::max(worst, std::abs(int(a.data[i]) - int(b.data[i])));
  return worst;
}

struct BlockCase {
  int bands;
  bool masked;
  bool gains;
};

class SmallBlocks : public ::testing::TestWithParam<BlockCase> {};

// Blocks carry enough margin for the band blurs: many small blocks give the
// picture of one large block to within one grey level (without the margin
// the block edges show as differences of three levels and more).
TEST_P(SmallBlocks, MatchOneBlock) {
  RenderOptions options;
  options.blendBands = GetParam().bands;
  options.maskedBandBlur = GetParam().masked;
  options.gainCompensation = GetParam().gains;
  options.renderMemoryBudget = 64u << 20;
  const ByteImage whole = renderPanorama(options, 3);
  options.renderMemoryBudget = 1000;  // below the output alone: minBlockSize
  options.minBlockSize = 32;
  const ByteImage blocks = renderPanorama(options, 3);
  ASSERT_EQ(whole.rows, blocks.rows);
  ASSERT_EQ(whole.cols, blocks.cols);
  ASSERT_GT(whole.rows, 64);
  EXPECT_LE(largestDifference(whole, blocks), 1);
}

INSTANTIATE_TEST_SUITE_P(Settings, SmallBlocks,
                         ::testing::Values(BlockCase{2, true, false}, BlockCase{2, true, true},
                                           BlockCase{3, false, false}),
                         [](const auto& info) {
                           return std::to_string(info.param.bands) + (info.param.masked ? "Masked" : "Unmasked") +
                                  (info.param.gains ? "Gains" : "");
                         });

// A single photograph looks the same whatever the number of bands.
TEST(MultiBand, SinglePhotographIndependentOfBandCount) {
  RenderOptions options;
  options.blendBands = 1;
  const ByteImage reference = renderPanorama(options, 1);
  for (int bands : {2, 4}) {
    options.blendBands = bands;
    EXPECT_LE(largestDifference(reference, renderPanorama(options, 1)), 1) << bands << " bands";
  }
}

}  // namespace
}  // namespace sw
