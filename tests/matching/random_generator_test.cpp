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
