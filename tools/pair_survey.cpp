// seamwright-pairs: the recognition decision on every ordered pair of a set
// of photographs, one line per pair, for measuring the verification on true
// and unrelated pairs (tools/recognition_survey.py reads it).
//
// Usage: seamwright-pairs [--no-pair-neighbours] [--no-turn-check] [--cameras FILE] IMAGE.jpg...
// Line: i j candidates nInliers nOverlap minNInliers similarity(0/1)
//       turnInliers turnOverlap turnMinInliers turn(0/1) accepted(0/1)
// With --cameras, FILE gives one camera per image, a line each: the focal
// length in photograph pixels and the rotation's nine elements row by row,
// or "-" for none. Every pair of two images with cameras then adds the
// re-test after registration under those cameras, on the candidates of both
// orders (camera/loop_closure.h):
//       predictedOverlapPercent loopInliers loopOverlap loopMinInliers loop(0/1)
// (whatever verification decided), so that the re-test can be measured on
// unrelated views given the camera of a view they could be taken for.
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "features/feature_sizing.h"
#include "camera/loop_closure.h"
#include "features/feature_stage.h"
#include "matching/pair_decision.h"

int main(int argc, char** argv) {
  sw::FeatureOptions features;
  sw::RansacOptions ransac;
  std::vector<std::string> names;
  std::string cameraFile;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--cameras" && a + 1 < argc) {
      cameraFile = argv[++a];
    } else if (arg == "--no-pair-neighbours") {
      features.pairwiseCandidates = false;
    } else if (arg == "--no-turn-check") {
      ransac.turnCheck = false;
    } else {
      names.push_back(arg);
    }
  }
  const int n = static_cast<int>(names.size());
  if (n < 2) {
    std::cerr << "usage: seamwright-pairs [--no-pair-neighbours] [--no-turn-check] [--cameras FILE] IMAGE.jpg...\n";
    return 2;
  }
  features.matchesPerFeature = std::min(features.matchesPerFeature, n - 1);
  sw::Photographs photos = sw::Photographs::named("", names);
  sw::MatchTable table;
  sw::ProgressReporter progress;
  std::ostringstream quiet;
  sw::extractAndMatchFeatures(features, photos, table, progress, quiet);
  const std::vector<sw::ImageSize> sizes = sw::featureImageSizes(photos.imageSizes, photos.featureLevels);
  // The cameras in feature-image pixels.
  std::vector<sw::Camera> cameras(n);
  if (!cameraFile.empty()) {
    std::ifstream in(cameraFile);
    for (int i = 0; i < n; ++i) {
      std::string first;
      if (!(in >> first)) {
        std::cerr << "seamwright-pairs: " << cameraFile << " has fewer than " << n << " cameras\n";
        return 2;
      }
      if (first == "-") continue;
      cameras[i].f = std::stof(first) / std::ldexp(1.0f, photos.featureLevels[i]);
      cameras[i].R = sw::Matrix(3, 3);
      for (int e = 0; e < 9; ++e) in >> cameras[i].R.at(e / 3, e % 3);
    }
  }
  sw::RandomGenerator random;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      if (i == j) continue;
      const int m = table.counts[i][j];
      const sw::PairDecision d = sw::decidePair(table.matches[i][j], m, sizes[i], sizes[j], ransac, random);
      std::cout << i << ' ' << j << ' ' << m << ' ' << d.nInliers << ' ' << d.nOverlap << ' ' << d.minNInliers << ' '
                << d.similarityAccepts << ' ' << d.turnInliers << ' ' << d.turnOverlap << ' ' << d.turnMinInliers
                << ' ' << d.turnAccepts << ' ' << d.accepted();
      if (cameras[i].f > 0 && cameras[j].f > 0) {
        const sw::ImageMatch both = sw::candidatesBothWays(table, i, j, sizes);
        const sw::LoopCheckDecision loop =
            sw::checkPairUnderCameras(both, both.pointsI.cols(), cameras[i], cameras[j], sizes[i], sizes[j]);
        std::cout << ' ' << std::lround(100.0 * loop.predictedOverlap) << ' ' << loop.nInliers << ' ' << loop.nOverlap
                  << ' ' << loop.minNInliers << ' ' << loop.accepted;
      }
      std::cout << '\n';
    }
  return 0;
}
