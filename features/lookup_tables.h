// Table lookups for exp(-x) and atan, shared by the detector and the
// descriptor: a fixed, coarse resolution that is cheap and identical on
// every machine.
#pragma once

namespace sw {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831854f;
constexpr float kHalfPi = kPi / 2;

constexpr int kExpTableSize = 1000;
constexpr int kAtanTableSize = 101;

// Entry k is exp(-(k + 0.5) / 100); filled on first use, then kept.
const float* expTable();
// Entry k is atan((k + 0.5) / 100); filled on first use, then kept.
const float* atanTable();

// exp(-x) for x >= 0 as entry trunc(100 x); arguments at or beyond the end
// of the table read its last entry.
float lookupExp(float x);

// atan2(dy, dx) in (-pi, pi) evaluated from the arctangent table by octant
// (the table read at trunc(100 * smaller / larger) of |dx| and |dy|);
// dx = dy = 0 gives 0. dy is positive when the image gets brighter upwards.
inline float atan2FromTable(const float* table, float dy, float dx) {
  auto ratio = [table](float small, float large) { return table[static_cast<int>(100.0f * (small / large))]; };
  if (dy > 0) {
    if (dx > 0) return dy < dx ? ratio(dy, dx) : kHalfPi - ratio(dx, dy);
    const float ax = -dx;
    return ax > dy ? kPi - ratio(dy, ax) : kHalfPi + ratio(ax, dy);
  }
  const float ay = -dy;
  if (dx > 0) return ay < dx ? -ratio(ay, dx) : ratio(dx, ay) - kHalfPi;
  if (dy == 0 && dx == 0) return 0.0f;
  const float ax = -dx;
  return ay < ax ? ratio(ay, ax) - kPi : -kHalfPi - ratio(ax, ay);
}

// atan2FromTable with the process-wide table.
float lookupAtan2(float dy, float dx);

}  // namespace sw
