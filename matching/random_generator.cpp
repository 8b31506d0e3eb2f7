/*
 * Constructs the shared generator on first call; later calls reuse it.
 */
#include "matching/random_generator.h"

namespace sw {

RandomGenerator& processRandomGenerator() {
  static RandomGenerator generator;
  return generator;
}

}  // namespace sw
