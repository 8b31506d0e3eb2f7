// Rendering speed and memory: the whole render stage (gains, footprints,
// blocks, blending) and its most expensive steps, on the cameras that the
// pipeline finds for the shared photographs and on eight synthetic
// 12-megapixel views around the horizon. Peak memory is the process's
// maximum resident set size after the benchmark (getrusage), so run one
// benchmark per process (--benchmark_filter) to read it for that case.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "numerics/constants.h"
#include "pipeline/stitcher.h"
#include "progress/log_stream.h"
#include "render/gain_compensation.h"
#include "render/renderer.h"
#include "render/warping.h"

namespace sw {
namespace {

double peakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// --- Eight synthetic 12-megapixel photographs -----------------------------

constexpr int kRows = 3000;
constexpr int kCols = 4000;
constexpr int kViews = 8;

// A smooth colour texture over the sphere with some fine detail.
float texture(double x, double y, double z, int channel) {
  return static_cast<float>(128.0 + 60.0 * std::sin(9.0 * x + 7.0 * y - 5.0 * z + channel) +
                            40.0 * std::cos(40.0 * y - 33.0 * z + 21.0 * x + 0.5 * channel));
}

Camera horizonCamera(double yaw, float f) {
  Camera camera;
  camera.f = f;
  const float c = static_cast<float>(std::cos(yaw)), s = static_cast<float>(std::sin(yaw));
  camera.R = Matrix::fromRows({{1, 0, 0}, {0, c, -s}, {0, s, c}});
  camera.pixelTransform =
      Matrix::fromRows({{1, 0, (kRows - 1) / 2.0f}, {0, 1, (kCols - 1) / 2.0f}, {0, 0, 1}});
  return camera;
}

// Eight views 45 degrees apart, each 60 degrees wide, written as JPEG files
// once per process; the feature images are kept at level 2 as the feature
// stage keeps them.
const ImageSet& syntheticSet() {
  static std::unique_ptr<ImageSet> set;
  if (set) return *set;
  set = std::make_unique<ImageSet>();
  const std::string directory = (std::filesystem::temp_directory_path() / "seamwright_render_bench").string();
  std::filesystem::create_directories(directory);
  set->imagePathPrefix = directory + "/";
  const float f = static_cast<float>((kCols / 2.0) / std::tan(30.0 * kPiDouble / 180.0));
  for (int k = 0; k < kViews; ++k) {
    const Camera camera = horizonCamera(-kPiDouble + k * kPiDouble / 4 + 0.2, f);
    const std::string name = "view" + std::to_string(k) + ".jpg";
    // Row by row, so that no full-size float copy is held: the bytes go to
    // the file and 4 x 4 means (two halvings) to the feature image.
    ByteImage bytes(kRows, kCols, 3);
    Image feature(kRows / 4, kCols / 4, 3);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        const double u = (r - (kRows - 1) / 2.0) / f, v = (c - (kCols - 1) / 2.0) / f;
        double d[3];
        for (int a = 0; a < 3; ++a) d[a] = camera.R.at(0, a) * u + camera.R.at(1, a) * v + camera.R.at(2, a);
        const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int ch = 0; ch < 3; ++ch) {
          const float value = texture(d[0] / n, d[1] / n, d[2] / n, ch);
          *bytes.pixel(r, c, ch) = static_cast<uint8_t>(value);
          *feature.pixel(r / 4, c / 4, ch) += value / 16.0f;
        }
      }
    if (!std::filesystem::exists(directory + "/" + name)) bytes.writeJpeg(directory + "/" + name, 90);
    set->cameras.push_back(camera);
    set->imageNames.push_back(name);
    set->imageSizes.push_back({kRows, kCols, 3});
    set->featureImages.push_back(std::move(feature));
    set->featureLevels.push_back(2);
    set->gainImages.emplace_back();
    set->gainLevels.push_back(0);
    set->panoramaImages.push_back(k);
  }
  return *set;
}

// --- The shared photographs, registered by the pipeline ---------------------

const ImageSet* sharedSet(const std::string& folder) {
  static std::map<std::string, std::unique_ptr<Stitcher>> stitchers;
  auto found = stitchers.find(folder);
  if (found != stitchers.end()) return found->second ? &found->second->images : nullptr;
  auto stitcher = std::make_unique<Stitcher>();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(SW_SHARED_DATA) + "/" + folder))
    if (entry.path().extension() == ".jpg") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  stitcher->orientOnly = true;  // cameras only; the benchmark renders
  ByteImage unused;
  NullLog log;
  // Only a run that found the cameras leaves a set to render.
  if (stitcher->run(std::string(SW_SHARED_DATA) + "/" + folder + "/", names, unused, log).status !=
      StitchStatus::Done)
    stitcher.reset();
  const ImageSet* result = stitcher ? &stitcher->images : nullptr;
  stitchers[folder] = std::move(stitcher);
  return result;
}

// --- Benchmarks ------------------------------------------------------------

void renderOnce(benchmark::State& state, const ImageSet& original, RenderOptions options) {
  state.counters["setupRssMB"] = peakResidentMegabytes();
  int width = 0, height = 0;
  float thetaRange = 0, phiRange = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ImageSet set = original;  // the renderer may turn the cameras
    RenderOptions used = options;
    ByteImage output;
    ProgressReporter progress;
    NullLog log;
    state.ResumeTiming();
    const RenderSummary summary = Renderer(used).render(output, set, progress, log);
    width = output.cols;
    height = output.rows;
    thetaRange = summary.extent.thetaMax - summary.extent.thetaMin;
    phiRange = summary.extent.phiMax - summary.extent.phiMin;
    benchmark::DoNotOptimize(output.data.data());
  }
  state.counters["width"] = width;
  state.counters["height"] = height;
  state.counters["thetaRange"] = thetaRange;
  state.counters["phiRange"] = phiRange;
  state.counters["peakRssMB"] = peakResidentMegabytes();
}

// Argument 0: blend mode; argument 1: 0 for the default width of 1400, else
// the output scale in percent.
void BM_RenderSynthetic12MP(benchmark::State& state) {
  const ImageSet& set = syntheticSet();
  RenderOptions options;
  options.blendMode = static_cast<BlendMode>(state.range(0));
  if (state.range(1) > 0) {
    options.outputSizeMode = OutputSizeMode::Scale;
    options.outputScale = static_cast<float>(state.range(1)) / 100.0f;
  }
  renderOnce(state, set, options);
}
BENCHMARK(BM_RenderSynthetic12MP)
    ->ArgsProduct({{0, 1, 2}, {0, 25}})
    ->ArgNames({"blend", "scalePercent"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_RenderShared(benchmark::State& state, const std::string& folder) {
  const ImageSet* set = sharedSet(folder);
  if (!set) {
    state.SkipWithError(("no panorama found in " + folder).c_str());
    return;
  }
  RenderOptions options;
  options.blendMode = static_cast<BlendMode>(state.range(0));
  options.gainCompensation = state.range(1) != 0;
  renderOnce(state, *set, options);
}
BENCHMARK_CAPTURE(BM_RenderShared, budapest, std::string("budapest"))
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"blend", "gains"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_RenderShared, weir, std::string("weir"))
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"blend", "gains"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_RenderShared, exposure, std::string("exposure"))
    ->ArgsProduct({{2}, {0, 1}})
    ->ArgNames({"blend", "gains"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One source image prepared for a block: the 12-megapixel photograph read,
// halved and blurred (argument 1), or the kept feature image used (0).
void BM_PrepareSource12MP(benchmark::State& state) {
  const ImageSet& set = syntheticSet();
  ImageFootprint footprint;
  const float side = state.range(0) ? 1200.0f : 400.0f;
  footprint.projectedRows = side * 0.75f;
  footprint.projectedCols = side;
  RenderOptions options;
  state.counters["setupRssMB"] = peakResidentMegabytes();
  for (auto _ : state) {
    Image source;
    Camera camera = set.cameras[0];
    prepareSourceImage(source, camera, 0, footprint, set, options);
    benchmark::DoNotOptimize(source.data.data());
  }
  state.counters["peakRssMB"] = peakResidentMegabytes();
}
BENCHMARK(BM_PrepareSource12MP)->Arg(0)->Arg(1)->ArgName("readPhoto")->Unit(benchmark::kMillisecond);

// The per-pixel warp of one piece: 1000 x 1000 output pixels sampled from a
// 750 x 1000 source with nearest-neighbour lookups.
void BM_WalkPiece(benchmark::State& state) {
  const ImageSet& set = syntheticSet();
  const Image& source = set.featureImages[0];
  Camera camera = set.cameras[0];
  camera.pixelTransform = multiply(levelTransform(-2), camera.pixelTransform);
  const Matrix projection = projectionMatrix(camera);
  FootprintPiece piece;
  piece.firstRow = piece.firstCol = 0;
  piece.lastRow = piece.lastCol = 999;
  piece.phiMax = 0.4f;
  piece.thetaMin = static_cast<float>(-kPiDouble + 0.2 - 0.5);
  Image block(1000, 1000, 3);
  for (auto _ : state) {
    walkPiece(piece, projection, 0.001f, -0.0008f, [&](int i, int j, float row, float col) {
      int r, c;
      if (nearestPixel(source, row, col, r, c)) *block.pixel(i, j) = *source.pixel(r, c);
    });
    benchmark::DoNotOptimize(block.data.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_WalkPiece)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sw

BENCHMARK_MAIN();
