/*
 * Builds a matrix product by adding each term straight into a result that starts at zero.
 */
#include "numerics/double_matrix3.h"

namespace sw {

DoubleMatrix3 product(const DoubleMatrix3& a, const DoubleMatrix3& b) {
  DoubleMatrix3 c{};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      for (int s = 0; s < 3; ++s) c[3 * r + k] += a[3 * r + s] * b[3 * s + k];
  return c;
}

}  // namespace sw
