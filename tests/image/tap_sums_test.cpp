#include "image/tap_sums.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace sw {
namespace {

uint32_t bitsOf(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Every vector width gives each sample the bits of the one plain chain the
// blur is defined by, whatever the length of the row (whole runs of
// vectors, single vectors and single samples at the end) and whatever the
// values (signed zeros, tiny and huge ones, infinities).
TEST(TapSums, EveryWidthGivesTheBitsOfThePlainChain) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> ordinary(-300.0f, 300.0f);
  const float unusual[] = {0.0f, -0.0f, 1e-40f, -1e-38f, 3e38f, std::numeric_limits<float>::infinity()};
  std::uniform_int_distribution<int> pick(0, 15);
  const int lengths[] = {0, 1, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 1031};
  const int counts[] = {1, 2, 5, 9, 31};
  for (int count : counts)
    for (int n : lengths) {
      std::vector<std::vector<float>> rows(count, std::vector<float>(static_cast<size_t>(n)));
      for (std::vector<float>& row : rows)
        for (float& v : row) {
          const int p = pick(rng);
          v = p < 6 ? unusual[p] : ordinary(rng);
        }
      std::vector<const float*> sources;
      for (const std::vector<float>& row : rows) sources.push_back(row.data());
      std::vector<float> weights(static_cast<size_t>(count));
      for (float& w : weights) w = ordinary(rng) / 300.0f;
      std::vector<float> expected(static_cast<size_t>(n));
      for (int x = 0; x < n; ++x) {
        float sum = 0.0f + weights[0] * rows[0][x];
        for (int t = 1; t < count; ++t) sum += weights[t] * rows[t][x];
        expected[x] = sum;
      }
      for (TapLanes lanes : {TapLanes::Base, TapLanes::Avx2, TapLanes::Avx512}) {
        if (!tapLanesSupported(lanes)) continue;
        std::vector<float> got(static_cast<size_t>(n), 7.0f);
        sumTapsWith(lanes, sources.data(), weights.data(), count, n, got.data());
        for (int x = 0; x < n; ++x) {
          if (std::isnan(expected[x])) {
            EXPECT_TRUE(std::isnan(got[x]));
            continue;
          }
          ASSERT_EQ(bitsOf(got[x]), bitsOf(expected[x]))
              << "lanes " << static_cast<int>(lanes) << ", " << count << " taps, sample " << x << " of " << n;
        }
      }
    }
}

}  // namespace
}  // namespace sw
