// The random source of RANSAC sampling.
//
// Sampling uses a fixed linear congruential generator rather than the C
// library's rand(), so that a run draws the same samples on every platform
// and build. One process-wide instance is started once and never reseeded:
// a second stitch in the same process continues the sequence and may draw
// different samples. Tests construct their own instance to stay independent
// of everything drawn before.
#pragma once

#include <cstdint>

namespace sw {

class RandomGenerator {
 public:
  // The largest value draw() returns.
  static constexpr int kMax = 0x7FFF;

  explicit RandomGenerator(uint32_t seed = 1) : state_(seed) {}

  // Advances the state, s = s * 214013 + 2531011 modulo 2^32, and returns
  // bits 16..30 of the new state, a value in 0..32767.
  int draw() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }

  // An index in 0..m-1 as draw() modulo m; m must be positive.
  int index(int m) { return draw() % m; }

  uint32_t state() const { return state_; }

  // Leaves the state where count draws would leave it, in about 64 steps
  // whatever count is: the composition of count steps s -> a s + c is again
  // such a step, built by squaring. Lets work that draws a known number of
  // times run out of turn and still draw what it would have drawn in turn.
  void skip(uint64_t count) {
    uint32_t multiplier = 214013u, increment = 2531011u;  // one step
    uint32_t totalMultiplier = 1u, totalIncrement = 0u;   // no step
    for (; count > 0; count >>= 1) {
      if (count & 1) {
        totalMultiplier *= multiplier;
        totalIncrement = totalIncrement * multiplier + increment;
      }
      increment = (multiplier + 1u) * increment;
      multiplier *= multiplier;
    }
    state_ = state_ * totalMultiplier + totalIncrement;
  }

 private:
  uint32_t state_;
};

// The generator shared by every run of this process, in state 1 at start.
RandomGenerator& processRandomGenerator();

}  // namespace sw
