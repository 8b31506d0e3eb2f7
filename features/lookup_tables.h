// Table lookups for exp(-x) and atan, shared by the detector and the
// descriptor: a fixed, coarse resolution that is cheap and identical on
// every machine.
#pragma once

#include "numerics/constants.h"

namespace sw {

constexpr int kExpTableSize = 1000;
constexpr int kAtanTableSize = 101;

// Entry k is exp(-(k + 0.5) / 100); filled on first use, then kept.
const float* expTable();
// Entry k is atan((k + 0.5) / 100); filled on first use, then kept.
const float* atanTable();

// exp(-x) read from the table at trunc(scaled), scaled = 100 x already
// multiplied out by the caller (the descriptor folds the 100 into its own
// factors); values at or beyond the end of the table, and a value that is
// not a number, read its last entry, negative ones its first.
inline float expFromTable(const float* table, float scaled) {
  if (!(scaled < static_cast<float>(kExpTableSize))) return table[kExpTableSize - 1];
  if (scaled < 0) return table[0];
  return table[static_cast<int>(scaled)];
}

// exp(-x) for x >= 0 as entry trunc(100 x) of the process-wide table.
float lookupExp(float x);

// atan2(dy, dx) in (-pi, pi) evaluated from the arctangent table by octant
// (the table read at trunc(100 * smaller / larger) of |dx| and |dy|);
// dx = dy = 0 gives 0. dy is positive when the image gets brighter upwards.
//
// Every octant is base + sign * t with the same t, so the octant only
// selects base and sign: no data-dependent branches in the gradient loop.
inline float atan2FromTable(const float* table, float dy, float dx) {
  // Index: 4 (dy > 0) + 2 (dx > 0) + (|dy| < |dx|).
  static constexpr float kBase[8] = {-kHalfPi, -kPi, -kHalfPi, 0.0f, kHalfPi, kPi, kHalfPi, 0.0f};
  static constexpr float kSign[8] = {-1.0f, 1.0f, 1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
  const float ax = dx < 0 ? -dx : dx;
  const float ay = dy < 0 ? -dy : dy;
  const bool rowMajor = ay < ax;
  const float small = rowMajor ? ay : ax;
  const float large = rowMajor ? ax : ay;
  if (!(large > 0)) return 0.0f;
  const float t = table[static_cast<int>(100.0f * (small / large))];
  const int octant = (dy > 0 ? 4 : 0) + (dx > 0 ? 2 : 0) + (rowMajor ? 1 : 0);
  return kBase[octant] + kSign[octant] * t;
}

// atan2FromTable with the process-wide table.
float lookupAtan2(float dy, float dx);

}  // namespace sw
