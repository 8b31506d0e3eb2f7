// Speed of the seamless-output stages: multi-band blending of one block
// (the band-pass bands and the last band over pre-sampled pieces), whole
// renders of synthetic views with linear and multi-band blending, and gain
// compensation (gain images made from kept feature images, statistics and
// solve). Times are also reported per output megapixel ("s_per_MP", seconds
// per million block or output pixels). Copies of the inputs are made outside
// the timed part.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "progress/log_stream.h"
#include "render/gain_compensation.h"
#include "render/multiband_parts.h"
#include "render/renderer.h"
#include "render/tent_weight.h"
#include "tests/render/blend_views.h"

namespace sw {
namespace {

void reportPerMegapixel(benchmark::State& state, double pixelsPerIteration) {
  state.counters["s_per_MP"] = benchmark::Counter(pixelsPerIteration / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

// Two pieces side by side in a side x side block overlapping by a third,
// sampled with tent weights and a textured colour, the right one with a
// slanted left edge as warped photographs have.
std::vector<ImageFootprint> sampledBlock(int side, Image& maxWeight) {
  maxWeight.resize(side, side, 1);
  const int width = side * 2 / 3;
  std::vector<ImageFootprint> footprints(2);
  for (int k = 0; k < 2; ++k) {
    FootprintPiece piece;
    piece.active = true;
    piece.firstRow = 0;
    piece.lastRow = side - 1;
    piece.firstCol = k == 0 ? 0 : side - width;
    piece.lastCol = piece.firstCol + width - 1;
    piece.colour.resize(side, width, 3);
    piece.weight.resize(side, width, 1);
    for (int r = 0; r < side; ++r)
      for (int c = 0; c < width; ++c) {
        if (k == 1 && c < r / 16) continue;
        *piece.weight.pixel(r, c) = tentWeight(r, c, side, width) + 0.000001f;
        for (int ch = 0; ch < 3; ++ch)
          *piece.colour.pixel(r, c, ch) = 128.0f + 60.0f * std::sin(0.05f * r + 0.3f * c + ch) + 20.0f * k;
        float& best = *maxWeight.pixel(r, piece.firstCol + c);
        best = std::max(best, *piece.weight.pixel(r, c));
      }
    computeValidSpans(piece);
    footprints[k].active = true;
    footprints[k].pieces.push_back(std::move(piece));
  }
  return footprints;
}

// The band stage of one block: masks, band-pass bands and the last band.
void BM_MultiBandBlock(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  ImageSet images;
  images.panoramaImages = {0, 1};
  RenderOptions options;
  options.blendBands = static_cast<int>(state.range(1));
  ProgressReporter progress;
  NullLog log;
  ChannelGains gains;
  BlockContext context{images, options, progress, log, 0.0f, 0.0f, gains};
  Image maxWeightTemplate;
  const std::vector<ImageFootprint> sampled = sampledBlock(side, maxWeightTemplate);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<ImageFootprint> footprints = sampled;
    Image maxWeight = maxWeightTemplate;
    Image block;
    state.ResumeTiming();
    blendSampledPieces(block, context, footprints, maxWeight, side, side);
    benchmark::DoNotOptimize(block.data.data());
  }
  reportPerMegapixel(state, static_cast<double>(side) * side);
}
BENCHMARK(BM_MultiBandBlock)->Args({512, 2})->Args({1024, 2})->Args({1024, 4})->Unit(benchmark::kMillisecond);

// Four 600 x 800 views 40 degrees apart, kept as level-0 feature images so
// that no file is read.
ImageSet syntheticViews() {
  ImageSet set;
  const int rows = 600, cols = 800;
  const float f = 700.0f;
  const float exposures[4][3] = {{1.0f, 1.0f, 1.0f}, {1.2f, 1.1f, 1.0f}, {0.85f, 0.9f, 1.0f}, {1.1f, 1.0f, 0.9f}};
  for (int k = 0; k < 4; ++k) {
    set.cameras.push_back(testing::yawCamera(-1.05f + 0.7f * k, f, rows, cols));
    set.imageNames.push_back("synthetic.jpg");
    set.imageSizes.push_back({rows, cols, 3});
    set.featureImages.push_back(testing::renderView(set.cameras.back(), rows, cols, exposures[k]));
    set.featureLevels.push_back(0);
    set.panoramaImages.push_back(k);
  }
  set.gainImages.resize(4);
  set.gainLevels.resize(4, 0);
  return set;
}

// A whole render at a width of range(0) pixels with blendMode range(1)
// (1 linear, 2 multi-band), gain compensation on when range(2) is 1.
void BM_RenderViews(benchmark::State& state) {
  const ImageSet views = syntheticViews();
  RenderOptions options;
  options.outputSizeMode = OutputSizeMode::Width;
  options.outputWidth = static_cast<int>(state.range(0));
  options.blendMode = static_cast<BlendMode>(state.range(1));
  options.gainCompensation = state.range(2) == 1;
  ProgressReporter progress;
  NullLog log;
  ByteImage output;
  double pixels = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    ImageSet set = views;
    RenderOptions used = options;
    state.ResumeTiming();
    Renderer(used).render(output, set, progress, log);
    pixels = static_cast<double>(output.rows) * output.cols;
    benchmark::DoNotOptimize(output.data.data());
  }
  reportPerMegapixel(state, pixels);
  state.counters["height"] = output.rows;
}
BENCHMARK(BM_RenderViews)
    ->Args({2000, 1, 0})
    ->Args({2000, 2, 0})
    ->Args({2000, 2, 1})
    ->Unit(benchmark::kMillisecond);

void BM_ComputeGains(benchmark::State& state) {
  const ImageSet views = syntheticViews();
  RenderOptions options;
  ProgressReporter progress;
  NullLog log;
  for (auto _ : state) {
    state.PauseTiming();
    ImageSet set = views;
    state.ResumeTiming();
    benchmark::DoNotOptimize(computeGains(set, options, progress, log));
  }
}
BENCHMARK(BM_ComputeGains)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sw

BENCHMARK_MAIN();
