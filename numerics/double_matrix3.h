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

// Where the homography h carries the point (r, c), dehomogenised into
// (row, col); false, leaving them alone, when the third coordinate is not
// positive: behind the camera h maps into, or not a number.
inline bool mapPoint(const DoubleMatrix3& h, double r, double c, double& row, double& col) {
  const double w = h[6] * r + h[7] * c + h[8];
  if (!(w > 0)) return false;
  row = (h[0] * r + h[1] * c + h[2]) / w;
  col = (h[3] * r + h[4] * c + h[5]) / w;
  return true;
}

}  // namespace sw
