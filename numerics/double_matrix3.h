// Row-major 3 x 3 matrices in double precision: the homographies and pixel
// transforms that relate two photographs, where single precision would lose
// the hundredths of a pixel that are being measured.
#pragma once

#include <array>

namespace sw {

// Element (r, c) at index 3 r + c.
using DoubleMatrix3 = std::array<double, 9>;

// a x b.
DoubleMatrix3 product(const DoubleMatrix3& a, const DoubleMatrix3& b);

}  // namespace sw
