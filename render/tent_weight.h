// The sampling weight shared by the blenders: highest at the centre of a
// photograph and falling linearly to zero on its outermost rows and columns,
// so that every photograph fades out before its border.
#pragma once

#include <cmath>

namespace sw {

// Weight of source pixel (r, c) in a source of nRows x nCols pixels: 1 at
// the centre, 0 on the first and last rows and columns. Needs at least two
// rows and two columns.
inline float tentWeight(int r, int c, int nRows, int nCols) {
  const float halfRows = static_cast<float>(nRows - 1) / 2.0f;
  const float halfCols = static_cast<float>(nCols - 1) / 2.0f;
  const float wr = halfRows - std::fabs(static_cast<float>(r) - halfRows);
  const float wc = halfCols - std::fabs(static_cast<float>(c) - halfCols);
  const float area = static_cast<float>(nRows - 1) * static_cast<float>(nCols - 1) / 4.0f;
  return wr * wc / area;
}

}  // namespace sw
