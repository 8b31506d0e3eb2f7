// seamwright-pairs: the recognition decision on every ordered pair of a set
// of photographs, one line per pair, for measuring the verification on true
// and unrelated pairs (tools/recognition_survey.py reads it).
//
// Usage: seamwright-pairs [--no-pair-neighbours] [--no-turn-check] IMAGE.jpg...
// Line: i j candidates nInliers nOverlap minNInliers similarity(0/1)
//       turnInliers turnOverlap turnMinInliers turn(0/1) accepted(0/1)
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "features/feature_sizing.h"
#include "features/feature_stage.h"
#include "matching/pair_decision.h"

int main(int argc, char** argv) {
  sw::FeatureOptions features;
  sw::RansacOptions ransac;
  std::vector<std::string> names;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--no-pair-neighbours") {
      features.pairwiseCandidates = false;
    } else if (arg == "--no-turn-check") {
      ransac.turnCheck = false;
    } else {
      names.push_back(arg);
    }
  }
  const int n = static_cast<int>(names.size());
  if (n < 2) {
    std::cerr << "usage: seamwright-pairs [--no-pair-neighbours] [--no-turn-check] IMAGE.jpg...\n";
    return 2;
  }
  features.matchesPerFeature = std::min(features.matchesPerFeature, n - 1);
  sw::Photographs photos = sw::Photographs::named("", names);
  sw::MatchTable table;
  sw::ProgressReporter progress;
  std::ostringstream quiet;
  sw::extractAndMatchFeatures(features, photos, table, progress, quiet);
  const std::vector<sw::ImageSize> sizes = sw::featureImageSizes(photos.imageSizes, photos.featureLevels);
  sw::RandomGenerator random;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      if (i == j) continue;
      const int m = table.counts[i][j];
      const sw::PairDecision d = sw::decidePair(table.matches[i][j], m, sizes[i], sizes[j], ransac, random);
      std::cout << i << ' ' << j << ' ' << m << ' ' << d.nInliers << ' ' << d.nOverlap << ' ' << d.minNInliers << ' '
                << d.similarityAccepts << ' ' << d.turnInliers << ' ' << d.turnOverlap << ' ' << d.turnMinInliers
                << ' ' << d.turnAccepts << ' ' << d.accepted() << '\n';
    }
  return 0;
}
