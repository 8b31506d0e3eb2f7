// Time of pairwise verification. The feature stage runs once per photo set
// in setup; each timed iteration verifies a fresh copy of the candidate
// table with its own generator, so every iteration does the same work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "features/feature_sizing.h"
#include "features/feature_stage.h"
#include "matching/ransac.h"
#include "progress/log_stream.h"

namespace sw {
namespace {

struct Candidates {
  MatchTable table;
  std::vector<ImageSize> sizes;
  long long correspondences = 0;
};

const Candidates& candidatesFor(const std::string& set) {
  static std::map<std::string, Candidates> cache;
  auto found = cache.find(set);
  if (found != cache.end()) return found->second;
  const std::map<std::string, std::vector<std::string>> sets{
      {"budapest",
       {"budapest/budapest1.jpg", "budapest/budapest2.jpg", "budapest/budapest3.jpg", "budapest/budapest4.jpg",
        "budapest/budapest5.jpg", "budapest/budapest6.jpg"}},
      {"weir", {"weir/weir_1.jpg", "weir/weir_2.jpg", "weir/weir_3.jpg", "weir/weir_noise.jpg"}},
      {"exposure", {"exposure/exposure_error_1.jpg", "exposure/exposure_error_2.jpg"}},
  };
  const std::vector<std::string>& names = sets.at(set);
  Candidates c;
  c.table = MatchTable(static_cast<int>(names.size()));
  Photographs photos = Photographs::named(std::string(SW_SHARED_DATA) + "/", names);
  FeatureOptions options;
  options.matchesPerFeature = std::min(options.matchesPerFeature, static_cast<int>(names.size()) - 1);
  ProgressReporter progress;
  NullLog log;
  extractAndMatchFeatures(options, photos, c.table, progress, log);
  c.sizes = featureImageSizes(photos.imageSizes, photos.featureLevels);
  for (const auto& row : c.table.counts)
    for (int count : row) c.correspondences += count;
  return cache.emplace(set, std::move(c)).first->second;
}

void verifySet(benchmark::State& state, const std::string& set) {
  const Candidates& candidates = candidatesFor(set);
  NullLog log;
  ProgressReporter progress;
  for (auto _ : state) {
    state.PauseTiming();
    MatchTable table = candidates.table;
    RandomGenerator random;
    state.ResumeTiming();
    verifyMatches(table, candidates.sizes, RansacOptions{}, random, progress, log,
                  static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(table.counts.data());
  }
  state.counters["candidates"] = static_cast<double>(candidates.correspondences);
}

void BM_VerifyBudapest(benchmark::State& state) { verifySet(state, "budapest"); }
void BM_VerifyWeir(benchmark::State& state) { verifySet(state, "weir"); }
void BM_VerifyExposure(benchmark::State& state) { verifySet(state, "exposure"); }
// The argument is the number of threads; wall time, as the threads'
// CPU time is not the calling thread's.
BENCHMARK(BM_VerifyBudapest)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyWeir)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyExposure)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// One pair of m correspondences, half of them consistent with a rotation
// and scale, through the full hypothesis search (500 samples).
void BM_VerifyPairHalfOutliers(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  std::mt19937 engine(5);
  std::uniform_real_distribution<float> position(0.0f, 600.0f);
  const Similarity truth{1.1f * std::cos(0.2f), 1.1f * std::sin(0.2f), 40.0f, -25.0f};
  ImageMatch match;
  match.pointsI.resize(2, m);
  match.pointsJ.resize(2, m);
  for (int k = 0; k < m; ++k) {
    const ImagePoint p{position(engine), position(engine)};
    const ImagePoint q = k % 2 == 0 ? apply(truth, p) : ImagePoint{position(engine), position(engine)};
    match.pointsI.at(0, k) = p.row;
    match.pointsI.at(1, k) = p.col;
    match.pointsJ.at(0, k) = q.row;
    match.pointsJ.at(1, k) = q.col;
  }
  for (auto _ : state) {
    RandomGenerator random;
    benchmark::DoNotOptimize(verifyPair(match, m, RansacOptions{}, random));
  }
  state.SetItemsProcessed(state.iterations() * RansacOptions{}.ransacMaxIterations);
}
BENCHMARK(BM_VerifyPairHalfOutliers)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sw

BENCHMARK_MAIN();
