#include "render/row_sink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sw {

void WholePictureSink::begin(int width, int /*height*/, int firstRow, int rows) {
  // The picture is the rows rendered: the whole panorama, or one tile of it.
  picture_.resize(rows, width, 3);
  firstRow_ = firstRow;
}

void WholePictureSink::put(const PictureBand& band) {
  const size_t rowBytes = static_cast<size_t>(band.cols) * 3;
  std::memcpy(picture_.pixel(band.firstRow - firstRow_, 0), band.bytes.data.data(), rowBytes * band.rows);
}

void copyRegionToWords(PictureBand& band, int destRow, int destCol, const Image& source, int firstRow,
                       int firstCol, int lastRow, int lastCol) {
  const int channels = source.channels;
  for (int r = firstRow; r <= lastRow; ++r) {
    const float* in = source.pixel(r, firstCol);
    uint16_t* out = band.words.data() +
                    (static_cast<size_t>(destRow + r - firstRow) * band.cols + destCol) * 3;
    const int n = (lastCol - firstCol + 1) * channels;
    for (int i = 0; i < n; ++i) {
      // Double precision: v x 257 is exact there, so the floor agrees with
      // the 8-bit truncation of the same sample.
      const double v = std::floor(static_cast<double>(in[i]) * 257.0);
      out[i] = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
    }
  }
}

}  // namespace sw
