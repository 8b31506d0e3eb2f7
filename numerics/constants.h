// The one pi of the program. Angles are single precision nearly everywhere,
// so pi is the float nearest to it; its half and double are exact in float
// (a power-of-two scaling), so kHalfPi and kTwoPi are the nearest floats to
// pi / 2 and 2 pi as well. The panorama metadata and the tools work in
// double precision and use kPiDouble.
#pragma once

namespace sw {

inline constexpr float kPi = 3.1415927f;
inline constexpr float kHalfPi = kPi / 2;
inline constexpr float kTwoPi = kPi * 2;
inline constexpr double kPiDouble = 3.14159265358979323846;

// Angle conversions with single-precision pi, as stored angles (radians)
// are shown and typed (degrees): value x 180 / pi and value x pi / 180.
inline float radiansToDegrees(float radians) { return radians * 180.0f / kPi; }
inline float degreesToRadians(float degrees) { return degrees * kPi / 180.0f; }

// The values every stage was written with.
static_assert(kPi == 3.14159265358979323846f);
static_assert(static_cast<double>(kPi) == 3.1415927410125732);
static_assert(kHalfPi == 1.5707964f);
static_assert(kTwoPi == 6.2831855f && kTwoPi == 6.2831854f);

}  // namespace sw
