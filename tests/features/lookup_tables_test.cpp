/*
 * Compares sampled entries of the exponential and arctangent tables with the standard math
 * functions, then uses those entries as exact expectations for the functions that read them. Only
 * the final sweep around the circle allows a tolerance.
 */
#include "features/lookup_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sw {
namespace {

TEST(LookupTables, EntriesSampleTheMiddleOfTheirInterval) {
  // Entry k covers arguments from k/100 to (k + 1)/100, so entry 0 holds exp(-0.005).
  EXPECT_FLOAT_EQ(expTable()[0], static_cast<float>(std::exp(-0.005)));
  EXPECT_FLOAT_EQ(expTable()[999], static_cast<float>(std::exp(-9.995)));
  EXPECT_FLOAT_EQ(atanTable()[0], static_cast<float>(std::atan(0.005)));
  EXPECT_FLOAT_EQ(atanTable()[100], static_cast<float>(std::atan(1.005)));
  EXPECT_EQ(lookupExp(0.0f), expTable()[0]);
  // 0.257 scales to 25.7 and truncates to entry 25; 50 lies far past the table and reads its last
  // entry.
  EXPECT_EQ(lookupExp(0.257f), expTable()[25]);
  EXPECT_EQ(lookupExp(50.0f), expTable()[999]);
  // The descriptor's reading, already scaled: the same entries, and the
  // ends of the table for values outside it.
  struct Case {
    float scaled;
    int entry;
  } cases[] = {{0.0f, 0}, {25.7f, 25}, {998.99f, 998}, {999.5f, 999}, {1000.0f, 999}, {1e30f, 999}, {-3.0f, 0},
               {std::nanf(""), 999}};
  for (const Case& c : cases) EXPECT_EQ(expFromTable(expTable(), c.scaled), expTable()[c.entry]) << c.scaled;
}

TEST(LookupTables, EveryOctantOfTheArctangent) {
  // The entry is sampled at 0.505, so expectations are built from entries, not exact angles.
  const float t = atanTable()[50];   // ratio 0.5
  const float one = atanTable()[100];  // ratio 1
  struct Case {
    float dy, dx, expected;
  };
  // A zero dy is handled like a negative one: {0, 3} gives about -0.005, and only {0, 0} gives
  // exactly 0.
  const Case cases[] = {
      {1, 2, t},                       // dy < dx
      {2, 1, kHalfPi - t},             // dy >= dx
      {1, 1, kHalfPi - one},           // ratio 1 reads the last entry
      {1, -2, kPi - t},                // |dx| > dy
      {2, -1, kHalfPi + t},            // |dx| <= dy
      {2, 0, kHalfPi + atanTable()[0]},
      {-1, 2, -t},                     // |dy| < dx
      {-2, 1, t - kHalfPi},            // |dy| >= dx
      {0, 3, -atanTable()[0]},
      {0, 0, 0.0f},
      {-1, -2, t - kPi},               // |dy| < |dx|
      {-2, -1, -kHalfPi - t},
      {0, -3, atanTable()[0] - kPi},
  };
  for (const Case& c : cases) EXPECT_EQ(lookupAtan2(c.dy, c.dx), c.expected) << c.dy << ", " << c.dx;
}

TEST(LookupTables, ArctangentFollowsTheTrueAngleAllAround) {
  for (int k = 0; k < 720; ++k) {
    const double angle = -3.14159 + k * (2 * 3.14159 / 720);
    const float dy = static_cast<float>(100 * std::sin(angle));
    const float dx = static_cast<float>(100 * std::cos(angle));
    const float got = lookupAtan2(dy, dx);
    // Sampling mid-interval puts the ratio up to 0.005 off, and the arctangent's slope never
    // exceeds 1.
    EXPECT_NEAR(got, std::atan2(dy, dx), 0.011) << angle;
    EXPECT_GT(got, -kPi);
    EXPECT_LT(got, kPi);
  }
}

}  // namespace
}  // namespace sw
