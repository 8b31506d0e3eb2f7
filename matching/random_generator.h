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

 private:
  uint32_t state_;
};

// The generator shared by every run of this process, in state 1 at start.
RandomGenerator& processRandomGenerator();

}  // namespace sw
