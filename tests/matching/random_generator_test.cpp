#include "matching/random_generator.h"

#include <gtest/gtest.h>

#include <vector>

namespace sw {
namespace {

TEST(RandomGenerator, FirstDrawsFromStateOne) {
  RandomGenerator random;
  const std::vector<int> expected{41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int value : expected) EXPECT_EQ(random.draw(), value);
}

TEST(RandomGenerator, StateWrapsModulo32BitsAndDrawsStayInRange) {
  // A state near 2^32 must wrap, not saturate: 0xFFFFFFFF * 214013 + 2531011
  // modulo 2^32 is 2316998.
  RandomGenerator random(0xFFFFFFFFu);
  EXPECT_EQ(random.draw(), static_cast<int>((2316998u >> 16) & 0x7FFF));
  EXPECT_EQ(random.state(), 2316998u);
  for (int k = 0; k < 100000; ++k) {
    const int value = random.draw();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, RandomGenerator::kMax);
  }
}

TEST(RandomGenerator, IndexIsDrawModuloCount) {
  RandomGenerator random;
  EXPECT_EQ(random.index(10), 41 % 10);
  EXPECT_EQ(random.index(100), 18467 % 100);
  EXPECT_EQ(random.index(1), 0);
  EXPECT_EQ(random.index(7), 26500 % 7);
}

TEST(RandomGenerator, SkipLeavesTheStateOfAsManyDraws) {
  for (const uint32_t seed : {1u, 0xFFFFFFFFu, 123456789u}) {
    for (const uint64_t count : {0ull, 1ull, 2ull, 3ull, 37ull, 1000ull, 65537ull, 3000001ull}) {
      RandomGenerator drawn(seed), skipped(seed);
      for (uint64_t k = 0; k < count; ++k) drawn.draw();
      skipped.skip(count);
      EXPECT_EQ(skipped.state(), drawn.state()) << "seed " << seed << ", " << count << " draws";
      EXPECT_EQ(skipped.draw(), drawn.draw());
    }
    // The generator goes through every 32-bit state before it repeats, so
    // 2^32 draws, and 2^32 + 5, come back to where none and 5 leave it.
    RandomGenerator full(seed), five(seed), fullAndFive(seed);
    full.skip(1ull << 32);
    EXPECT_EQ(full.state(), seed);
    five.skip(5);
    fullAndFive.skip((1ull << 32) + 5);
    EXPECT_EQ(fullAndFive.state(), five.state());
  }
}

TEST(RandomGenerator, ProcessInstanceIsSharedAndContinues) {
  RandomGenerator& first = processRandomGenerator();
  RandomGenerator& second = processRandomGenerator();
  EXPECT_EQ(&first, &second);
  // Whatever was drawn before, the next draw follows from the current state
  // and a later caller sees the advanced state.
  RandomGenerator copy = first;
  const int expected = copy.draw();
  EXPECT_EQ(first.draw(), expected);
  EXPECT_EQ(processRandomGenerator().state(), copy.state());
}

}  // namespace
}  // namespace sw
