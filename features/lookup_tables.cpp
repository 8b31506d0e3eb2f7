/*
 * Computes both tables together the first time either is asked for and hands out pointers into
 * that single instance, which the lookups by value read too.
 */
#include "features/lookup_tables.h"

#include <cmath>

namespace sw {

namespace {

struct Tables {
  float exp[kExpTableSize];
  float atan[kAtanTableSize];
  Tables() {
    for (int k = 0; k < kExpTableSize; ++k) exp[k] = static_cast<float>(std::exp(-(k + 0.5) / 100.0));
    for (int k = 0; k < kAtanTableSize; ++k) atan[k] = static_cast<float>(std::atan((k + 0.5) / 100.0));
  }
};

const Tables& tables() {
  // A function-local static is initialised once, even when several threads arrive here first.
  static const Tables instance;
  return instance;
}

}  // namespace

const float* expTable() { return tables().exp; }
const float* atanTable() { return tables().atan; }

float lookupExp(float x) { return expFromTable(expTable(), 100.0f * x); }

float lookupAtan2(float dy, float dx) { return atan2FromTable(atanTable(), dy, dx); }

}  // namespace sw
