// Registration and bundle adjustment time on synthetic correspondences
// generated from known cameras, for a 12-view ring and a 40-view sphere.
#include <benchmark/benchmark.h>

#include <vector>

#include "camera/bundle_adjuster.h"
#include "camera/registration.h"
#include "progress/log_stream.h"
#include "tests/camera/synthetic_matches.h"

namespace {

using sw::testing::SyntheticView;

// Landscape views of 480 x 640 pixels with a 500-pixel focal length (65
// degrees wide), in `rows` rows of `perRow` views each.
std::vector<SyntheticView> sphereViews(int rows, int perRow, float pitchStep) {
  std::vector<SyntheticView> views;
  for (int r = 0; r < rows; ++r) {
    const float pitch = pitchStep * (static_cast<float>(r) - 0.5f * static_cast<float>(rows - 1));
    for (int k = 0; k < perRow; ++k) {
      const float yaw = 6.2831853f * static_cast<float>(k) / static_cast<float>(perRow) + 0.1f * static_cast<float>(r);
      views.push_back({sw::multiply(sw::rotationY(pitch), sw::rotationX(yaw)), 500.0f, 480, 640});
    }
  }
  return views;
}

struct Scene {
  sw::ImageSet images;
  sw::MatchTable table;
  std::vector<int> all;
};

Scene makeScene(const std::vector<SyntheticView>& views) {
  Scene s;
  // Half a pixel of noise, 100 correspondences at most per pair: about
  // what verified matches of real photographs look like.
  s.table = sw::testing::syntheticMatches(views, 400, 100, 17u, true, 0.5);
  for (int i = 0; i < static_cast<int>(views.size()); ++i) {
    s.images.imageNames.push_back("v.jpg");
    s.images.imageSizes.push_back({views[i].rows, views[i].cols, 3});
    s.images.featureLevels.push_back(0);
    s.all.push_back(i);
  }
  return s;
}

void registerScene(benchmark::State& state, const std::vector<SyntheticView>& views) {
  const Scene scene = makeScene(views);
  sw::NullLog log;
  sw::ProgressReporter progress;
  int pairs = 0;
  for (int i = 0; i < scene.table.size(); ++i)
    for (int j = 0; j < scene.table.size(); ++j) pairs += scene.table.counts[i][j] > 0 ? 1 : 0;
  for (auto _ : state) {
    state.PauseTiming();
    sw::ImageSet images = scene.images;
    sw::MatchTable table = scene.table;
    state.ResumeTiming();
    sw::registerCameras(images, table, {scene.all}, sw::BundleOptions{}, progress, log);
    benchmark::DoNotOptimize(images.cameras.data());
  }
  state.counters["views"] = static_cast<double>(views.size());
  state.counters["ordered_pairs"] = pairs;
}

void BM_RegisterRing12(benchmark::State& state) { registerScene(state, sphereViews(1, 12, 0.0f)); }
void BM_RegisterSphere40(benchmark::State& state) { registerScene(state, sphereViews(4, 10, 0.55f)); }

// One global adjustment of all 40 cameras from slightly perturbed truth.
void BM_GlobalAdjust40(benchmark::State& state) {
  const std::vector<SyntheticView> views = sphereViews(4, 10, 0.55f);
  const sw::MatchTable table = sw::testing::syntheticMatches(views, 400, 100, 17u, false, 0.5);
  std::vector<sw::Camera> start(views.size());
  for (size_t i = 0; i < views.size(); ++i) {
    start[i].R = i == 0 ? views[i].R : sw::multiply(views[i].R, sw::rotationZ(0.01f));
    start[i].f = views[i].f * 1.02f;
  }
  std::vector<int> all;
  for (size_t i = 0; i < views.size(); ++i) all.push_back(static_cast<int>(i));
  const sw::BundleAdjuster adjuster{sw::BundleOptions{}};
  sw::NullLog log;
  for (auto _ : state) {
    std::vector<sw::Camera> cameras = start;
    adjuster.bundleAdjust(table, all, cameras, sw::RobustKind::Plain, 3.0f, sw::ThresholdMode::Relative, log);
    benchmark::DoNotOptimize(cameras.data());
  }
}

}  // namespace

BENCHMARK(BM_RegisterRing12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegisterSphere40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlobalAdjust40)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
