// How many candidate correspondences of one image pair agree on a common
// displacement: the size of the densest 24 x 24 pixel cell of the
// displacement histogram. Pairs that really overlap show a dense cluster;
// chance candidates scatter.
#pragma once

#include <cmath>
#include <map>
#include <utility>

#include "features/match_table.h"

namespace sw::test {

inline int largestDisplacementCluster(const ImageMatch& match, int count) {
  constexpr float kBin = 8.0f;
  std::map<std::pair<int, int>, int> histogram;
  for (int c = 0; c < count; ++c) {
    const int dr = static_cast<int>(std::floor((match.pointsJ.at(0, c) - match.pointsI.at(0, c)) / kBin));
    const int dc = static_cast<int>(std::floor((match.pointsJ.at(1, c) - match.pointsI.at(1, c)) / kBin));
    ++histogram[{dr, dc}];
  }
  int best = 0;
  for (const auto& [cell, unused] : histogram) {
    int sum = 0;
    for (int a = -1; a <= 1; ++a)
      for (int b = -1; b <= 1; ++b) {
        const auto it = histogram.find({cell.first + a, cell.second + b});
        if (it != histogram.end()) sum += it->second;
      }
    if (sum > best) best = sum;
  }
  return best;
}

}  // namespace sw::test
